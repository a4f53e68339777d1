package com.ostrel.pkcs11.provider;

import java.security.GeneralSecurityException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.KeyFactorySpi;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.KeySpec;
import java.security.spec.PKCS8EncodedKeySpec;

/**
 * RSA, EC, EdDSA and XDH key factories: private key specs become session objects on the token (keys
 * for this provider's engines), public key specs become the JDK's own public keys, and token keys
 * give their specs back where the token lets the values out.
 */
final class KeyFactoryEngine extends KeyFactorySpi {
    private final Token token;
    private final String algorithm;

    KeyFactoryEngine(Token token, String algorithm) {
        this.token = token;
        this.algorithm = algorithm;
    }

    private KeyFactory jdk() throws InvalidKeySpecException {
        try {
            return JdkKeys.keyFactory(algorithm);
        } catch (GeneralSecurityException e) {
            throw new InvalidKeySpecException(e.getMessage(), e);
        }
    }

    @Override
    protected PublicKey engineGeneratePublic(KeySpec keySpec) throws InvalidKeySpecException {
        return jdk().generatePublic(keySpec);
    }

    @Override
    protected PrivateKey engineGeneratePrivate(KeySpec keySpec) throws InvalidKeySpecException {
        PrivateKey software = jdk().generatePrivate(keySpec);
        try {
            return TokenKeys.privateFor(token, software);
        } catch (InvalidKeyException e) {
            throw new InvalidKeySpecException(e.getMessage(), e);
        }
    }

    @Override
    protected <T extends KeySpec> T engineGetKeySpec(Key key, Class<T> keySpec) throws InvalidKeySpecException {
        if (key instanceof TokenPrivateKey) {
            byte[] encoded = key.getEncoded();
            if (encoded == null) throw new InvalidKeySpecException("the token does not let this key's values out");
            if (keySpec.isAssignableFrom(PKCS8EncodedKeySpec.class)) return keySpec.cast(new PKCS8EncodedKeySpec(encoded));
            return jdk().getKeySpec(jdk().generatePrivate(new PKCS8EncodedKeySpec(encoded)), keySpec);
        }
        return jdk().getKeySpec(key, keySpec);
    }

    @Override
    protected Key engineTranslateKey(Key key) throws InvalidKeyException {
        if (key instanceof TokenKey && ((TokenKey) key).getToken() == token) return key;
        if (key instanceof PrivateKey) return TokenKeys.privateFor(token, key);
        try {
            return jdk().translateKey(key);
        } catch (InvalidKeySpecException e) {
            throw new InvalidKeyException(e.getMessage(), e);
        }
    }
}
