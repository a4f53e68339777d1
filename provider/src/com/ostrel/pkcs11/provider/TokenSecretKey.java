package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.CKA_VALUE;

import com.ostrel.pkcs11.PKCS11Exception;
import javax.crypto.SecretKey;

/** A secret key on a token (AES, DESede, a MAC key). */
public final class TokenSecretKey extends TokenKey implements SecretKey {
    private static final long serialVersionUID = 1L;

    /** The key's length in bytes, as far as known (0 when the token does not say). */
    final int length;
    /**
     * For a key imported from a software key, the SHA-256 of the value imported, by which the
     * AEAD ciphers know an equal key again (another object, or the same value imported anew);
     * null for other keys.
     */
    final transient byte[] importedValueDigest;

    TokenSecretKey(KeyObject object, String algorithm, int keyType, int length) {
        this(object, algorithm, keyType, length, null);
    }

    TokenSecretKey(KeyObject object, String algorithm, int keyType, int length, byte[] importedValueDigest) {
        super(object, algorithm, keyType);
        this.length = length;
        this.importedValueDigest = importedValueDigest;
    }

    /**
     * The key's length in bytes.
     *
     * @return the length, or 0 when the token does not say
     */
    public int length() { return length; }

    @Override
    String encodedFormat() { return "RAW"; }

    @Override
    byte[] encode() throws PKCS11Exception {
        return keyObject.object.getByteArrayAttributeValue(CKA_VALUE);
    }
}
