package com.ostrel.pkcs11.keystore;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.TokenKeyStore;
import java.math.BigInteger;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.Security;
import java.security.Signature;
import java.security.SignatureException;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import javax.security.auth.callback.PasswordCallback;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/**
 * A key with CKA_ALWAYS_AUTHENTICATE (a signature key with a PIN of its own): the KeyStore's
 * callback handler is asked for its PIN before each use, and the token signs only then.
 */
@EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2")
class KeyLoginTest {
    private static OstrelPKCS11Provider provider;

    @BeforeAll
    static void keyWithItsOwnPin() throws Exception {
        provider = Fixture.provider("key-login");
        Security.addProvider(provider);
        provider.getToken().login(Fixture.pin());
        NativePKCS11Session s = provider.getToken().slot().openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        try {
            byte[] id = {0x77};
            PKCS11Object[] pair = s.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                    new int[] {CKA_TOKEN, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY, CKA_LABEL, CKA_ID},
                    new Object[] {true, 2048, BigInteger.valueOf(65537), true, "always", id},
                    new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SIGN, CKA_SENSITIVE, CKA_ALWAYS_AUTHENTICATE, CKA_LABEL, CKA_ID},
                    new Object[] {true, true, true, true, true, "always", id});
            assertEquals(2, pair.length);
        } finally {
            s.close();
        }
    }

    @AfterAll
    static void remove() throws Exception {
        Fixture.loggedIn(provider).deleteEntry("always");
        Security.removeProvider(provider.getName());
    }

    private static byte[] sign(PrivateKey key) throws Exception {
        Signature s = Signature.getInstance("SHA256withRSA");
        s.initSign(key);
        s.update(new byte[] {5});
        return s.sign();
    }

    @Test
    void theCallbackIsAskedBeforeEachUseAndAWrongKeyPinIsRefused() throws Exception {
        provider.logout();
        AtomicInteger asked = new AtomicInteger();
        AtomicReference<char[]> answer = new AtomicReference<>(Fixture.pin());
        KeyStore ks = KeyStore.getInstance("PKCS11", provider);
        ks.load(new KeyStore.LoadStoreParameter() {
            @Override
            public KeyStore.ProtectionParameter getProtectionParameter() {
                return new KeyStore.CallbackHandlerProtection(cbs -> {
                    asked.incrementAndGet();
                    ((PasswordCallback) cbs[0]).setPassword(answer.get());
                });
            }
        });
        assertEquals(1, asked.get(), "asked once for the token's login");
        TokenKeyStore.KeyOnlyEntry e = (TokenKeyStore.KeyOnlyEntry) ks.getEntry("always", null);
        PrivateKey key = e.getPrivateKey();
        for (int i = 1; i <= 2; i++) {
            byte[] sig = sign(key);
            assertEquals(1 + i, asked.get(), "asked again before use " + i);
            Signature v = Signature.getInstance("SHA256withRSA", "SunRsaSign");
            v.initVerify(e.getPublicKey());
            v.update(new byte[] {5});
            assertTrue(v.verify(sig));
        }
        answer.set("not-the-key-pin".toCharArray());
        SignatureException wrong = assertThrows(SignatureException.class, () -> sign(key));
        PKCS11Exception code = null;
        for (Throwable t = wrong; t != null; t = t.getCause()) if (t instanceof PKCS11Exception) code = (PKCS11Exception) t;
        assertNotNull(code, wrong.toString());
        assertEquals(CKR_PIN_INCORRECT, code.getErrorCode());
    }

    @Test
    void withoutAHandlerTheKeySaysWhatItNeeds() throws Exception {
        KeyStore ks = Fixture.loggedIn(provider);
        PrivateKey key = (PrivateKey) ks.getKey("always", null);
        SignatureException e = assertThrows(SignatureException.class, () -> sign(key));
        assertTrue(e.getMessage().contains("CallbackHandlerProtection"), e.getMessage());
    }
}
