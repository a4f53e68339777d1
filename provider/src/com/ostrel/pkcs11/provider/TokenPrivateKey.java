package com.ostrel.pkcs11.provider;

import java.security.PrivateKey;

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

    @Override
    String encodedFormat() { return "PKCS#8"; }
}
