package com.ostrel.pkcs11.provider;

import java.security.InvalidKeyException;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.KeySpec;
import javax.crypto.SecretKey;
import javax.crypto.SecretKeyFactorySpi;
import javax.crypto.spec.DESedeKeySpec;
import javax.crypto.spec.SecretKeySpec;

/** Secret keys from their values, as session objects on the token; their values back where the token allows. */
final class SecretKeyFactoryEngine extends SecretKeyFactorySpi {
    private final Token token;
    private final TokenKeys.SecretUse use;

    SecretKeyFactoryEngine(Token token, TokenKeys.SecretUse use) {
        this.token = token;
        this.use = use;
    }

    @Override
    protected SecretKey engineGenerateSecret(KeySpec keySpec) throws InvalidKeySpecException {
        SecretKey software;
        if (keySpec instanceof SecretKeySpec) {
            software = (SecretKeySpec) keySpec;
        } else if (keySpec instanceof DESedeKeySpec && use == TokenKeys.SecretUse.DES3) {
            software = new SecretKeySpec(((DESedeKeySpec) keySpec).getKey(), "DESede");
        } else {
            throw new InvalidKeySpecException("SecretKeySpec expected");
        }
        try {
            return TokenKeys.secretFor(token, software, use);
        } catch (InvalidKeyException e) {
            throw new InvalidKeySpecException(e.getMessage(), e);
        }
    }

    @Override
    protected KeySpec engineGetKeySpec(SecretKey key, Class<?> keySpec) throws InvalidKeySpecException {
        byte[] value = key.getEncoded();
        if (value == null) throw new InvalidKeySpecException("the token does not let this key's value out");
        if (keySpec.isAssignableFrom(SecretKeySpec.class)) return new SecretKeySpec(value, key.getAlgorithm());
        if (keySpec == DESedeKeySpec.class) {
            try {
                return new DESedeKeySpec(value);
            } catch (InvalidKeyException e) {
                throw new InvalidKeySpecException(e.getMessage(), e);
            }
        }
        throw new InvalidKeySpecException("cannot give a " + keySpec.getName());
    }

    @Override
    protected SecretKey engineTranslateKey(SecretKey key) throws InvalidKeyException {
        return TokenKeys.secretFor(token, key, use);
    }
}
