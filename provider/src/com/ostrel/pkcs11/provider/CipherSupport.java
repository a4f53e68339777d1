package com.ostrel.pkcs11.provider;

import java.security.GeneralSecurityException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.NoSuchAlgorithmException;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;
import javax.crypto.Cipher;
import javax.crypto.spec.SecretKeySpec;

/** What the cipher engines share: keys rebuilt after unwrapping. */
final class CipherSupport {
    private CipherSupport() {}

    /** The key a decrypted key encoding stands for, as the JDK's own types. */
    static Key unwrapped(byte[] encoded, String algorithm, int type) throws InvalidKeyException, NoSuchAlgorithmException {
        try {
            switch (type) {
                case Cipher.SECRET_KEY:
                    return new SecretKeySpec(encoded, algorithm);
                case Cipher.PRIVATE_KEY: {
                    KeyFactory kf = JdkKeys.keyFactory(algorithm);
                    return kf.generatePrivate(new PKCS8EncodedKeySpec(encoded));
                }
                case Cipher.PUBLIC_KEY: {
                    KeyFactory kf = JdkKeys.keyFactory(algorithm);
                    return kf.generatePublic(new X509EncodedKeySpec(encoded));
                }
                default:
                    throw new InvalidKeyException("unknown key type " + type);
            }
        } catch (NoSuchAlgorithmException | InvalidKeyException e) {
            throw e;
        } catch (GeneralSecurityException | IllegalArgumentException e) {
            throw new InvalidKeyException("the unwrapped bytes are not a " + algorithm + " key", e);
        }
    }

    static byte[] encodingOf(Key key) throws InvalidKeyException {
        byte[] b = key.getEncoded();
        if (b == null) throw new InvalidKeyException("the key has no encoding to wrap: " + key);
        return b;
    }
}
