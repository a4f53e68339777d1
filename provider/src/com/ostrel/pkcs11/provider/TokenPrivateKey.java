package com.ostrel.pkcs11.provider;

import java.security.PrivateKey;
import java.security.spec.AlgorithmParameterSpec;

/**
 * A private key on a token. The RSA, EC and EdDSA kinds also implement the JDK's
 * {@code RSAKey}, {@code ECKey} and {@code EdECKey}, so that code asking for the modulus or the
 * curve finds it; they do not claim the private values themselves.
 */
public abstract class TokenPrivateKey extends TokenKey implements PrivateKey {
    private static final long serialVersionUID = 1L;

    TokenPrivateKey(KeyObject object, String algorithm, int keyType) {
        super(object, algorithm, keyType);
    }

    /**
     * The key's domain parameters: the curve of an EC, EdDSA or XDH key, none for RSA. JDK 22
     * and later ask for them through {@code AsymmetricKey.getParams()}, whose default answers
     * null; declared here, every kind answers that call with its parameters (the compiler gives
     * each narrower {@code getParams} the form the JDK calls).
     *
     * @return the parameters, or null
     */
    public abstract AlgorithmParameterSpec getParams();

    @Override
    String encodedFormat() { return "PKCS#8"; }
}
