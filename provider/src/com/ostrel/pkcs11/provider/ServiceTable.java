package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.provider.Mechanisms.*;

import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.security.ProviderException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.function.Predicate;

/**
 * Every service the provider can offer, one row each: type, algorithm, aliases, the engine, and
 * the mechanisms it needs. A row is registered when the token lists all the mechanisms of one of
 * its alternatives with one of the flags named (and, for mechanisms of later versions of the
 * standard, when the bridge can start them; for a use of a mechanism a token may not list apart,
 * when a probe at registration shows it works). Nothing registers a service elsewhere.
 */
final class ServiceTable {
    private ServiceTable() {}

    /**
     * A mechanism a row needs, with the CK_MECHANISM_INFO flags of which one must be set, and a
     * probe that must pass too (null for none).
     */
    static final class Need {
        final int mechanism;
        final int anyFlags;
        final Predicate<Token> probe;

        Need(int mechanism, int anyFlags, Predicate<Token> probe) {
            this.mechanism = mechanism;
            this.anyFlags = anyFlags;
            this.probe = probe;
        }
    }

    /** One service. */
    static final class Row {
        final String type;
        final String algorithm;
        final List<String> aliases;
        final List<List<Need>> alternatives;
        final Function<Token, Object> engine;
        final Map<String, String> attributes;

        Row(String type, String algorithm, List<String> aliases, List<List<Need>> alternatives,
            Function<Token, Object> engine, Map<String, String> attributes) {
            this.type = type;
            this.algorithm = algorithm;
            this.aliases = aliases;
            this.alternatives = alternatives;
            this.engine = engine;
            this.attributes = attributes;
        }

        boolean availableOn(Token token) {
            for (List<Need> group : alternatives) {
                boolean all = true;
                for (Need n : group) {
                    if (!token.supports(n.mechanism, n.anyFlags) || (n.probe != null && !n.probe.test(token))) {
                        all = false;
                        break;
                    }
                }
                if (all) return true;
            }
            return alternatives.isEmpty();
        }
    }

    static Need m(int mechanism, int anyFlags) { return new Need(mechanism, anyFlags, null); }

    /** A mechanism of a later version of the standard: the bridge is asked too. */
    static Need later(int mechanism, int anyFlags) { return new Need(mechanism, anyFlags, t -> t.probes.bridgeCanStart(mechanism, null)); }

    /** A listed mechanism whose use here the token shows only by doing it: the probe runs once, at registration. */
    static Need probed(int mechanism, int anyFlags, Predicate<Token> probe) { return new Need(mechanism, anyFlags, probe); }

    @SafeVarargs
    static List<List<Need>> anyOf(List<Need>... groups) {
        List<List<Need>> out = new ArrayList<>(groups.length);
        for (List<Need> g : groups) out.add(g);
        return Collections.unmodifiableList(out);
    }

    static List<Need> all(Need... needs) { return List.of(needs); }

    static List<String> aliases(String... a) { return List.of(a); }

    private static final Map<String, String> KEY_ATTRS = Map.of(
            "SupportedKeyClasses", TokenKey.class.getName());

    private static final List<Row> ROWS = build();

    static List<Row> rows() { return ROWS; }

    private static List<Row> build() {
        List<Row> r = new ArrayList<>();
        // MessageDigest
        digest(r, "SHA-1", CKM_SHA_1, 20, false, "SHA1", "SHA", "1.3.14.3.2.26");
        digest(r, "SHA-224", CKM_SHA224, 28, false, "SHA224", "2.16.840.1.101.3.4.2.4");
        digest(r, "SHA-256", CKM_SHA256, 32, false, "SHA256", "2.16.840.1.101.3.4.2.1");
        digest(r, "SHA-384", CKM_SHA384, 48, false, "SHA384", "2.16.840.1.101.3.4.2.2");
        digest(r, "SHA-512", CKM_SHA512, 64, false, "SHA512", "2.16.840.1.101.3.4.2.3");
        digest(r, "SHA3-224", CKM_SHA3_224, 28, true, "2.16.840.1.101.3.4.2.7");
        digest(r, "SHA3-256", CKM_SHA3_256, 32, true, "2.16.840.1.101.3.4.2.8");
        digest(r, "SHA3-384", CKM_SHA3_384, 48, true, "2.16.840.1.101.3.4.2.9");
        digest(r, "SHA3-512", CKM_SHA3_512, 64, true, "2.16.840.1.101.3.4.2.10");

        // Mac
        hmac(r, "HmacSHA1", CKM_SHA_1_HMAC, 20, false, "1.2.840.113549.2.7");
        hmac(r, "HmacSHA224", CKM_SHA224_HMAC, 28, false, "1.2.840.113549.2.8");
        hmac(r, "HmacSHA256", CKM_SHA256_HMAC, 32, false, "1.2.840.113549.2.9");
        hmac(r, "HmacSHA384", CKM_SHA384_HMAC, 48, false, "1.2.840.113549.2.10");
        hmac(r, "HmacSHA512", CKM_SHA512_HMAC, 64, false, "1.2.840.113549.2.11");
        hmac(r, "HmacSHA3-224", CKM_SHA3_224_HMAC, 28, true, "2.16.840.1.101.3.4.2.13");
        hmac(r, "HmacSHA3-256", CKM_SHA3_256_HMAC, 32, true, "2.16.840.1.101.3.4.2.14");
        hmac(r, "HmacSHA3-384", CKM_SHA3_384_HMAC, 48, true, "2.16.840.1.101.3.4.2.15");
        hmac(r, "HmacSHA3-512", CKM_SHA3_512_HMAC, 64, true, "2.16.840.1.101.3.4.2.16");
        r.add(new Row("Mac", "AESCMAC", aliases("AES-CMAC"), anyOf(all(m(CKM_AES_CMAC, CKF_SIGN | CKF_VERIFY))),
                t -> new MacEngine(t, CKM_AES_CMAC, 16, TokenKeys.SecretUse.AES_MAC), KEY_ATTRS));

        // Cipher: AES and DESede block modes
        int encDec = CKF_ENCRYPT | CKF_DECRYPT;
        for (String pad : new String[] {"NoPadding", "PKCS5Padding"}) {
            boolean padded = pad.equals("PKCS5Padding");
            r.add(new Row("Cipher", "AES/ECB/" + pad, padded ? aliases("AES") : aliases(),
                    anyOf(all(m(CKM_AES_ECB, encDec))),
                    t -> new BlockCipherEngine(t, BlockCipherEngine.Mode.AES_ECB, padded), cipherAttrs()));
            r.add(new Row("Cipher", "AES/CBC/" + pad, aliases(), anyOf(all(m(CKM_AES_CBC, encDec))),
                    t -> new BlockCipherEngine(t, BlockCipherEngine.Mode.AES_CBC, padded), cipherAttrs()));
            r.add(new Row("Cipher", "DESede/CBC/" + pad, aliases("TripleDES/CBC/" + pad), anyOf(all(m(CKM_DES3_CBC, encDec))),
                    t -> new BlockCipherEngine(t, BlockCipherEngine.Mode.DES3_CBC, padded), cipherAttrs()));
            r.add(new Row("Cipher", "DESede/ECB/" + pad, padded ? aliases("DESede", "TripleDES") : aliases(),
                    anyOf(all(m(CKM_DES3_ECB, encDec))),
                    t -> new BlockCipherEngine(t, BlockCipherEngine.Mode.DES3_ECB, padded), cipherAttrs()));
        }
        r.add(new Row("Cipher", "AES/CTR/NoPadding", aliases(), anyOf(all(m(CKM_AES_CTR, encDec))),
                t -> new BlockCipherEngine(t, BlockCipherEngine.Mode.AES_CTR, false), cipherAttrs()));
        r.add(new Row("Cipher", "AES/GCM/NoPadding", aliases(), anyOf(all(m(CKM_AES_GCM, encDec))),
                GcmEngine::new, cipherAttrs()));
        r.add(new Row("Cipher", "ChaCha20-Poly1305", aliases("1.2.840.113549.1.9.16.3.18", "OID.1.2.840.113549.1.9.16.3.18"),
                anyOf(all(m(CKM_CHACHA20_POLY1305, encDec))), ChaCha20Poly1305Engine::new, cipherAttrs()));
        r.add(new Row("Cipher", "AESWrap", aliases("AES/KW/NoPadding", "2.16.840.1.101.3.4.1.5"),
                anyOf(all(m(CKM_AES_KEY_WRAP, encDec | CKF_WRAP | CKF_UNWRAP)), all(m(CKM_AES_ECB, CKF_ENCRYPT))),
                t -> new KeyWrapEngine(t, false), cipherAttrs()));
        r.add(new Row("Cipher", "AESWrapPad", aliases("AES/KWP/NoPadding", "2.16.840.1.101.3.4.1.8"),
                anyOf(all(m(CKM_AES_KEY_WRAP_KWP, encDec | CKF_WRAP | CKF_UNWRAP)), all(m(CKM_AES_KEY_WRAP, encDec)),
                        all(m(CKM_AES_ECB, CKF_ENCRYPT))),
                t -> new KeyWrapEngine(t, true), cipherAttrs()));

        // Cipher: RSA
        r.add(new Row("Cipher", "RSA/ECB/PKCS1Padding", aliases("RSA"), anyOf(all(m(CKM_RSA_PKCS, encDec))),
                t -> new RsaCipherEngine(t, RsaCipherEngine.Padding.PKCS1, null), cipherAttrs()));
        r.add(new Row("Cipher", "RSA/ECB/NoPadding", aliases(), anyOf(all(m(CKM_RSA_X_509, encDec))),
                t -> new RsaCipherEngine(t, RsaCipherEngine.Padding.NONE, null), cipherAttrs()));
        List<List<Need>> oaep = anyOf(all(m(CKM_RSA_PKCS_OAEP, encDec)), all(m(CKM_RSA_X_509, CKF_DECRYPT)));
        r.add(new Row("Cipher", "RSA/ECB/OAEPPadding", aliases(), oaep,
                t -> new RsaCipherEngine(t, RsaCipherEngine.Padding.OAEP, null), cipherAttrs()));
        for (String d : new String[] {"SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512"}) {
            r.add(new Row("Cipher", "RSA/ECB/OAEPWith" + d + "AndMGF1Padding",
                    d.equals("SHA-1") ? aliases("RSA/ECB/OAEPWithSHA1AndMGF1Padding") : aliases(), oaep,
                    t -> new RsaCipherEngine(t, RsaCipherEngine.Padding.OAEP, d), cipherAttrs()));
        }

        // Signature
        int sv = CKF_SIGN | CKF_VERIFY;
        String[][] rsaDigests = {{"SHA1", "SHA-1"}, {"SHA224", "SHA-224"}, {"SHA256", "SHA-256"}, {"SHA384", "SHA-384"},
                {"SHA512", "SHA-512"}};
        int[] rsaCombined = {CKM_SHA1_RSA_PKCS, CKM_SHA224_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS};
        String[] rsaOids = {"1.2.840.113549.1.1.5", "1.2.840.113549.1.1.14", "1.2.840.113549.1.1.11",
                "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13"};
        String[] ecOids = {"1.2.840.10045.4.1", "1.2.840.10045.4.3.1", "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.3",
                "1.2.840.10045.4.3.4"};
        for (int i = 0; i < rsaDigests.length; i++) {
            String jca = rsaDigests[i][0];
            String digest = rsaDigests[i][1];
            int combined = rsaCombined[i];
            r.add(new Row("Signature", jca + "withRSA", aliases(rsaOids[i], "OID." + rsaOids[i]),
                    anyOf(all(m(CKM_RSA_PKCS, sv)), all(m(combined, sv))),
                    t -> new SignatureEngine(t, SignatureEngine.Kind.RSA_PKCS1, digest, combined), KEY_ATTRS));
            r.add(new Row("Signature", jca + "withRSA/PSS", aliases(jca + "withRSAandMGF1"), anyOf(all(m(CKM_RSA_PKCS_PSS, sv))),
                    t -> new SignatureEngine(t, SignatureEngine.Kind.RSA_PSS, digest, 0), KEY_ATTRS));
            r.add(new Row("Signature", jca + "withECDSA", aliases(ecOids[i], "OID." + ecOids[i]), anyOf(all(m(CKM_ECDSA, sv))),
                    t -> new SignatureEngine(t, SignatureEngine.Kind.ECDSA_DER, digest, 0), KEY_ATTRS));
            r.add(new Row("Signature", jca + "withECDSAinP1363Format", aliases(), anyOf(all(m(CKM_ECDSA, sv))),
                    t -> new SignatureEngine(t, SignatureEngine.Kind.ECDSA_P1363, digest, 0), KEY_ATTRS));
        }
        r.add(new Row("Signature", "NONEwithRSA", aliases(), anyOf(all(m(CKM_RSA_PKCS, sv))),
                t -> new SignatureEngine(t, SignatureEngine.Kind.RSA_PKCS1, null, 0), KEY_ATTRS));
        r.add(new Row("Signature", "RSASSA-PSS", aliases("1.2.840.113549.1.1.10", "OID.1.2.840.113549.1.1.10", "PSS"),
                anyOf(all(m(CKM_RSA_PKCS_PSS, sv))),
                t -> new SignatureEngine(t, SignatureEngine.Kind.RSA_PSS, null, 0), KEY_ATTRS));
        r.add(new Row("Signature", "NONEwithECDSA", aliases(), anyOf(all(m(CKM_ECDSA, sv))),
                t -> new SignatureEngine(t, SignatureEngine.Kind.ECDSA_DER, null, 0), KEY_ATTRS));
        r.add(new Row("Signature", "NONEwithECDSAinP1363Format", aliases(), anyOf(all(m(CKM_ECDSA, sv))),
                t -> new SignatureEngine(t, SignatureEngine.Kind.ECDSA_P1363, null, 0), KEY_ATTRS));
        for (String ed : new String[] {"EdDSA", "Ed25519", "Ed448"}) {
            List<String> al = ed.equals("Ed25519") ? aliases("1.3.101.112", "OID.1.3.101.112")
                    : ed.equals("Ed448") ? aliases("1.3.101.113", "OID.1.3.101.113") : aliases();
            r.add(new Row("Signature", ed, al, anyOf(all(m(CKM_EDDSA, sv))),
                    t -> new SignatureEngine(t, SignatureEngine.Kind.EDDSA, ed.equals("EdDSA") ? null : ed, 0), KEY_ATTRS));
        }

        // KeyPairGenerator, KeyGenerator
        r.add(new Row("KeyPairGenerator", "RSA", aliases("1.2.840.113549.1.1.1"),
                anyOf(all(m(CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_GENERATE_KEY_PAIR))), t -> new KeyPairGeneratorEngine(t, "RSA"), Map.of()));
        r.add(new Row("KeyPairGenerator", "EC", aliases("EllipticCurve", "1.2.840.10045.2.1"),
                anyOf(all(m(CKM_EC_KEY_PAIR_GEN, CKF_GENERATE_KEY_PAIR))), t -> new KeyPairGeneratorEngine(t, "EC"), Map.of()));
        for (String ed : new String[] {"EdDSA", "Ed25519", "Ed448"}) {
            r.add(new Row("KeyPairGenerator", ed, aliases(), anyOf(all(m(CKM_EC_EDWARDS_KEY_PAIR_GEN, CKF_GENERATE_KEY_PAIR))),
                    t -> new KeyPairGeneratorEngine(t, ed), Map.of()));
        }
        r.add(new Row("KeyGenerator", "AES", aliases("2.16.840.1.101.3.4.1"), anyOf(all(m(CKM_AES_KEY_GEN, CKF_GENERATE))),
                t -> new KeyGeneratorEngine(t, "AES"), Map.of()));
        r.add(new Row("KeyGenerator", "ChaCha20", aliases(), anyOf(all(m(CKM_CHACHA20_KEY_GEN, CKF_GENERATE))),
                t -> new KeyGeneratorEngine(t, "ChaCha20"), Map.of()));
        r.add(new Row("KeyGenerator", "DESede", aliases("TripleDES"), anyOf(all(m(CKM_DES3_KEY_GEN, CKF_GENERATE))),
                t -> new KeyGeneratorEngine(t, "DESede"), Map.of()));
        for (String h : new String[] {"HmacSHA1", "HmacSHA224", "HmacSHA256", "HmacSHA384", "HmacSHA512"}) {
            r.add(new Row("KeyGenerator", h, aliases(), anyOf(all(m(CKM_GENERIC_SECRET_KEY_GEN, CKF_GENERATE))),
                    t -> new KeyGeneratorEngine(t, h), Map.of()));
        }

        // KeyAgreement, KeyFactory, SecretKeyFactory, SecureRandom
        r.add(new Row("KeyAgreement", "ECDH", aliases("1.3.132.1.12"), anyOf(all(m(CKM_ECDH1_DERIVE, CKF_DERIVE))),
                EcdhEngine::new, KEY_ATTRS));
        // XDH: by the Montgomery mechanisms where listed, else by ECDH on curve25519 keys if a probe shows it;
        // generation as the token keeps these keys (the Montgomery mechanism, else EC key pair generation on curve25519).
        List<String> xdhAliases = aliases("X25519", "1.3.101.110", "OID.1.3.101.110");
        List<Need> montgomery = all(m(CKM_EC_MONTGOMERY_KEY_PAIR_GEN, CKF_GENERATE_KEY_PAIR), m(CKM_ECDH1_DERIVE, CKF_DERIVE));
        Need x25519OnEcKeys = probed(CKM_ECDH1_DERIVE, CKF_DERIVE, t -> t.probes.x25519OnEcKeys());
        List<List<Need>> xdh = anyOf(montgomery, all(x25519OnEcKeys));
        r.add(new Row("KeyAgreement", "XDH", xdhAliases, xdh, XdhEngine::new, KEY_ATTRS));
        r.add(new Row("KeyPairGenerator", "XDH", xdhAliases, anyOf(montgomery, all(m(CKM_EC_KEY_PAIR_GEN, CKF_GENERATE_KEY_PAIR), x25519OnEcKeys)),
                t -> new KeyPairGeneratorEngine(t, "XDH"), Map.of()));
        r.add(new Row("KeyFactory", "RSA", aliases("1.2.840.113549.1.1.1"), anyOf(all(m(CKM_RSA_PKCS, 0)), all(m(CKM_RSA_X_509, 0))),
                t -> new KeyFactoryEngine(t, "RSA"), Map.of()));
        r.add(new Row("KeyFactory", "EC", aliases("EllipticCurve", "1.2.840.10045.2.1"),
                anyOf(all(m(CKM_ECDSA, 0)), all(m(CKM_ECDH1_DERIVE, 0))), t -> new KeyFactoryEngine(t, "EC"), Map.of()));
        for (String ed : new String[] {"EdDSA", "Ed25519", "Ed448"}) {
            r.add(new Row("KeyFactory", ed, aliases(), anyOf(all(m(CKM_EDDSA, 0))), t -> new KeyFactoryEngine(t, ed), Map.of()));
        }
        r.add(new Row("KeyFactory", "XDH", xdhAliases, xdh,
                t -> new KeyFactoryEngine(t, "XDH"), Map.of()));
        r.add(new Row("SecretKeyFactory", "AES", aliases(), anyOf(all(m(CKM_AES_ECB, 0)), all(m(CKM_AES_CBC, 0))),
                t -> new SecretKeyFactoryEngine(t, TokenKeys.SecretUse.AES), Map.of()));
        r.add(new Row("SecretKeyFactory", "DESede", aliases("TripleDES"), anyOf(all(m(CKM_DES3_ECB, 0)), all(m(CKM_DES3_CBC, 0))),
                t -> new SecretKeyFactoryEngine(t, TokenKeys.SecretUse.DES3), Map.of()));
        r.add(new Row("SecretKeyFactory", "ChaCha20", aliases(), anyOf(all(m(CKM_CHACHA20_POLY1305, 0))),
                t -> new SecretKeyFactoryEngine(t, TokenKeys.SecretUse.CHACHA20), Map.of()));
        r.add(new Row("SecretKeyFactory", "GenericSecret", aliases(), anyOf(),
                t -> new SecretKeyFactoryEngine(t, TokenKeys.SecretUse.MAC), Map.of()));
        r.add(new Row("SecureRandom", "PKCS11", aliases(), anyOf(), RandomEngine::new, Map.of("ThreadSafe", "true")));
        r.add(new Row("KeyStore", "PKCS11", aliases(), anyOf(), TokenKeyStore::new, Map.of()));

        // KDF: JDK 25's API, so its engine is in the jar's part for 25 and is named here, never linked.
        Constructor<?> hkdf = versioned(25, "HkdfEngine", Token.class, String.class, int.class, int.class);
        if (hkdf != null) {
            hkdf(r, hkdf, "HKDF-SHA256", CKM_SHA256, 32);
            hkdf(r, hkdf, "HKDF-SHA384", CKM_SHA384, 48);
            hkdf(r, hkdf, "HKDF-SHA512", CKM_SHA512, 64);
        }
        return Collections.unmodifiableList(r);
    }

    /**
     * The constructor of an engine for an API of a later Java release, from the jar's part for
     * that release; null on an older JDK, or when the jar was built without that part.
     */
    static Constructor<?> versioned(int feature, String simpleName, Class<?>... parameterTypes) {
        if (Runtime.version().feature() < feature) return null;
        try {
            return Class.forName(ServiceTable.class.getPackageName() + "." + simpleName).getDeclaredConstructor(parameterTypes);
        } catch (ClassNotFoundException | NoSuchMethodException e) {
            return null;
        }
    }

    private static Object construct(Constructor<?> constructor, Object... args) {
        try {
            return constructor.newInstance(args);
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            if (cause instanceof RuntimeException) throw (RuntimeException) cause;
            throw new ProviderException("cannot make the engine " + constructor.getDeclaringClass().getSimpleName(), cause);
        } catch (ReflectiveOperationException e) {
            throw new ProviderException("cannot make the engine " + constructor.getDeclaringClass().getSimpleName(), e);
        }
    }

    private static Map<String, String> cipherAttrs() { return KEY_ATTRS; }

    private static void hkdf(List<Row> r, Constructor<?> engine, String alg, int hash, int hashLength) {
        r.add(new Row("KDF", alg, aliases(), anyOf(all(m(CKM_HKDF_DERIVE, CKF_DERIVE))),
                t -> construct(engine, t, alg, hash, hashLength), Map.of()));
    }

    private static void digest(List<Row> r, String alg, int mech, int len, boolean later, String... aliases) {
        r.add(new Row("MessageDigest", alg, List.of(aliases),
                anyOf(all(later ? later(mech, CKF_DIGEST) : m(mech, CKF_DIGEST))), t -> new DigestEngine(t, mech, len), Map.of()));
    }

    private static void hmac(List<Row> r, String alg, int mech, int len, boolean later, String oid) {
        int block = alg.startsWith("HmacSHA3-") ? 200 - 2 * len : len > 32 ? 128 : 64;
        r.add(new Row("Mac", alg, aliases(oid, "OID." + oid),
                anyOf(all(later ? later(mech, CKF_SIGN | CKF_VERIFY) : m(mech, CKF_SIGN | CKF_VERIFY))),
                t -> new MacEngine(t, mech, len, TokenKeys.SecretUse.MAC, block), KEY_ATTRS));
    }
}
