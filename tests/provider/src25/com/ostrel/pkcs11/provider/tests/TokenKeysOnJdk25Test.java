package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.ostrel.pkcs11.provider.TokenPrivateKey;
import java.security.AsymmetricKey;
import java.security.KeyPairGenerator;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.interfaces.ECKey;
import java.security.interfaces.RSAKey;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.NamedParameterSpec;
import org.junit.jupiter.api.Test;

/**
 * The provider's private keys (built for 17) through the interface JDK 22 put above them,
 * {@code AsymmetricKey}, as the JDK's own code calls it (keytool, algorithm constraints): each
 * answers {@code getParams()} with its parameters, none with null by default or with
 * IncompatibleClassChangeError. On NSS's software token: RSA, EC and XDH keys.
 */
class TokenKeysOnJdk25Test {
    @Test
    void tokenPrivateKeysAnswerGetParamsThroughEveryInterface() throws Exception {
        Provider p = TestToken.provider();
        KeyPairGenerator rsa = KeyPairGenerator.getInstance("RSA", p);
        rsa.initialize(2048);
        PrivateKey rsaKey = rsa.generateKeyPair().getPrivate();
        assertInstanceOf(TokenPrivateKey.class, rsaKey);
        assertNull(((RSAKey) rsaKey).getParams(), "an RSA key without PSS restrictions has no parameters");
        assertNull(((AsymmetricKey) rsaKey).getParams());

        KeyPairGenerator ec = KeyPairGenerator.getInstance("EC", p);
        ec.initialize(new ECGenParameterSpec("secp256r1"));
        PrivateKey ecKey = ec.generateKeyPair().getPrivate();
        ECParameterSpec params = ((ECKey) ecKey).getParams();
        assertEquals(256, params.getCurve().getField().getFieldSize());
        assertEquals(params, ((AsymmetricKey) ecKey).getParams());

        KeyPairGenerator xdh = KeyPairGenerator.getInstance("XDH", p);
        xdh.initialize(NamedParameterSpec.X25519);
        PrivateKey xdhKey = xdh.generateKeyPair().getPrivate();
        assertEquals("X25519", assertInstanceOf(NamedParameterSpec.class, ((AsymmetricKey) xdhKey).getParams()).getName());
    }
}
