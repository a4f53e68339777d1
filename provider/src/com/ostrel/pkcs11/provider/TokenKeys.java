package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.ECPoints;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.math.BigInteger;
import java.security.GeneralSecurityException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyPair;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.interfaces.ECPublicKey;
import java.security.interfaces.EdECPublicKey;
import java.security.interfaces.RSAPublicKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.ECPublicKeySpec;
import java.security.spec.NamedParameterSpec;
import java.security.spec.RSAPublicKeySpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.Arrays;
import java.util.Locale;
import javax.crypto.SecretKey;

/**
 * Keys between the token and the JCA: token objects as JCA keys, token public keys as the JDK's
 * own key types, and software keys as token objects for this provider's engines.
 *
 * <p>A KeyStore turns the handles it finds into keys with {@link #privateKey}, {@link #secretKey}
 * and {@link #publicKey}; those keys refer to token objects and never destroy them. The engines
 * call {@link #secretFor}, {@link #privateFor} and {@link #publicFor} with whatever key they are
 * given: a key of this token is used as it is, a software key is imported as a session object
 * (once per key while it is reachable; destroyed when no longer used).
 */
public final class TokenKeys {
    private TokenKeys() {}

    // ---------------------------------------------------------------------------------------
    // Token objects as JCA keys

    /**
     * The private key of a token object.
     *
     * @param token the token
     * @param handle a private key object's handle
     * @return the key: a {@link TokenRSAPrivateKey}, {@link TokenECPrivateKey},
     *         {@link TokenEdECPrivateKey} or {@link TokenXECPrivateKey}
     * @throws InvalidKeyException when the object is not a private key of a kind the provider
     *         uses; the token's exception is the cause when it did not answer
     */
    public static TokenPrivateKey privateKey(Token token, int handle) throws InvalidKeyException {
        return privateKey(KeyObject.found(token, handle));
    }

    /**
     * The secret key of a token object.
     *
     * @param token the token
     * @param handle a secret key object's handle
     * @return the key, named by its type ("AES", "DESede", "GenericSecret", "HmacSHA256", ...)
     * @throws InvalidKeyException when the object is not a secret key
     */
    public static TokenSecretKey secretKey(Token token, int handle) throws InvalidKeyException {
        return secretKey(KeyObject.found(token, handle), null);
    }

    /**
     * The public key of a token object, as the JDK's own type ({@code RSAPublicKey},
     * {@code ECPublicKey}, {@code EdECPublicKey}), usable with any provider.
     *
     * @param token the token
     * @param handle a public key object's handle
     * @return the key
     * @throws InvalidKeyException when the object is not a public key of a kind the provider
     *         knows, or its values do not make a valid key
     */
    public static PublicKey publicKey(Token token, int handle) throws InvalidKeyException {
        NativePKCS11Object o = token.object(handle);
        try {
            int cls = o.getIntAttributeValue(CKA_CLASS);
            if (cls != CKO_PUBLIC_KEY) throw new InvalidKeyException("object 0x" + Integer.toHexString(handle) + " is not a public key");
            int type = o.getIntAttributeValue(CKA_KEY_TYPE);
            switch (type) {
                case CKK_RSA:
                    return JdkKeys.keyFactory("RSA").generatePublic(new RSAPublicKeySpec(
                            o.getBigIntegerAttributeValue(CKA_MODULUS), o.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT)));
                case CKK_EC: {
                    byte[] params = o.getByteArrayAttributeValue(CKA_EC_PARAMS);
                    if (Arrays.equals(params, CURVE25519_EC_PARAMS)) return xecPublicKey("X25519", o);
                    String curve = ECCurves.curveName(params);
                    if (curve == null) throw new InvalidKeyException("EC key on a curve the provider does not know");
                    return ecPublicKey(o, curve);
                }
                case CKK_EC_EDWARDS: {
                    String curve = edwardsCurve(o.getByteArrayAttributeValue(CKA_EC_PARAMS));
                    int len = curve.equals("Ed25519") ? 32 : 57;
                    byte[] point = ECPoints.fromOctetString(o.getByteArrayAttributeValue(CKA_EC_POINT), len);
                    return JdkKeys.keyFactory(curve).generatePublic(
                            new X509EncodedKeySpec(JdkKeys.subjectPublicKeyInfo(ECCurves.oid(curve), point)));
                }
                case CKK_EC_MONTGOMERY:
                    return xecPublicKey(montgomeryCurve(o.getByteArrayAttributeValue(CKA_EC_PARAMS)), o);
                default:
                    throw new InvalidKeyException("public key of type 0x" + Integer.toHexString(type) + " not handled");
            }
        } catch (PKCS11Exception | GeneralSecurityException | IllegalArgumentException e) {
            if (e instanceof InvalidKeyException) throw (InvalidKeyException) e;
            throw new InvalidKeyException("cannot read public key object 0x" + Integer.toHexString(handle) + ": " + e.getMessage(), e);
        }
    }

    /** An EC public key object on a curve known already, as the JDK's key: its point is all that is read. */
    private static PublicKey ecPublicKey(NativePKCS11Object o, String curve) throws PKCS11Exception, GeneralSecurityException {
        ECParameterSpec spec = ECCurves.parameterSpec(curve);
        int n = ECCurves.fieldBytes(spec);
        byte[] point = ECPoints.fromOctetString(o.getByteArrayAttributeValue(CKA_EC_POINT), 2 * n + 1, n + 1);
        return JdkKeys.keyFactory("EC").generatePublic(new ECPublicKeySpec(ECPoints.decode(point, spec), spec));
    }

    /**
     * The two halves of an EC key pair the token has just generated on a curve the provider
     * named: their class, type and curve are those asked for, so only the public point is read
     * (the private key's holder has read its protection).
     *
     * @param publicKey the public key object
     * @param privateKey the private key object
     * @param curve the curve's name, as {@link ECCurves} knows it
     * @return the pair
     * @throws InvalidKeyException when the token's point does not make a valid key
     */
    static KeyPair generatedEcPair(NativePKCS11Object publicKey, KeyObject privateKey, String curve) throws InvalidKeyException {
        try {
            PublicKey pub = ecPublicKey(publicKey, curve);
            return new KeyPair(pub, new TokenECPrivateKey(privateKey, curve, ECCurves.parameterSpec(curve)));
        } catch (PKCS11Exception | GeneralSecurityException | IllegalArgumentException e) {
            if (e instanceof InvalidKeyException) throw (InvalidKeyException) e;
            throw new InvalidKeyException("cannot read the generated key pair: " + e.getMessage(), e);
        }
    }

    /** A Montgomery public key object as the JDK's XDH key: its u-coordinate, raw or as a DER octet string. */
    private static PublicKey xecPublicKey(String curve, NativePKCS11Object o) throws PKCS11Exception, GeneralSecurityException {
        if (curve == null) throw new InvalidKeyException("Montgomery key on a curve the provider does not know");
        byte[] u = ECPoints.fromOctetString(o.getByteArrayAttributeValue(CKA_EC_POINT), montgomeryLength(curve));
        return JdkKeys.keyFactory("XDH").generatePublic(new X509EncodedKeySpec(JdkKeys.subjectPublicKeyInfo(ECCurves.oid(curve), u)));
    }

    static String edwardsCurve(byte[] ecParams) throws InvalidKeyException {
        String curve = ECCurves.curveName(ecParams);
        if (!"Ed25519".equals(curve) && !"Ed448".equals(curve)) throw new InvalidKeyException("not an Edwards curve: " + curve);
        return curve;
    }

    /**
     * curve25519's object identifier (1.3.6.1.4.1.11591.15.1) in DER: the CKA_EC_PARAMS of the
     * X25519 keys of a token that keeps them as CKK_EC keys (NSS's software token).
     */
    static final byte[] CURVE25519_EC_PARAMS = {0x06, 0x09, 0x2b, 0x06, 0x01, 0x04, 0x01, (byte) 0xda, 0x47, 0x0f, 0x01};

    /** The Montgomery curve a CKA_EC_PARAMS value names, in either form, or null. */
    static String montgomeryCurve(byte[] ecParams) {
        if (Arrays.equals(ecParams, CURVE25519_EC_PARAMS)) return "X25519";
        String curve = ECCurves.curveName(ecParams);
        return "X25519".equals(curve) || "X448".equals(curve) ? curve : null;
    }

    /**
     * The key type a token keeps Montgomery keys as: CKK_EC_MONTGOMERY where it lists the
     * Montgomery key pair generation, else CKK_EC on curve25519 (X25519 only).
     */
    static int montgomeryKeyType(Token token) {
        return token.supports(CKM_EC_MONTGOMERY_KEY_PAIR_GEN, Mechanisms.CKF_GENERATE_KEY_PAIR) ? CKK_EC_MONTGOMERY : CKK_EC;
    }

    /** The bytes of a Montgomery curve's scalars, u-coordinates and shared secrets. */
    static int montgomeryLength(String curve) { return curve.equals("X25519") ? 32 : 56; }

    /** The CKA_EC_PARAMS of a Montgomery key of this type. */
    static byte[] montgomeryParams(int keyType, String curve) throws InvalidKeyException {
        if (keyType == CKK_EC_MONTGOMERY) return ECCurves.encodeParameters(curve);
        if (curve.equals("X25519")) return CURVE25519_EC_PARAMS.clone();
        throw new InvalidKeyException("the token does no " + curve);
    }

    static String montgomeryName(AlgorithmParameterSpec params) throws InvalidKeyException {
        String n = params instanceof NamedParameterSpec ? ((NamedParameterSpec) params).getName() : "";
        if (n.equalsIgnoreCase("X25519")) return "X25519";
        if (n.equalsIgnoreCase("X448")) return "X448";
        throw new InvalidKeyException("not an XDH curve: " + (params instanceof NamedParameterSpec ? n : params));
    }

    static TokenPrivateKey privateKey(KeyObject ko) throws InvalidKeyException {
        NativePKCS11Object o = ko.object;
        try {
            int cls = o.getIntAttributeValue(CKA_CLASS);
            if (cls != CKO_PRIVATE_KEY) throw new InvalidKeyException("object 0x" + Integer.toHexString(ko.handle) + " is not a private key");
            int type = o.getIntAttributeValue(CKA_KEY_TYPE);
            switch (type) {
                case CKK_RSA:
                    return new TokenRSAPrivateKey(ko, o.getBigIntegerAttributeValue(CKA_MODULUS));
                case CKK_EC: {
                    byte[] params = o.getByteArrayAttributeValue(CKA_EC_PARAMS);
                    if (Arrays.equals(params, CURVE25519_EC_PARAMS)) return new TokenXECPrivateKey(ko, "X25519", CKK_EC);
                    String curve = ECCurves.curveName(params);
                    if (curve == null) throw new InvalidKeyException("EC key on a curve the provider does not know");
                    return new TokenECPrivateKey(ko, curve, ECCurves.parameterSpec(curve));
                }
                case CKK_EC_EDWARDS:
                    return new TokenEdECPrivateKey(ko, edwardsCurve(o.getByteArrayAttributeValue(CKA_EC_PARAMS)));
                case CKK_EC_MONTGOMERY: {
                    String curve = montgomeryCurve(o.getByteArrayAttributeValue(CKA_EC_PARAMS));
                    if (curve == null) throw new InvalidKeyException("not a Montgomery curve");
                    return new TokenXECPrivateKey(ko, curve, CKK_EC_MONTGOMERY);
                }
                default:
                    throw new InvalidKeyException("private key of type 0x" + Integer.toHexString(type) + " not handled");
            }
        } catch (PKCS11Exception | IllegalArgumentException e) {
            throw new InvalidKeyException("cannot read private key object 0x" + Integer.toHexString(ko.handle) + ": " + e.getMessage(), e);
        }
    }

    static TokenSecretKey secretKey(KeyObject ko, String algorithm) throws InvalidKeyException {
        NativePKCS11Object o = ko.object;
        try {
            int cls = o.getIntAttributeValue(CKA_CLASS);
            if (cls != CKO_SECRET_KEY) throw new InvalidKeyException("object 0x" + Integer.toHexString(ko.handle) + " is not a secret key");
            int type = o.getIntAttributeValue(CKA_KEY_TYPE);
            int length;
            try {
                length = o.getIntAttributeValue(CKA_VALUE_LEN);
            } catch (PKCS11Exception e) {
                length = type == CKK_DES3 ? 24 : 0;
            }
            String alg = algorithm != null ? algorithm : secretAlgorithm(type);
            return new TokenSecretKey(ko, alg, type, length);
        } catch (PKCS11Exception e) {
            throw new InvalidKeyException("cannot read secret key object 0x" + Integer.toHexString(ko.handle) + ": " + e.getMessage(), e);
        }
    }

    static String secretAlgorithm(int keyType) {
        switch (keyType) {
            case CKK_AES: return "AES";
            case CKK_DES3: return "DESede";
            case CKK_GENERIC_SECRET: return "GenericSecret";
            case CKK_CHACHA20: return "ChaCha20";
            default: return "0x" + Integer.toHexString(keyType);
        }
    }

    // ---------------------------------------------------------------------------------------
    // Keys of any provider, for this provider's engines

    /**
     * How a secret key is to be used: decides its key type on the token, and which names a
     * software key may carry. A RAW software key is taken under the names the JDK's own engines
     * take for the same use, and refused under the others: AES or Rijndael for the AES ciphers,
     * AES alone for the AES key wraps, DESede or TripleDES for DESede; any name for ChaCha20 and
     * for a MAC (CMAC keeps the AES key lengths), as SunJCE's ChaCha20 and MACs look at a key's
     * bytes alone. A software key is imported once for all uses of one key type.
     */
    enum SecretUse {
        AES(CKK_AES, "AES", "AES", "Rijndael"), AES_WRAP(CKK_AES, "AES", "AES"), DES3(CKK_DES3, "DESede", "DESede", "TripleDES"),
        CHACHA20(CKK_CHACHA20, "ChaCha20"), AES_MAC(CKK_AES, "AES"), MAC(CKK_GENERIC_SECRET, null);

        final int keyType;
        final String algorithm;
        /** The names a software key may carry for this use; none for any name. */
        private final String[] names;

        SecretUse(int keyType, String algorithm, String... names) {
            this.keyType = keyType;
            this.algorithm = algorithm;
            this.names = names;
        }

        /** Whether a software key of this algorithm name may be used so. */
        boolean takes(String keyAlgorithm) {
            if (names.length == 0) return true;
            for (String n : names) {
                if (n.equalsIgnoreCase(keyAlgorithm)) return true;
            }
            return false;
        }

        /** The use a key of this algorithm name is for: its cipher, else a MAC (a generic secret). */
        static SecretUse of(String algorithm) {
            for (SecretUse u : new SecretUse[] {AES, DES3}) {
                if (u.takes(algorithm)) return u;
            }
            return CHACHA20.algorithm.equalsIgnoreCase(algorithm) ? CHACHA20 : MAC;
        }

        /**
         * The use of a key of this algorithm name that the token can keep: its cipher, a MAC or a
         * generic secret; null for a name of another kind (a TLS secret, which the JDK's TLS key
         * generators need as bytes).
         */
        static SecretUse kept(String algorithm) {
            SecretUse u = of(algorithm);
            if (u != MAC) return u;
            String a = lower(algorithm);
            return a.startsWith("hmac") || a.equals("genericsecret") ? MAC : null;
        }
    }

    /**
     * The token key for a secret key given to an engine: a key of this token as it is, a RAW
     * software key imported.
     */
    static TokenSecretKey secretFor(Token token, Key key, SecretUse use) throws InvalidKeyException {
        return secretFor(token, key, use, 0);
    }

    /**
     * As {@link #secretFor(Token, Key, SecretUse)}; a software MAC key shorter than
     * {@code padTo} bytes is imported with zeros appended up to that length. For HMAC this gives
     * the same MAC (HMAC pads a key shorter than the hash's block with zeros itself), so a token
     * with a minimum key length still computes the MAC of a shorter key; callers pass a length
     * no greater than the block.
     */
    static TokenSecretKey secretFor(Token token, Key key, SecretUse use, int padTo) throws InvalidKeyException {
        if (key == null) throw new InvalidKeyException("no key given");
        if (key instanceof TokenSecretKey) {
            TokenSecretKey k = (TokenSecretKey) key;
            if (k.getToken() != token) throw new InvalidKeyException(anotherToken(key));
            if (use.keyType != CKK_GENERIC_SECRET && k.keyType != use.keyType) {
                throw new InvalidKeyException("a " + k.getAlgorithm() + " key cannot be used for " + use.algorithm);
            }
            return k;
        }
        if (!(key instanceof SecretKey)) throw new InvalidKeyException("a secret key is needed, not " + key.getClass().getName());
        if (!use.takes(key.getAlgorithm())) {
            throw new InvalidKeyException("a " + String.join(" or ", use.names) + " key is needed, not " + key.getAlgorithm());
        }
        if (!"RAW".equalsIgnoreCase(key.getFormat())) throw new InvalidKeyException("the key has no RAW encoding");
        String cacheUse = "secret 0x" + Integer.toHexString(use.keyType) + (padTo > 0 ? "/" + padTo : "");
        Object cached = token.imports.get(key, cacheUse);
        if (cached != null) return (TokenSecretKey) cached;
        byte[] value = key.getEncoded();
        if (value == null || value.length == 0) throw new InvalidKeyException("the key has no value");
        if (use == SecretUse.MAC && value.length < padTo) {
            byte[] padded = Arrays.copyOf(value, padTo);
            Arrays.fill(value, (byte) 0);
            value = padded;
        }
        try {
            checkLength(use, value.length);
            TokenSecretKey k = importSecret(token, value, use, key.getAlgorithm());
            token.imports.put(key, cacheUse, k);
            return k;
        } finally {
            Arrays.fill(value, (byte) 0);
        }
    }

    /** What is wrong with a key of this type and length in bytes, or null: AES, DESede and ChaCha20 keys have fixed lengths. */
    static String lengthProblem(int keyType, int length) {
        switch (keyType) {
            case CKK_AES:
                return length == 16 || length == 24 || length == 32 ? null : "AES keys have 16, 24 or 32 bytes, not " + length;
            case CKK_DES3:
                return length == 24 ? null : "DESede keys have 24 bytes, not " + length;
            case CKK_CHACHA20:
                return length == 32 ? null : "ChaCha20 keys have 32 bytes, not " + length;
            default:
                return null;
        }
    }

    static TokenSecretKey importSecret(Token token, byte[] value, SecretUse use, String algorithm) throws InvalidKeyException {
        return secretFromValue(token, KeyTemplates.Purpose.IMPORT, value, use, algorithm);
    }

    /**
     * An unwrapped secret key as a token key: sensitive and unextractable unless the
     * configuration's {@code attributes(generate, ...)} say otherwise. The caller wipes {@code value}.
     */
    static TokenSecretKey unwrappedSecret(Token token, byte[] value, SecretUse use, String algorithm) throws InvalidKeyException {
        checkLength(use, value.length);
        return secretFromValue(token, KeyTemplates.Purpose.UNWRAP, value, use, algorithm);
    }

    /**
     * A secret key unwrapped by the token (C_UnwrapKey) under {@code unwrapping}: sensitive and
     * unextractable unless the configuration's {@code attributes(generate, ...)} say otherwise.
     *
     * @param plainLength the key's length as the wrapping tells it, 0 when it does not; used
     *        where the token leaves CKA_VALUE_LEN unset (SoftHSM2 does)
     * @throws InvalidKeyException when the token refuses the wrapped key or the template
     */
    static TokenSecretKey unwrapOnToken(Token token, int mechanism, TokenSecretKey unwrapping, byte[] wrapped, int plainLength,
            SecretUse use, String algorithm) throws InvalidKeyException {
        Template t = KeyTemplates.unwrappedSecret(token, use.keyType);
        NativePKCS11Object kek = unwrapping.keyObject.object;
        try {
            NativePKCS11Object o = token.inKeeper(s -> s.unwrapKey(mechanism, null, kek, wrapped, 0, wrapped.length,
                    t.types(), t.values()));
            KeyObject ko = KeyObject.generated(token, o.getObjectID(), t);
            int length = 0;
            try {
                length = o.getIntAttributeValue(CKA_VALUE_LEN);
            } catch (PKCS11Exception e) {
                // Not kept for this key type: the length below.
            }
            if (length <= 0) length = use == SecretUse.DES3 ? 24 : plainLength;
            TokenSecretKey k = new TokenSecretKey(ko, use.algorithm != null ? use.algorithm : algorithm, use.keyType, length);
            checkLength(use, length);
            return k;
        } catch (PKCS11Exception e) {
            throw new InvalidKeyException(KeyTemplates.refusal("the token cannot unwrap the key", e, t), e);
        }
    }

    private static void checkLength(SecretUse use, int length) throws InvalidKeyException {
        String wrong = lengthProblem(use.keyType, length);
        if (wrong != null) throw new InvalidKeyException(wrong);
    }

    private static TokenSecretKey secretFromValue(Token token, KeyTemplates.Purpose purpose, byte[] value, SecretUse use,
            String algorithm) throws InvalidKeyException {
        Template t = KeyTemplates.secretFromValue(token, purpose, use.keyType, value, null);
        try {
            NativePKCS11Object o = token.createObject(t.types(), t.values());
            return new TokenSecretKey(KeyObject.made(token, o.getObjectID(), t),
                    use.algorithm != null ? use.algorithm : algorithm, use.keyType, value.length,
                    Oaep.digest("SHA-256").digest(value));
        } catch (PKCS11Exception e) {
            throw new InvalidKeyException(KeyTemplates.refusal("the token refused the key", e, t), e);
        }
    }

    /** Why an engine refuses a key of another token, and which provider takes it. */
    static String anotherToken(Key key) {
        return "the key belongs to another token: " + key + "; the provider of its token takes it"
                + " (TokenKey.getProvider(), to name in getInstance or to install)";
    }

    /** The token key for a private key given to an engine. */
    static TokenPrivateKey privateFor(Token token, Key key) throws InvalidKeyException {
        if (key == null) throw new InvalidKeyException("no key given");
        if (key instanceof TokenPrivateKey) {
            TokenPrivateKey k = (TokenPrivateKey) key;
            if (k.getToken() != token) throw new InvalidKeyException(anotherToken(key));
            return k;
        }
        if (!(key instanceof PrivateKey)) throw new InvalidKeyException("a private key is needed, not " + key.getClass().getName());
        Object cached = token.imports.get(key, "private");
        if (cached != null) return (TokenPrivateKey) cached;
        TokenPrivateKey k = importPrivate(token, (PrivateKey) key);
        token.imports.put(key, "private", k);
        return k;
    }

    private static TokenPrivateKey importPrivate(Token token, PrivateKey key) throws InvalidKeyException {
        return makePrivate(token, KeyTemplates.privateFromKey(token, KeyTemplates.Purpose.IMPORT, key, null));
    }

    /** The token object of a software private key's template, as the provider's key. */
    static TokenPrivateKey makePrivate(Token token, KeyTemplates.PrivateShape shape) throws InvalidKeyException {
        Template t = shape.template();
        try {
            NativePKCS11Object o = token.createObject(t.types(), t.values());
            KeyObject ko = KeyObject.made(token, o.getObjectID(), t);
            switch (shape.kind()) {
                case RSA: return new TokenRSAPrivateKey(ko, shape.modulus());
                case EC: return new TokenECPrivateKey(ko, shape.curve(), shape.ecSpec());
                case EDDSA: return new TokenEdECPrivateKey(ko, shape.curve());
                default: return new TokenXECPrivateKey(ko, shape.curve(), shape.keyType());
            }
        } catch (PKCS11Exception e) {
            throw new InvalidKeyException(KeyTemplates.refusal("the token refused the key", e, t), e);
        }
    }

    static String edwardsName(NamedParameterSpec params) throws InvalidKeyException {
        String n = params == null ? "" : params.getName();
        if (n.equalsIgnoreCase("Ed25519")) return "Ed25519";
        if (n.equalsIgnoreCase("Ed448")) return "Ed448";
        throw new InvalidKeyException("not an EdDSA curve: " + n);
    }

    /**
     * The token object for a public key given to an engine, imported once per key while the key
     * is reachable. The object refers to nothing of the software key, so the cache lets go of it
     * once the key is collected.
     */
    static KeyObject publicFor(Token token, Key key) throws InvalidKeyException {
        if (!(key instanceof PublicKey)) throw new InvalidKeyException("a public key is needed, not " + (key == null ? "null" : key.getClass().getName()));
        Object cached = token.imports.get(key, "public");
        if (cached != null) return (KeyObject) cached;
        Template t = KeyTemplates.publicFromKey(token, KeyTemplates.Purpose.IMPORT, (PublicKey) key, null);
        try {
            NativePKCS11Object o = token.createObject(t.types(), t.values());
            // The cached value refers to nothing of the software key, so the cache lets go of it.
            KeyObject ko = KeyObject.made(token, o.getObjectID(), t);
            token.imports.put(key, "public", ko);
            return ko;
        } catch (PKCS11Exception e) {
            throw new InvalidKeyException(KeyTemplates.refusal("the token refused the key", e, t), e);
        }
    }

    /** The encoded point of an EdDSA public key: the BIT STRING of its X.509 form. */
    static byte[] edwardsPoint(EdECPublicKey key) throws InvalidKeyException {
        byte[] x509 = key.getEncoded();
        int len = edwardsName(key.getParams()).equals("Ed25519") ? 32 : 57;
        if (x509 == null || x509.length < len) throw new InvalidKeyException("the EdDSA key has no X.509 encoding");
        return Arrays.copyOfRange(x509, x509.length - len, x509.length);
    }

    static byte[] fixed(BigInteger v, int len) {
        byte[] b = v.toByteArray();
        if (b.length == len) return b;
        byte[] out = new byte[len];
        if (b.length > len) {
            System.arraycopy(b, b.length - len, out, 0, len);
        } else {
            System.arraycopy(b, 0, out, len - b.length, b.length);
        }
        return out;
    }

    static String lower(String s) { return s.toLowerCase(Locale.ROOT); }
}
