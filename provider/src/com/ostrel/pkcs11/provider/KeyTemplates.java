package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.ECPoints;
import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.InvalidKeyException;
import java.security.PrivateKey;
import java.security.ProviderException;
import java.security.PublicKey;
import java.security.cert.X509Certificate;
import java.security.interfaces.ECPrivateKey;
import java.security.interfaces.ECPublicKey;
import java.security.interfaces.EdECPrivateKey;
import java.security.interfaces.EdECPublicKey;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.interfaces.RSAPrivateKey;
import java.security.interfaces.RSAPublicKey;
import java.security.interfaces.XECPrivateKey;
import java.security.interfaces.XECPublicKey;
import java.security.spec.ECParameterSpec;
import java.util.Date;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Set;
import java.util.StringJoiner;
import java.util.TreeSet;

/**
 * Every template the provider gives the token for an object it makes: generated keys and key
 * pairs, software keys imported for the engines, KeyStore writes, unwrapped keys, and the
 * short-lived secret of a key agreement. Each is built in layers, a later one winning:
 * <ol>
 * <li>the provider's defaults for why the object is made ({@link Purpose}): session objects,
 *     private when the user is logged in; keys the token makes, unwraps or stores are sensitive
 *     and unextractable, software keys imported for an operation keep the readability they had;
 * <li>the configuration's {@code attributes} blocks for the operation ({@code generate} for
 *     generated, unwrapped and derived objects, {@code import} for imports and KeyStore writes),
 *     which may set only the attributes of {@link #SETTABLE};
 * <li>the {@link TokenKeyProtection} a caller gave a KeyStore write;
 * <li>what the object is, which is the provider's alone: class, key type, key values, lengths
 *     and domain parameters, and for a KeyStore write CKA_TOKEN, the label (the alias) and the ID
 *     that pairs a key with its certificate.
 * </ol>
 */
final class KeyTemplates {
    private KeyTemplates() {}

    /** Why an object is made: its defaults, and which configuration blocks apply. */
    enum Purpose {
        /** C_GenerateKey and C_GenerateKeyPair. */
        GENERATE(AttributeRule.GENERATE, "generated", true),
        /** A key recovered from its wrapped form. */
        UNWRAP(AttributeRule.GENERATE, "unwrapped", true),
        /** A key agreement's secret, read out for the caller and destroyed. */
        DERIVE(AttributeRule.GENERATE, "derived", false),
        /** A software key made a session object for one of the provider's operations. */
        IMPORT(AttributeRule.IMPORT, "imported", false),
        /** A KeyStore entry written to the token. */
        STORE(AttributeRule.IMPORT, "stored", true);

        final String operation;
        final String participle;
        /** Whether the key's value stays on the token by default. */
        final boolean keptIn;

        Purpose(String operation, String participle, boolean keptIn) {
            this.operation = operation;
            this.participle = participle;
            this.keptIn = keptIn;
        }
    }

    /**
     * Where a KeyStore write puts its objects.
     *
     * @param label the entry's alias
     * @param id the CKA_ID that pairs a key with its public key and certificate
     * @param protection what the caller asked for, or null when it asked nothing
     * @param publicKey the public key of the entry's certificate, or null
     */
    record Entry(String label, byte[] id, TokenKeyProtection protection, PublicKey publicKey) {
        Entry(String label, byte[] id, TokenKeyProtection protection) {
            this(label, id, protection, null);
        }
    }

    /** The kinds of asymmetric key, each with the uses its halves are made for. */
    enum Kind {
        RSA(new int[] {CKA_VERIFY, CKA_ENCRYPT, CKA_WRAP}, new int[] {CKA_SIGN, CKA_DECRYPT, CKA_UNWRAP}),
        EC(new int[] {CKA_VERIFY}, new int[] {CKA_SIGN, CKA_DERIVE}),
        EDDSA(new int[] {CKA_VERIFY}, new int[] {CKA_SIGN}),
        XDH(new int[] {}, new int[] {CKA_DERIVE});

        final int[] publicUses;
        final int[] privateUses;

        Kind(int[] publicUses, int[] privateUses) {
            this.publicUses = publicUses;
            this.privateUses = privateUses;
        }
    }

    /**
     * The attributes a configuration may set. The others are the provider's: they say what the
     * object is (class, key type, value, modulus, curve, lengths), which the key or the request
     * decides, or the bridge cannot take them from a configuration's true/false/number/hex values
     * (dates, vendor attributes). A configuration may weaken a default (CKA_SENSITIVE = false,
     * CKA_EXTRACTABLE = true): writing it is asking for it.
     */
    static final Set<Integer> SETTABLE = Set.of(CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_ID, CKA_SENSITIVE,
            CKA_EXTRACTABLE, CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP, CKA_SIGN, CKA_SIGN_RECOVER, CKA_VERIFY,
            CKA_VERIFY_RECOVER, CKA_DERIVE, CKA_MODIFIABLE, CKA_COPYABLE, CKA_DESTROYABLE, CKA_TRUSTED,
            CKA_WRAP_WITH_TRUSTED, CKA_ALWAYS_AUTHENTICATE);

    /**
     * Refuses a configuration block for an unknown operation, or that sets an attribute the
     * provider owns, or gives a value of the wrong kind.
     *
     * @throws IllegalArgumentException naming the attribute and the reason
     */
    static void checkSettable(AttributeRule rule) {
        if (!Set.of(AttributeRule.GENERATE, AttributeRule.IMPORT, AttributeRule.ANY).contains(rule.operation())) {
            throw new IllegalArgumentException("an attributes block is for generate, import or *, not " + rule.operation());
        }
        for (Map.Entry<Integer, Object> e : rule.values().entrySet()) {
            int type = e.getKey();
            Object v = e.getValue();
            if (!SETTABLE.contains(type)) {
                StringJoiner may = new StringJoiner(", ");
                new TreeSet<>(SETTABLE).forEach(t -> may.add(name(t)));
                throw new IllegalArgumentException(name(type) + " cannot be set in an attributes block: the provider sets what"
                        + " an object is from the key itself; a configuration may set " + may);
            }
            boolean bytes = type == CKA_LABEL || type == CKA_ID;
            if (v == null) continue;  // takes out what an earlier block gave
            if (bytes ? !(v instanceof byte[]) : !(v instanceof Boolean)) {
                throw new IllegalArgumentException(name(type) + " takes " + (bytes ? "a hex value" : "true or false")
                        + ", not " + show(v));
            }
        }
    }

    // ---------------------------------------------------------------------------------------
    // Secret keys

    /**
     * A secret key the token makes itself (C_GenerateKey).
     *
     * @param valueLength CKA_VALUE_LEN in bytes, or 0 for a key type whose length is fixed
     */
    static Template generatedSecret(Token token, int keyType, int valueLength) {
        Template t = secretBase(token, Purpose.GENERATE, keyType, null);
        t.with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_KEY_TYPE, keyType);
        if (valueLength > 0) t.with(CKA_VALUE_LEN, valueLength);
        return t;
    }

    /** A secret key the token unwraps itself (C_UnwrapKey): the value comes from the wrapped key. */
    static Template unwrappedSecret(Token token, int keyType) {
        return secretBase(token, Purpose.UNWRAP, keyType, null).with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_KEY_TYPE, keyType);
    }

    /**
     * A secret key from its value: a software key imported for an operation, a KeyStore write,
     * or an unwrapped key. The caller wipes {@code value} once the token has it.
     *
     * @param entry where a KeyStore write puts it; null for the other purposes
     */
    static Template secretFromValue(Token token, Purpose purpose, int keyType, byte[] value, Entry entry) {
        Template t = secretBase(token, purpose, keyType, entry);
        t.with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_KEY_TYPE, keyType).with(CKA_VALUE, value);
        return stored(t, entry, false);
    }

    /**
     * The short-lived secret of a key agreement, read out for the caller: it must be readable, so
     * a configuration that makes generated secrets sensitive or unextractable is refused here.
     *
     * @throws ProviderException naming the configuration's attribute that keeps the secret in
     */
    static Template derivedSecret(Token token, int length) {
        Template t = secretBase(token, Purpose.DERIVE, CKK_GENERIC_SECRET, null);
        t.with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_KEY_TYPE, CKK_GENERIC_SECRET).with(CKA_VALUE_LEN, length);
        if (t.isTrue(CKA_SENSITIVE) || !t.isTrue(CKA_EXTRACTABLE)) {
            throw new ProviderException("the key agreement's secret cannot be handed out: the configuration's attributes for "
                    + t.configuredFor() + " set " + list(t.configured()));
        }
        return t;
    }

    private static Template secretBase(Token token, Purpose purpose, int keyType, Entry entry) {
        Template t = new Template();
        defaults(t, token, purpose, true);
        if (purpose != Purpose.DERIVE) {
            t.with(CKA_SIGN, true).with(CKA_VERIFY, true);
            if (keyType == CKK_GENERIC_SECRET) t.with(CKA_DERIVE, true);
            else t.with(CKA_ENCRYPT, true).with(CKA_DECRYPT, true).with(CKA_WRAP, true).with(CKA_UNWRAP, true);
        }
        configure(t, token, purpose, CKO_SECRET_KEY, keyType, "secret keys");
        protect(t, entry);
        return t;
    }

    // ---------------------------------------------------------------------------------------
    // Key pairs and private keys

    /** The public half's template of a key pair the token generates; the engine adds the domain parameters. */
    static Template generatedPublic(Token token, Kind kind, int keyType) {
        Template t = new Template().with(CKA_TOKEN, false).with(CKA_PRIVATE, false);
        for (int u : kind.publicUses) t.with(u, true);
        configure(t, token, Purpose.GENERATE, CKO_PUBLIC_KEY, keyType, "public keys");
        return t;
    }

    /** The private half's template of a key pair the token generates. */
    static Template generatedPrivate(Token token, Kind kind, int keyType) {
        Template t = new Template();
        defaults(t, token, Purpose.GENERATE, true);
        for (int u : kind.privateUses) t.with(u, true);
        configure(t, token, Purpose.GENERATE, CKO_PRIVATE_KEY, keyType, "private keys");
        return t;
    }

    /**
     * A software private key's template, and what the provider's key for it needs to know.
     *
     * @param template the template
     * @param kind the key's kind
     * @param keyType its CKA_KEY_TYPE
     * @param curve the curve's name (EC, EdDSA, XDH), else null
     * @param ecSpec the curve's parameters (EC), else null
     * @param modulus the modulus (RSA), else null
     */
    record PrivateShape(Template template, Kind kind, int keyType, String curve, ECParameterSpec ecSpec, BigInteger modulus) {}

    /**
     * A software private key as a token object: imported for an operation, or stored.
     * RSA keys with or without their CRT values, EC, EdDSA and XDH keys.
     *
     * @param entry where a KeyStore write puts it; null for the other purposes
     * @throws InvalidKeyException when the key is of a kind or on a curve the provider does not handle
     */
    static PrivateShape privateFromKey(Token token, Purpose purpose, PrivateKey key, Entry entry) throws InvalidKeyException {
        Kind kind;
        int type;
        String curve = null;
        ECParameterSpec spec = null;
        BigInteger modulus = null;
        Template material = new Template();
        if (key instanceof RSAPrivateKey) {
            RSAPrivateKey k = (RSAPrivateKey) key;
            kind = Kind.RSA;
            type = CKK_RSA;
            modulus = k.getModulus();
            material.with(CKA_MODULUS, k.getModulus()).with(CKA_PRIVATE_EXPONENT, k.getPrivateExponent());
            if (!(key instanceof RSAPrivateCrtKey) && entry != null && entry.publicKey() instanceof RSAPublicKey
                    && ((RSAPublicKey) entry.publicKey()).getModulus().equals(modulus)) {
                // Without its CRT values a key still needs its public exponent on some tokens (SoftHSM2
                // takes the key without it, then cannot sign); a KeyStore entry's certificate has it.
                material.with(CKA_PUBLIC_EXPONENT, ((RSAPublicKey) entry.publicKey()).getPublicExponent());
            }
            if (key instanceof RSAPrivateCrtKey) {
                RSAPrivateCrtKey c = (RSAPrivateCrtKey) key;
                // CRT values that do not belong to the modulus would sign with a fault that leaks the key.
                RsaKeyCheck.check(c);
                material.with(CKA_PUBLIC_EXPONENT, c.getPublicExponent()).with(CKA_PRIME_1, c.getPrimeP())
                        .with(CKA_PRIME_2, c.getPrimeQ()).with(CKA_EXPONENT_1, c.getPrimeExponentP())
                        .with(CKA_EXPONENT_2, c.getPrimeExponentQ()).with(CKA_COEFFICIENT, c.getCrtCoefficient());
            }
        } else if (key instanceof ECPrivateKey) {
            ECPrivateKey k = (ECPrivateKey) key;
            kind = Kind.EC;
            type = CKK_EC;
            curve = knownCurve(k.getParams());
            spec = ECCurves.parameterSpec(curve);
            material.with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve))
                    .with(CKA_VALUE, TokenKeys.fixed(k.getS(), ECCurves.orderBytes(spec)));
        } else if (key instanceof EdECPrivateKey) {
            EdECPrivateKey k = (EdECPrivateKey) key;
            kind = Kind.EDDSA;
            type = CKK_EC_EDWARDS;
            curve = TokenKeys.edwardsName(k.getParams());
            byte[] raw = k.getBytes().orElseThrow(() -> new InvalidKeyException("the EdDSA key has no value"));
            material.with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve)).with(CKA_VALUE, raw);
        } else if (key instanceof XECPrivateKey) {
            XECPrivateKey k = (XECPrivateKey) key;
            kind = Kind.XDH;
            type = TokenKeys.montgomeryKeyType(token);
            curve = TokenKeys.montgomeryName(k.getParams());
            // The scalar's little-endian bytes, as the token takes them.
            byte[] raw = k.getScalar().orElseThrow(() -> new InvalidKeyException("the XDH key has no value"));
            material.with(CKA_EC_PARAMS, TokenKeys.montgomeryParams(type, curve)).with(CKA_VALUE, raw);
        } else {
            throw new InvalidKeyException("private keys of type " + key.getAlgorithm() + " (" + key.getClass().getName()
                    + ") are not handled: an RSA, EC, EdDSA or XDH key is needed");
        }
        Template t = new Template();
        defaults(t, token, purpose, true);
        for (int u : kind.privateUses) t.with(u, true);
        configure(t, token, purpose, CKO_PRIVATE_KEY, type, "private keys");
        protect(t, entry);
        t.with(CKA_CLASS, CKO_PRIVATE_KEY).with(CKA_KEY_TYPE, type);
        material.copyInto(t);
        return new PrivateShape(stored(t, entry, false), kind, type, curve, spec, modulus);
    }

    /**
     * A public key as a token object: imported for verification or encryption, or stored beside
     * its private key. An EC point must lie on its curve.
     *
     * @param entry where a KeyStore write puts it; null for an import
     * @throws InvalidKeyException when the key is of a kind the provider does not handle, or invalid
     */
    static Template publicFromKey(Token token, Purpose purpose, PublicKey key, Entry entry) throws InvalidKeyException {
        Kind kind;
        int type;
        Template material = new Template();
        if (key instanceof RSAPublicKey) {
            RSAPublicKey k = (RSAPublicKey) key;
            kind = Kind.RSA;
            type = CKK_RSA;
            material.with(CKA_MODULUS, k.getModulus()).with(CKA_PUBLIC_EXPONENT, k.getPublicExponent());
        } else if (key instanceof ECPublicKey) {
            ECPublicKey k = (ECPublicKey) key;
            kind = Kind.EC;
            type = CKK_EC;
            String curve = knownCurve(k.getParams());
            ECParameterSpec spec = ECCurves.parameterSpec(curve);
            if (!ECPoints.isOnCurve(k.getW(), spec)) throw new InvalidKeyException("the public point is not on the curve");
            material.with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve))
                    .with(CKA_EC_POINT, ECPoints.toOctetString(ECPoints.encode(k.getW(), spec)));
        } else if (key instanceof EdECPublicKey) {
            EdECPublicKey k = (EdECPublicKey) key;
            kind = Kind.EDDSA;
            type = CKK_EC_EDWARDS;
            material.with(CKA_EC_PARAMS, ECCurves.encodeParameters(TokenKeys.edwardsName(k.getParams())))
                    .with(CKA_EC_POINT, ECPoints.toOctetString(TokenKeys.edwardsPoint(k)));
        } else if (key instanceof XECPublicKey) {
            XECPublicKey k = (XECPublicKey) key;
            kind = Kind.XDH;
            type = TokenKeys.montgomeryKeyType(token);
            String curve = TokenKeys.montgomeryName(k.getParams());
            byte[] u = XdhEngine.littleEndian(k.getU(), TokenKeys.montgomeryLength(curve));
            material.with(CKA_EC_PARAMS, TokenKeys.montgomeryParams(type, curve)).with(CKA_EC_POINT, ECPoints.toOctetString(u));
        } else {
            throw new InvalidKeyException("public keys of type " + key.getAlgorithm() + " are not handled");
        }
        Template t = new Template().with(CKA_TOKEN, false).with(CKA_PRIVATE, false);
        for (int u : kind.publicUses) t.with(u, true);
        configure(t, token, purpose, CKO_PUBLIC_KEY, type, "public keys");
        t.with(CKA_CLASS, CKO_PUBLIC_KEY).with(CKA_KEY_TYPE, type);
        material.copyInto(t);
        return stored(t, entry, true);
    }

    // ---------------------------------------------------------------------------------------
    // KeyStore objects other than new keys

    /**
     * A certificate stored on the token. Only blocks that name CKO_CERTIFICATE apply: the
     * configuration's blocks are about keys, and a {@code *} block's key attributes (CKA_SENSITIVE)
     * would make a certificate's template one the token refuses.
     */
    static Template certificate(Token token, X509Certificate cert, byte[] der, String label, byte[] id) {
        Template t = new Template().with(CKA_PRIVATE, false);
        configure(t, token, Purpose.STORE, CKO_CERTIFICATE, -1, "certificates");
        t.with(CKA_CLASS, CKO_CERTIFICATE).with(CKA_CERTIFICATE_TYPE, CKC_X_509)
                .with(CKA_SUBJECT, cert.getSubjectX500Principal().getEncoded())
                .with(CKA_ISSUER, cert.getIssuerX500Principal().getEncoded())
                .with(CKA_SERIAL_NUMBER, JdkKeys.der(0x02, cert.getSerialNumber().toByteArray()))
                .with(CKA_VALUE, der);
        return stored(t, new Entry(label, id, null), true);
    }

    /**
     * The template of C_CopyObject that makes a KeyStore entry of a session key of the
     * provider's. A copy can only make a key more protected, so a protection (asked for, or set
     * by the configuration) that the key does not allow any more is refused.
     *
     * @param sensitive whether the key is sensitive now
     * @param extractable whether the key is extractable now
     * @throws java.security.KeyStoreException when the protection wanted is weaker than the key's
     */
    static Template copy(Token token, TokenKey key, Entry entry, boolean sensitive, boolean extractable)
            throws java.security.KeyStoreException {
        int cls = key instanceof TokenSecretKey ? CKO_SECRET_KEY : CKO_PRIVATE_KEY;
        Template wanted = new Template().with(CKA_SENSITIVE, true).with(CKA_EXTRACTABLE, false);
        configure(wanted, token, Purpose.STORE, cls, key.keyType, cls == CKO_SECRET_KEY ? "secret keys" : "private keys");
        protect(wanted, entry);
        Template t = new Template();
        t.configured(wanted.configured(), wanted.configuredFor());
        String asked = entry.protection() != null ? entry.protection().toString()
                : "the configuration's attributes for " + wanted.configuredFor();
        if (!wanted.isTrue(CKA_SENSITIVE) && sensitive) {
            throw new java.security.KeyStoreException("the key is sensitive on the token; a copy cannot be made readable, as "
                    + asked + " asks: " + key);
        }
        if (wanted.isTrue(CKA_EXTRACTABLE) && !extractable) {
            throw new java.security.KeyStoreException("the key is unextractable on the token; a copy cannot be made extractable,"
                    + " as " + asked + " asks: " + key);
        }
        // Only what changes goes into the copy's template: a token may refuse to be told the rest again.
        if (sensitive || !wanted.isTrue(CKA_SENSITIVE)) t.drop(CKA_SENSITIVE);
        else t.with(CKA_SENSITIVE, true);
        if (!extractable || wanted.isTrue(CKA_EXTRACTABLE)) t.drop(CKA_EXTRACTABLE);
        else t.with(CKA_EXTRACTABLE, false);
        return stored(t, entry, false);
    }

    // ---------------------------------------------------------------------------------------
    // The layers

    private static void defaults(Template t, Token token, Purpose purpose, boolean secret) {
        // A key agreement's secret lives for one read: it need not be private.
        boolean isPrivate = purpose == Purpose.STORE || purpose != Purpose.DERIVE && token.isLoggedIn();
        t.with(CKA_TOKEN, purpose == Purpose.STORE).with(CKA_PRIVATE, isPrivate);
        if (secret) t.with(CKA_SENSITIVE, purpose.keptIn).with(CKA_EXTRACTABLE, !purpose.keptIn);
    }

    private static void configure(Template t, Token token, Purpose purpose, int cls, int keyType, String objects) {
        Map<Integer, Object> values = cls == CKO_CERTIFICATE
                ? AttributeRule.collect(token.config().attributeRules().stream()
                        .filter(r -> r.objectClass() != null && r.objectClass() == CKO_CERTIFICATE).toList(),
                        purpose.operation, cls, keyType)
                : token.config().attributesFor(purpose.operation, cls, keyType);
        if (values.isEmpty()) return;
        Map<Integer, Object> out = new LinkedHashMap<>();
        for (Map.Entry<Integer, Object> e : values.entrySet()) {
            Object v = e.getValue();
            // A label is text to the token; the configuration gives its bytes.
            out.put(e.getKey(), e.getKey() == CKA_LABEL && v instanceof byte[] ? new String((byte[]) v, StandardCharsets.UTF_8) : v);
        }
        t.configured(out, purpose.participle + " " + objects);
    }

    /** A KeyStore caller's protection, over the defaults and the configuration. */
    private static void protect(Template t, Entry entry) {
        if (entry == null || entry.protection() == null) return;
        t.with(CKA_SENSITIVE, entry.protection().sensitive()).with(CKA_EXTRACTABLE, entry.protection().extractable());
    }

    /** A KeyStore write's token object, label and ID; public objects carry the day they were written. */
    private static Template stored(Template t, Entry entry, boolean dated) {
        if (entry == null) return t;
        t.with(CKA_TOKEN, true).with(CKA_LABEL, entry.label());
        if (entry.id() != null) t.with(CKA_ID, entry.id());
        if (dated) t.with(CKA_START_DATE, new Date());
        return t;
    }

    private static String knownCurve(ECParameterSpec params) throws InvalidKeyException {
        String curve = ECCurves.curveName(params);
        if (curve == null) throw new InvalidKeyException("EC key on a curve the provider does not know");
        return curve;
    }

    // ---------------------------------------------------------------------------------------
    // Refusals

    /**
     * The message for a token's refusal of a template: {@code what} and the token's answer, and
     * the attributes the configuration put in, which are often the cause.
     */
    static String refusal(String what, PKCS11Exception e, Template... templates) {
        StringBuilder m = new StringBuilder(what).append(": ").append(e.getMessage());
        for (Template t : templates) {
            if (t.configured().isEmpty()) continue;
            m.append(" (the configuration's attributes for ").append(t.configuredFor()).append(" set ")
                    .append(list(t.configured())).append(')');
        }
        return m.toString();
    }

    /** "CKA_TOKEN = true, CKA_ID = 0102" */
    static String list(Map<Integer, Object> values) {
        StringJoiner j = new StringJoiner(", ");
        values.forEach((k, v) -> j.add(name(k) + " = " + show(v)));
        return j.toString();
    }

    /** A standard attribute by its name; a vendor's (2^31 and up) in hex, as the tool shows vendor values. */
    private static String name(int type) {
        String n = type >= 0 ? PKCS11Constants.attributeName(type) : null;
        return n != null ? n : "0x" + Integer.toHexString(type);
    }

    private static String show(Object v) {
        if (v instanceof byte[]) return "0x" + HexFormat.of().formatHex((byte[]) v);
        if (v instanceof Integer) return "0x" + Integer.toHexString((Integer) v);
        return String.valueOf(v);
    }
}
