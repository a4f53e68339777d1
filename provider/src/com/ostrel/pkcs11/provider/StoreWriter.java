package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.ECPoints;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.math.BigInteger;
import java.security.InvalidKeyException;
import java.security.KeyStoreException;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.cert.CertificateEncodingException;
import java.security.cert.X509Certificate;
import java.security.interfaces.ECPublicKey;
import java.security.interfaces.RSAPublicKey;
import java.util.Arrays;
import java.util.List;
import javax.crypto.SecretKey;

/**
 * Writes KeyStore entries as token objects: private keys with their public keys and
 * certificates under one CKA_ID, secret keys, trusted certificates, with the templates of
 * {@link KeyTemplates}. Keys are made sensitive and unextractable unless the caller's
 * {@link TokenKeyProtection} or the configuration asks otherwise. Public objects carry today's
 * date as their CKA_START_DATE, which the store reads back as the entry's creation date.
 */
final class StoreWriter {
    private final Token token;

    StoreWriter(Token token) {
        this.token = token;
    }

    /** The CKA_ID of a key pair: the SHA-1 of its public value, as certificate tools make it. */
    static byte[] idOf(PublicKey key) throws KeyStoreException {
        byte[] value;
        if (key instanceof RSAPublicKey) {
            value = unsigned(((RSAPublicKey) key).getModulus());
        } else if (key instanceof ECPublicKey) {
            ECPublicKey k = (ECPublicKey) key;
            value = ECPoints.encode(k.getW(), k.getParams());
        } else {
            value = key.getEncoded();
        }
        try {
            return MessageDigest.getInstance("SHA-1").digest(value);
        } catch (NoSuchAlgorithmException e) {
            throw new KeyStoreException("no SHA-1 for the key's CKA_ID", e);
        }
    }

    private static byte[] unsigned(BigInteger v) {
        byte[] b = v.toByteArray();
        return b.length > 1 && b[0] == 0 ? Arrays.copyOfRange(b, 1, b.length) : b;
    }

    /**
     * A private key as a token object with this label and ID: the key of the entry being
     * replaced is relabelled in place, any other key of this token (a session object of ours,
     * or the token object of another entry) copied, a software key imported (RSA with or without
     * its CRT values, EC, EdDSA, XDH). The protection asked for applies in each case.
     *
     * @param protection what the caller asked for, or null for the configuration's or the default
     * @param publicKey the public key of the entry's certificate
     * @param replacing the handle of the key of the entry written over, or -1
     * @return the handle of the token object
     */
    int privateKey(PrivateKey key, String label, byte[] id, TokenKeyProtection protection, PublicKey publicKey,
            int replacing) throws KeyStoreException, PKCS11Exception {
        KeyTemplates.Entry entry = new KeyTemplates.Entry(label, id, protection, publicKey);
        if (key instanceof TokenPrivateKey) return existing((TokenPrivateKey) key, entry, replacing);
        Template t;
        try {
            t = KeyTemplates.privateFromKey(token, KeyTemplates.Purpose.STORE, key, entry).template();
        } catch (InvalidKeyException e) {
            throw new KeyStoreException("cannot store the private key: " + e.getMessage(), e);
        }
        return create(t);
    }

    /**
     * A key of this token as the token object of an entry. The key of the entry written over
     * takes the new label and ID in place; any other key is copied (C_CopyObject), so that the
     * entry it belongs to, if any, stays as it is: a key is never moved from one alias to
     * another. Copy and relabelling change only what a template may change: CKA_TOKEN, the label
     * and ID, and the protection in the direction the standard allows (sensitive on,
     * extractable off); a protection that would need the other direction is refused.
     */
    private int existing(TokenKey k, KeyTemplates.Entry entry, int replacing) throws KeyStoreException, PKCS11Exception {
        if (k.getToken() != token) throw new KeyStoreException("the key belongs to another token: " + k);
        NativePKCS11Object o = k.getObject();
        Template t = KeyTemplates.copy(token, k, entry, o.getBoolAttributeValue(CKA_SENSITIVE),
                o.getBoolAttributeValue(CKA_EXTRACTABLE));
        if (!k.isProviderObject() && k.getHandle() == replacing) {
            t.drop(CKA_TOKEN);
            o.setAttributeValues(t.types(), t.values());
            return k.getHandle();
        }
        try {
            return token.inKeeper(s -> new NativePKCS11Object(s, k.getHandle()).copy(t.types(), t.values())).getObjectID();
        } catch (PKCS11Exception e) {
            if (k.isProviderObject() || !e.hasErrorCode()) throw refused("the token cannot copy the key", e, t);
            throw new KeyStoreException("the token refused to copy the key 0x" + Integer.toHexString(k.getHandle())
                    + " (" + e.getMessage() + "), and a key stored under one alias is not taken away from it: "
                    + "delete the other entry first to store the key under this alias alone", e);
        }
    }

    /** The public key of a certificate, as a public token object beside its private key. */
    int publicKey(PublicKey key, String label, byte[] id) throws KeyStoreException, PKCS11Exception {
        Template t;
        try {
            t = KeyTemplates.publicFromKey(token, KeyTemplates.Purpose.STORE, key, new KeyTemplates.Entry(label, id, null));
        } catch (InvalidKeyException e) {
            throw new KeyStoreException("cannot store the public key: " + e.getMessage(), e);
        }
        return create(t);
    }

    /** A certificate object; marked CKA_TRUSTED when it is a trusted-certificate entry. */
    int certificate(X509Certificate cert, String label, byte[] id, boolean trusted) throws KeyStoreException, PKCS11Exception {
        byte[] der;
        try {
            der = cert.getEncoded();
        } catch (CertificateEncodingException e) {
            throw new KeyStoreException("the certificate has no encoding", e);
        }
        Template t = KeyTemplates.certificate(token, cert, der, label, id);
        if (trusted) t.with(CKA_TRUSTED, true);
        return create(t);
    }

    /**
     * A secret key as a token object; a key of this token is relabelled or copied as
     * {@link #privateKey} says, a software key imported.
     *
     * @param protection what the caller asked for, or null for the configuration's or the default
     * @param replacing the handle of the key of the entry written over, or -1
     */
    int secretKey(SecretKey key, String label, byte[] id, TokenKeyProtection protection, int replacing)
            throws KeyStoreException, PKCS11Exception {
        KeyTemplates.Entry entry = new KeyTemplates.Entry(label, id, protection);
        if (key instanceof TokenSecretKey) return existing((TokenSecretKey) key, entry, replacing);
        if (!"RAW".equalsIgnoreCase(key.getFormat())) throw new KeyStoreException("the secret key has no RAW encoding");
        byte[] value = key.getEncoded();
        if (value == null || value.length == 0) throw new KeyStoreException("the secret key has no value");
        try {
            int type = TokenKeys.SecretUse.of(key.getAlgorithm()).keyType;
            return create(KeyTemplates.secretFromValue(token, KeyTemplates.Purpose.STORE, type, value, entry));
        } finally {
            Arrays.fill(value, (byte) 0);
        }
    }

    /** Creates an object; a refusal that may be the configuration's doing says which attributes it set. */
    private int create(Template t) throws KeyStoreException, PKCS11Exception {
        try {
            return token.createObject(t.types(), t.values()).getObjectID();
        } catch (PKCS11Exception e) {
            throw refused("the token refused the object", e, t);
        }
    }

    private static PKCS11Exception refused(String what, PKCS11Exception e, Template t) throws KeyStoreException {
        if (t.configured().isEmpty()) return e;
        throw new KeyStoreException(KeyTemplates.refusal(what, e, t), e);
    }

    /** Destroys token objects, in the keeper session. */
    void destroy(List<Integer> handles) throws PKCS11Exception {
        for (int h : handles) {
            token.inKeeper(s -> {
                new NativePKCS11Object(s, h).destroy();
                return null;
            });
        }
    }
}
