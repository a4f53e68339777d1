package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.ECCurves;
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
import java.security.interfaces.ECPrivateKey;
import java.security.interfaces.ECPublicKey;
import java.security.interfaces.EdECPrivateKey;
import java.security.interfaces.EdECPublicKey;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.interfaces.RSAPublicKey;
import java.security.spec.ECParameterSpec;
import java.util.Arrays;
import java.util.Date;
import java.util.List;
import javax.crypto.SecretKey;

/**
 * Writes KeyStore entries as token objects: private keys with their public keys and
 * certificates under one CKA_ID, secret keys, trusted certificates. Keys are made sensitive and
 * unextractable unless the caller asks otherwise. Public objects carry today's date as their
 * CKA_START_DATE, which the store reads back as the entry's creation date.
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
     * or the token object of another entry) copied, a software key imported. The protection
     * asked for is applied in each case.
     *
     * @param replacing the handle of the key of the entry written over, or -1
     * @return the handle of the token object
     */
    int privateKey(PrivateKey key, String label, byte[] id, boolean sensitive, boolean extractable, int replacing)
            throws KeyStoreException, PKCS11Exception {
        if (key instanceof TokenPrivateKey) return existing((TokenKey) key, label, id, sensitive, extractable, replacing);
        Template t = new Template().with(CKA_CLASS, CKO_PRIVATE_KEY).with(CKA_TOKEN, true).with(CKA_PRIVATE, true)
                .with(CKA_LABEL, label).with(CKA_ID, id).with(CKA_SENSITIVE, sensitive).with(CKA_EXTRACTABLE, extractable)
                .with(CKA_SIGN, true);
        if (key instanceof RSAPrivateCrtKey) {
            RSAPrivateCrtKey k = (RSAPrivateCrtKey) key;
            t.with(CKA_KEY_TYPE, CKK_RSA).with(CKA_DECRYPT, true).with(CKA_UNWRAP, true)
                    .with(CKA_MODULUS, k.getModulus()).with(CKA_PUBLIC_EXPONENT, k.getPublicExponent())
                    .with(CKA_PRIVATE_EXPONENT, k.getPrivateExponent()).with(CKA_PRIME_1, k.getPrimeP())
                    .with(CKA_PRIME_2, k.getPrimeQ()).with(CKA_EXPONENT_1, k.getPrimeExponentP())
                    .with(CKA_EXPONENT_2, k.getPrimeExponentQ()).with(CKA_COEFFICIENT, k.getCrtCoefficient());
        } else if (key instanceof ECPrivateKey) {
            ECPrivateKey k = (ECPrivateKey) key;
            String curve = ECCurves.curveName(k.getParams());
            if (curve == null) throw new KeyStoreException("EC key on a curve the provider does not know");
            ECParameterSpec spec = ECCurves.parameterSpec(curve);
            t.with(CKA_KEY_TYPE, CKK_EC).with(CKA_DERIVE, true).with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve))
                    .with(CKA_VALUE, TokenKeys.fixed(k.getS(), ECCurves.orderBytes(spec)));
        } else if (key instanceof EdECPrivateKey) {
            EdECPrivateKey k = (EdECPrivateKey) key;
            String curve;
            try {
                curve = TokenKeys.edwardsName(k.getParams());
            } catch (InvalidKeyException e) {
                throw new KeyStoreException(e.getMessage(), e);
            }
            byte[] raw = k.getBytes().orElseThrow(() -> new KeyStoreException("the EdDSA key has no value"));
            t.with(CKA_KEY_TYPE, CKK_EC_EDWARDS).with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve)).with(CKA_VALUE, raw);
        } else {
            throw new KeyStoreException("private keys of type " + key.getAlgorithm() + " (" + key.getClass().getName()
                    + ") cannot be stored: an RSA key with its CRT values, an EC or an EdDSA key is needed");
        }
        return token.createObject(t.types(), t.values()).getObjectID();
    }

    /**
     * A key of this token as the token object of an entry. The key of the entry written over
     * takes the new label and ID in place; any other key is copied (C_CopyObject), so that the
     * entry it belongs to, if any, stays as it is: a key is never moved from one alias to
     * another. Copy and relabelling change only what the standard lets a template change:
     * CKA_TOKEN, the label and ID, and the protection towards sensitive and unextractable.
     */
    private int existing(TokenKey k, String label, byte[] id, boolean sensitive, boolean extractable, int replacing)
            throws KeyStoreException, PKCS11Exception {
        if (k.getToken() != token) throw new KeyStoreException("the key belongs to another token: " + k);
        NativePKCS11Object o = k.getObject();
        Template t = new Template().with(CKA_LABEL, label).with(CKA_ID, id);
        protect(t, o, sensitive, extractable);
        if (!k.isProviderObject() && k.getHandle() == replacing) {
            o.setAttributeValues(t.types(), t.values());
            return k.getHandle();
        }
        t.with(CKA_TOKEN, true);
        try {
            return token.inKeeper(s -> new NativePKCS11Object(s, k.getHandle()).copy(t.types(), t.values())).getObjectID();
        } catch (PKCS11Exception e) {
            if (k.isProviderObject() || !e.hasErrorCode()) throw e;
            throw new KeyStoreException("the token refused to copy the key 0x" + Integer.toHexString(k.getHandle())
                    + " (" + e.getMessage() + "), and a key stored under one alias is not taken away from it: "
                    + "delete the other entry first to store the key under this alias alone", e);
        }
    }

    /**
     * Adds to a template what an existing key's protection must change to be as asked. A token
     * makes a key sensitive or unextractable for good: a wish for the opposite is refused.
     */
    private static void protect(Template t, NativePKCS11Object o, boolean sensitive, boolean extractable)
            throws KeyStoreException, PKCS11Exception {
        boolean isSensitive = o.getBoolAttributeValue(CKA_SENSITIVE);
        boolean isExtractable = o.getBoolAttributeValue(CKA_EXTRACTABLE);
        if (isSensitive && !sensitive) {
            throw new KeyStoreException("the key is sensitive on the token, which never makes a key readable again: "
                    + "it cannot be stored with its value readable");
        }
        if (!isExtractable && extractable) {
            throw new KeyStoreException("the key is unextractable on the token, which never lets such a key out again: "
                    + "it cannot be stored extractable");
        }
        if (sensitive && !isSensitive) t.with(CKA_SENSITIVE, true);
        if (!extractable && isExtractable) t.with(CKA_EXTRACTABLE, false);
    }

    /** The public key of a certificate, as a public token object beside its private key. */
    int publicKey(PublicKey key, String label, byte[] id) throws KeyStoreException, PKCS11Exception {
        Template t = new Template().with(CKA_CLASS, CKO_PUBLIC_KEY).with(CKA_TOKEN, true).with(CKA_PRIVATE, false)
                .with(CKA_LABEL, label).with(CKA_ID, id).with(CKA_VERIFY, true).with(CKA_START_DATE, new Date());
        if (key instanceof RSAPublicKey) {
            RSAPublicKey k = (RSAPublicKey) key;
            t.with(CKA_KEY_TYPE, CKK_RSA).with(CKA_ENCRYPT, true).with(CKA_WRAP, true)
                    .with(CKA_MODULUS, k.getModulus()).with(CKA_PUBLIC_EXPONENT, k.getPublicExponent());
        } else if (key instanceof ECPublicKey) {
            ECPublicKey k = (ECPublicKey) key;
            String curve = ECCurves.curveName(k.getParams());
            if (curve == null) throw new KeyStoreException("EC key on a curve the provider does not know");
            ECParameterSpec spec = ECCurves.parameterSpec(curve);
            t.with(CKA_KEY_TYPE, CKK_EC).with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve))
                    .with(CKA_EC_POINT, ECPoints.toOctetString(ECPoints.encode(k.getW(), spec)));
        } else if (key instanceof EdECPublicKey) {
            EdECPublicKey k = (EdECPublicKey) key;
            try {
                t.with(CKA_KEY_TYPE, CKK_EC_EDWARDS).with(CKA_EC_PARAMS, ECCurves.encodeParameters(TokenKeys.edwardsName(k.getParams())))
                        .with(CKA_EC_POINT, ECPoints.toOctetString(TokenKeys.edwardsPoint(k)));
            } catch (InvalidKeyException e) {
                throw new KeyStoreException(e.getMessage(), e);
            }
        } else {
            throw new KeyStoreException("public keys of type " + key.getAlgorithm() + " cannot be stored");
        }
        return token.createObject(t.types(), t.values()).getObjectID();
    }

    /** A certificate object; marked CKA_TRUSTED when asked (which tokens allow their security officer only). */
    int certificate(X509Certificate cert, String label, byte[] id, boolean trusted) throws KeyStoreException, PKCS11Exception {
        byte[] der;
        try {
            der = cert.getEncoded();
        } catch (CertificateEncodingException e) {
            throw new KeyStoreException("the certificate has no encoding", e);
        }
        Template t = new Template().with(CKA_CLASS, CKO_CERTIFICATE).with(CKA_CERTIFICATE_TYPE, 0 /* CKC_X_509 */)
                .with(CKA_TOKEN, true).with(CKA_PRIVATE, false).with(CKA_LABEL, label)
                .with(CKA_SUBJECT, cert.getSubjectX500Principal().getEncoded())
                .with(CKA_ISSUER, cert.getIssuerX500Principal().getEncoded())
                .with(CKA_SERIAL_NUMBER, serialDer(cert.getSerialNumber()))
                .with(CKA_START_DATE, new Date())
                .with(CKA_VALUE, der);
        if (id != null) t.with(CKA_ID, id);
        if (trusted) t.with(CKA_TRUSTED, true);
        return token.createObject(t.types(), t.values()).getObjectID();
    }

    /** The DER INTEGER of a serial number, as CKA_SERIAL_NUMBER holds it. */
    private static byte[] serialDer(BigInteger serial) {
        return JdkKeys.der(0x02, serial.toByteArray());
    }

    /**
     * A secret key as a token object; a key of this token is relabelled or copied as
     * {@link #privateKey} says, a software key imported.
     */
    int secretKey(SecretKey key, String label, byte[] id, boolean sensitive, boolean extractable, int replacing)
            throws KeyStoreException, PKCS11Exception {
        if (key instanceof TokenSecretKey) return existing((TokenKey) key, label, id, sensitive, extractable, replacing);
        if (!"RAW".equalsIgnoreCase(key.getFormat())) throw new KeyStoreException("the secret key has no RAW encoding");
        byte[] value = key.getEncoded();
        if (value == null || value.length == 0) throw new KeyStoreException("the secret key has no value");
        try {
            TokenKeys.SecretUse use = TokenKeys.SecretUse.of(key.getAlgorithm());
            int type = use.keyType;
            boolean cipher = use != TokenKeys.SecretUse.MAC;
            Template t = new Template().with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_KEY_TYPE, type).with(CKA_TOKEN, true)
                    .with(CKA_PRIVATE, true).with(CKA_LABEL, label).with(CKA_ID, id)
                    .with(CKA_SENSITIVE, sensitive).with(CKA_EXTRACTABLE, extractable)
                    .with(CKA_SIGN, true).with(CKA_VERIFY, true);
            if (cipher) t.with(CKA_ENCRYPT, true).with(CKA_DECRYPT, true).with(CKA_WRAP, true).with(CKA_UNWRAP, true);
            else t.with(CKA_DERIVE, true);
            t.with(CKA_VALUE, value);
            return token.createObject(t.types(), t.values()).getObjectID();
        } finally {
            Arrays.fill(value, (byte) 0);
        }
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
