package com.ostrel.pkcs11.keystore;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.provider.AttributeRule;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.ProviderConfig;
import com.ostrel.pkcs11.provider.TokenKey;
import com.ostrel.pkcs11.provider.TokenKeyProtection;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.PrivateKey;
import java.security.ProviderException;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.cert.Certificate;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.RSAPrivateKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import javax.crypto.Cipher;
import javax.crypto.KeyAgreement;
import javax.crypto.KeyGenerator;
import javax.crypto.Mac;
import javax.crypto.SecretKey;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/**
 * The attributes of the objects the provider makes, read back from the token: one template per
 * key kind whether a software key is imported for an operation or written by the KeyStore, the
 * configuration's {@code attributes} blocks in every path, and keys made on the token that stay
 * there.
 */
@EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2|nss")
class KeyAttributesTest {
    /** The attributes both paths must agree on; CKA_TOKEN and the protection differ by design. */
    private static final int[] SAME_ON_BOTH_PATHS = {CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP, CKA_SIGN, CKA_VERIFY, CKA_DERIVE};

    private static OstrelPKCS11Provider provider;
    private static KeyPair ca;
    private final List<TokenKey> tokenObjects = new ArrayList<>();

    @BeforeAll
    static void install() throws Exception {
        provider = Fixture.provider("attributes");
        Security.addProvider(provider);
        Fixture.loggedIn(provider);
        ca = pair("RSA", null, "SunRsaSign");
    }

    @AfterAll
    static void uninstall() {
        Security.removeProvider(provider.getName());
    }

    /** Token objects a test made through a configuration: removed, so that runs do not pile up. */
    @AfterEach
    void destroyTokenObjects() throws PKCS11Exception {
        for (TokenKey k : tokenObjects) k.getObject().destroy();
    }

    private static KeyPair pair(String alg, java.security.spec.AlgorithmParameterSpec spec, String provider) throws Exception {
        return pair(alg, spec, Security.getProvider(provider));
    }

    private static KeyPair pair(String alg, java.security.spec.AlgorithmParameterSpec spec, java.security.Provider provider)
            throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance(alg, provider);
        if (spec != null) g.initialize(spec);
        else if (alg.equals("RSA")) g.initialize(2048);
        return g.generateKeyPair();
    }

    private static boolean bool(Key key, int type) throws PKCS11Exception {
        return ((TokenKey) key).getObject().getBoolAttributeValue(type);
    }

    /** A CK_BBOOL attribute, or "absent" for one the object's class does not have. */
    private static Object boolOrAbsent(Key key, int type) throws PKCS11Exception {
        try {
            return bool(key, type);
        } catch (PKCS11Exception e) {
            if (e.hasErrorCode() && e.getErrorCode() == CKR_ATTRIBUTE_TYPE_INVALID) return "absent";
            throw e;
        }
    }

    private static ProviderConfig.Builder config(String name) {
        ProviderConfig.Builder b = ProviderConfig.builder().name(name).library(Fixture.LIBRARY).tokenLabel(Fixture.TOKEN);
        if (Fixture.INIT != null) b.initString(Fixture.INIT);
        return b;
    }

    private static AttributeRule rule(String op, Integer cls, Integer type, Object... typeValue) {
        Map<Integer, Object> values = new java.util.LinkedHashMap<>();
        for (int i = 0; i < typeValue.length; i += 2) values.put((Integer) typeValue[i], typeValue[i + 1]);
        return new AttributeRule(op, cls, type, values);
    }

    // -------------------------------------------------------------------------------------------
    // One template per key kind, on both paths

    /** What a key of a kind does, checked against the JDK with the software key it came from. */
    @FunctionalInterface
    interface Use {
        void check(Key onToken, Kind kind) throws Exception;
    }

    /**
     * A key kind: the software key and its public half (null for a secret key), the factory
     * algorithm that imports it, its CKK_ type and the uses it must be made for;
     * {@code cannotUseImported} says why this token cannot use such a key imported for an
     * operation, {@code cannotImport} why it cannot even take one (null when it can).
     */
    record Kind(String name, Key software, PublicKey publicKey, String factory, int keyType, int[] uses, Use use,
                String cannotUseImported, String cannotImport) {
        Kind(String name, Key software, PublicKey publicKey, String factory, int keyType, int[] uses, Use use) {
            this(name, software, publicKey, factory, keyType, uses, use, null, null);
        }
    }

    private static Kind[] kinds() throws Exception {
        byte[] aes = new byte[16];
        Arrays.fill(aes, (byte) 0x3C);
        byte[] hmac = new byte[32];
        Arrays.fill(hmac, (byte) 0x5A);
        KeyPair rsa = pair("RSA", null, "SunRsaSign");
        RSAPrivateCrtKey crt = (RSAPrivateCrtKey) rsa.getPrivate();
        PrivateKey nonCrt = KeyFactory.getInstance("RSA", "SunRsaSign")
                .generatePrivate(new RSAPrivateKeySpec(crt.getModulus(), crt.getPrivateExponent()));
        KeyPair ec = pair("EC", new ECGenParameterSpec("secp256r1"), "SunEC");
        KeyPair ed = pair("Ed25519", null, "SunEC");
        KeyPair xdh = pair("XDH", new java.security.spec.NamedParameterSpec("X25519"), "SunEC");
        Use encrypts = (k, kind) -> {
            Cipher ours = Cipher.getInstance("AES/ECB/NoPadding", provider);
            ours.init(Cipher.ENCRYPT_MODE, k);
            Cipher jdk = Cipher.getInstance("AES/ECB/NoPadding", "SunJCE");
            jdk.init(Cipher.ENCRYPT_MODE, kind.software());
            assertArrayEquals(jdk.doFinal(new byte[16]), ours.doFinal(new byte[16]));
        };
        Use macs = (k, kind) -> {
            Mac ours = Mac.getInstance("HmacSHA256", provider);
            ours.init(k);
            Mac jdk = Mac.getInstance("HmacSHA256", "SunJCE");
            jdk.init(kind.software());
            assertArrayEquals(jdk.doFinal(new byte[] {9}), ours.doFinal(new byte[] {9}));
        };
        Use agrees = (k, kind) -> {
            PublicKey peer = pair("XDH", new java.security.spec.NamedParameterSpec("X25519"), "SunEC").getPublic();
            KeyAgreement ours = KeyAgreement.getInstance("XDH", provider);
            ours.init(k);
            ours.doPhase(peer, true);
            KeyAgreement jdk = KeyAgreement.getInstance("XDH", "SunEC");
            jdk.init(kind.software());
            jdk.doPhase(peer, true);
            assertArrayEquals(jdk.generateSecret(), ours.generateSecret());
        };
        return new Kind[] {
            new Kind("AES", new SecretKeySpec(aes, "AES"), null, "AES", CKK_AES,
                    new int[] {CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP}, encrypts),
            new Kind("generic secret", new SecretKeySpec(hmac, "HmacSHA256"), null, "GenericSecret", CKK_GENERIC_SECRET,
                    new int[] {CKA_SIGN, CKA_VERIFY}, macs),
            new Kind("RSA with CRT values", crt, rsa.getPublic(), "RSA", CKK_RSA, new int[] {CKA_SIGN, CKA_DECRYPT, CKA_UNWRAP},
                    signs("SHA256withRSA", "SunRsaSign")),
            new Kind("RSA without CRT values", nonCrt, rsa.getPublic(), "RSA", CKK_RSA, new int[] {CKA_SIGN, CKA_DECRYPT},
                    signs("SHA256withRSA", "SunRsaSign"),
                    // SoftHSM2 takes the key, and answers CKR_GENERAL_ERROR when asked to sign with it; stored,
                    // the key gets its public exponent from the certificate.
                    Fixture.KIND.equals("softhsm2") ? "SoftHSM2 cannot sign with an RSA key imported without its public exponent" : null,
                    Fixture.nss() ? "NSS takes RSA private keys only with their CRT values (CKR_TEMPLATE_INCOMPLETE)" : null),
            new Kind("EC", ec.getPrivate(), ec.getPublic(), "EC", CKK_EC, new int[] {CKA_SIGN, CKA_DERIVE},
                    signs("SHA256withECDSA", "SunEC")),
            new Kind("Ed25519", ed.getPrivate(), ed.getPublic(), "Ed25519", CKK_EC_EDWARDS, new int[] {CKA_SIGN},
                    signs("Ed25519", "SunEC")),
            new Kind("X25519", xdh.getPrivate(), xdh.getPublic(), "XDH", -1, new int[] {CKA_DERIVE}, agrees),
        };
    }

    private static Use signs(String alg, String jdkProvider) {
        return (k, kind) -> {
            Signature ours = Signature.getInstance(alg, provider);
            ours.initSign((PrivateKey) k);
            ours.update(new byte[] {1, 2, 3});
            byte[] sig = ours.sign();
            Signature jdk = Signature.getInstance(alg, jdkProvider);
            jdk.initVerify(kind.publicKey());
            jdk.update(new byte[] {1, 2, 3});
            assertTrue(jdk.verify(sig), kind.name() + ": the JDK verifies the token's signature");
        };
    }

    private static Key imported(Kind k) throws Exception {
        if (k.software() instanceof SecretKey) {
            return SecretKeyFactory.getInstance(k.factory(), provider).translateKey((SecretKey) k.software());
        }
        return KeyFactory.getInstance(k.factory(), provider).translateKey(k.software());
    }

    private static Key stored(Kind k) throws Exception {
        KeyStore ks = Fixture.loggedIn(provider);
        String alias = "kind " + k.name();
        Certificate[] chain = k.publicKey() == null ? null
                : new Certificate[] {TestCerts.issue(alias, k.publicKey(), "Attributes Test CA", ca.getPrivate(), null, false)};
        ks.setKeyEntry(alias, k.software(), null, chain);
        return Fixture.loggedIn(provider).getKey(alias, null);
    }

    @TestFactory
    Stream<DynamicTest> everyKeyKindIsImportedAndStoredWithOneTemplate() throws Exception {
        return Stream.of(kinds()).map(k -> DynamicTest.dynamicTest(k.name(), () -> {
            String factory = k.publicKey() == null ? "SecretKeyFactory" : "KeyFactory";
            Assumptions.assumeTrue(provider.getService(factory, k.factory()) != null,
                    "the token does no " + k.name() + " keys");
            Assumptions.assumeTrue(k.cannotImport() == null, k.cannotImport());
            Key fromImport = imported(k);
            Key fromStore = stored(k);
            try {
                for (Key t : new Key[] {fromImport, fromStore}) {
                    String path = t == fromImport ? "imported" : "stored";
                    assertInstanceOf(TokenKey.class, t, path);
                    if (k.keyType() >= 0) assertEquals(k.keyType(), ((TokenKey) t).getKeyType(), path);
                    for (int use : k.uses()) assertTrue(bool(t, use), path + " " + attributeName(use));
                }
                for (int a : SAME_ON_BOTH_PATHS) {
                    assertEquals(boolOrAbsent(fromImport, a), boolOrAbsent(fromStore, a), attributeName(a) + " is the same on both paths");
                }
                assertEquals(((TokenKey) fromImport).getKeyType(), ((TokenKey) fromStore).getKeyType());
                assertFalse(bool(fromImport, CKA_TOKEN), "an import for an operation is a session object");
                assertTrue(bool(fromStore, CKA_TOKEN));
                assertTrue(bool(fromStore, CKA_SENSITIVE), "a stored key is sensitive");
                // NSS keeps the private keys of its database extractable whatever the template asks.
                if (!(Fixture.nss() && k.publicKey() != null)) assertFalse(bool(fromStore, CKA_EXTRACTABLE));
                k.use().check(fromStore, k);
                Assumptions.assumeTrue(k.cannotUseImported() == null, k.cannotUseImported());
                k.use().check(fromImport, k);
            } finally {
                Fixture.loggedIn(provider).deleteEntry("kind " + k.name());
            }
        }));
    }

    @Test
    void aCertificateWhosePointIsOffTheCurveIsNotStored() throws Exception {
        KeyPair ec = pair("EC", new ECGenParameterSpec("secp256r1"), "SunEC");
        byte[] spki = ec.getPublic().getEncoded();
        spki[spki.length - 1] ^= 1;  // the point's y: no longer on the curve
        PublicKey offCurve = new PublicKey() {
            @Override public String getAlgorithm() { return "EC"; }
            @Override public String getFormat() { return "X.509"; }
            @Override public byte[] getEncoded() { return spki.clone(); }
        };
        Certificate cert = TestCerts.issue("off the curve", offCurve, "Attributes Test CA", ca.getPrivate(), null, false);
        KeyStore ks = Fixture.loggedIn(provider);
        KeyStoreException e = assertThrows(KeyStoreException.class,
                () -> ks.setKeyEntry("off the curve", ec.getPrivate(), null, new Certificate[] {cert}));
        assertTrue(e.getMessage().contains("not on the curve"), e.getMessage());
        assertFalse(Fixture.loggedIn(provider).containsAlias("off the curve"), "nothing of the entry is left");
    }

    // -------------------------------------------------------------------------------------------
    // The configuration's attributes blocks

    /** How the key under test is made, by a provider with the blocks of the case. */
    @FunctionalInterface
    interface Make {
        Key make(OstrelPKCS11Provider p) throws Exception;
    }

    /**
     * A case: the blocks, how the key is made, and what the token must say of it afterwards.
     *
     * @param expected attribute type to its value read back
     */
    record Blocks(String name, List<AttributeRule> rules, Make make, Map<Integer, Boolean> expected) {}

    private static Key generatedAes(OstrelPKCS11Provider p) throws Exception {
        return KeyGenerator.getInstance("AES", p).generateKey();
    }

    private static Key importedAes(OstrelPKCS11Provider p) throws Exception {
        return SecretKeyFactory.getInstance("AES", p).translateKey(new SecretKeySpec(new byte[16], "AES"));
    }

    private static Key storedAes(OstrelPKCS11Provider p, KeyStore.ProtectionParameter protection) throws Exception {
        KeyStore ks = Fixture.loggedIn(p);
        ks.setEntry("configured", new KeyStore.SecretKeyEntry(new SecretKeySpec(new byte[16], "AES")), protection);
        return Fixture.loggedIn(p).getKey("configured", null);
    }

    /** An AES key wrapped by the JDK, unwrapped by the provider: by the token, or here and then put on the token. */
    private static Key unwrappedAes(OstrelPKCS11Provider p, String transformation) throws Exception {
        SecretKeySpec kek = new SecretKeySpec(new byte[16], "AES");
        Cipher jdk = Cipher.getInstance(transformation, "SunJCE");
        jdk.init(Cipher.WRAP_MODE, kek);
        byte[] wrapped = jdk.wrap(new SecretKeySpec(new byte[32], "AES"));
        Cipher ours = Cipher.getInstance(transformation, p);
        ours.init(Cipher.UNWRAP_MODE, kek);
        Key k = ours.unwrap(wrapped, "AES", Cipher.SECRET_KEY);
        Cipher check = Cipher.getInstance("AES/ECB/NoPadding", p);
        check.init(Cipher.ENCRYPT_MODE, k);
        Cipher expected = Cipher.getInstance("AES/ECB/NoPadding", "SunJCE");
        expected.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(new byte[32], "AES"));
        assertArrayEquals(expected.doFinal(new byte[16]), check.doFinal(new byte[16]), "the unwrapped key is the wrapped one");
        return k;
    }

    private static Key generatedEc(OstrelPKCS11Provider p) throws Exception {
        return pair("EC", new ECGenParameterSpec("secp256r1"), p).getPrivate();
    }

    @TestFactory
    Stream<DynamicTest> attributesBlocksGoIntoEveryTemplate() {
        Integer secret = CKO_SECRET_KEY;
        List<Blocks> cases = List.of(
            new Blocks("generate: token keys", List.of(rule(AttributeRule.GENERATE, secret, null, CKA_TOKEN, true)),
                    KeyAttributesTest::generatedAes, Map.of(CKA_TOKEN, true, CKA_SENSITIVE, true, CKA_EXTRACTABLE, false)),
            new Blocks("generate: readable when asked", List.of(rule(AttributeRule.GENERATE, secret, CKK_AES,
                    CKA_SENSITIVE, false, CKA_EXTRACTABLE, true)),
                    KeyAttributesTest::generatedAes, Map.of(CKA_TOKEN, false, CKA_SENSITIVE, false, CKA_EXTRACTABLE, true)),
            new Blocks("generate: a block for another key type leaves AES alone", List.of(rule(AttributeRule.GENERATE, secret,
                    CKK_GENERIC_SECRET, CKA_TOKEN, true)),
                    KeyAttributesTest::generatedAes, Map.of(CKA_TOKEN, false)),
            new Blocks("generate: later blocks win", List.of(rule(AttributeRule.ANY, null, null, CKA_DERIVE, true),
                    rule(AttributeRule.GENERATE, CKO_PRIVATE_KEY, CKK_EC, CKA_DERIVE, false)),
                    KeyAttributesTest::generatedEc, Map.of(CKA_DERIVE, false, CKA_SIGN, true, CKA_SENSITIVE, true)),
            new Blocks("import: an imported key made sensitive", List.of(rule(AttributeRule.IMPORT, secret, null,
                    CKA_SENSITIVE, true)),
                    KeyAttributesTest::importedAes, Map.of(CKA_TOKEN, false, CKA_SENSITIVE, true)),
            new Blocks("import: a KeyStore write made extractable", List.of(rule(AttributeRule.IMPORT, secret, null,
                    CKA_EXTRACTABLE, true)),
                    p -> storedAes(p, null), Map.of(CKA_TOKEN, true, CKA_EXTRACTABLE, true)),
            new Blocks("import: the caller's protection over the block", List.of(rule(AttributeRule.IMPORT, secret, null,
                    CKA_EXTRACTABLE, true)),
                    p -> storedAes(p, TokenKeyProtection.NON_EXTRACTABLE), Map.of(CKA_TOKEN, true, CKA_EXTRACTABLE, false)),
            new Blocks("generate: an unwrapped key", List.of(rule(AttributeRule.GENERATE, secret, null,
                    CKA_SENSITIVE, false, CKA_EXTRACTABLE, true)),
                    p -> unwrappedAes(p, "AESWrap"), Map.of(CKA_SENSITIVE, false, CKA_EXTRACTABLE, true)),
            new Blocks("no blocks: an unwrapped key stays on the token", List.of(),
                    p -> unwrappedAes(p, "AESWrap"), Map.of(CKA_SENSITIVE, true, CKA_EXTRACTABLE, false)),
            new Blocks("no blocks: a key unwrapped here goes onto the token", List.of(),
                    p -> unwrappedAes(p, "AESWrapPad"), Map.of(CKA_SENSITIVE, true, CKA_EXTRACTABLE, false)),
            new Blocks("generate: a key unwrapped here", List.of(rule(AttributeRule.GENERATE, secret, CKK_AES,
                    CKA_SENSITIVE, false, CKA_EXTRACTABLE, true)),
                    p -> unwrappedAes(p, "AESWrapPad"), Map.of(CKA_SENSITIVE, false, CKA_EXTRACTABLE, true)));
        return cases.stream().map(c -> DynamicTest.dynamicTest(c.name(), () -> {
            ProviderConfig.Builder b = config("blocks");
            c.rules().forEach(b::attributes);
            OstrelPKCS11Provider p = new OstrelPKCS11Provider(b.build());
            Key k = c.make().make(p);
            try {
                TokenKey t = assertInstanceOf(TokenKey.class, k);
                for (Map.Entry<Integer, Boolean> e : c.expected().entrySet()) {
                    assertEquals(e.getValue(), bool(t, e.getKey()), attributeName(e.getKey()) + " read back");
                }
                boolean readable = !t.getObject().getBoolAttributeValue(CKA_SENSITIVE) && t.getObject().getBoolAttributeValue(CKA_EXTRACTABLE);
                assertEquals(readable, k.getEncoded() != null, "the value comes out exactly when the token lets it: " + k);
                assertEquals(t.isSensitive(), bool(t, CKA_SENSITIVE), "toString and isSensitive tell the token's truth: " + k);
                assertEquals(t.isExtractable(), bool(t, CKA_EXTRACTABLE), k.toString());
                assertTrue(k.toString().contains(t.isExtractable() ? ", extractable" : ", unextractable"), k.toString());
            } finally {
                if (Boolean.TRUE.equals(c.expected().get(CKA_TOKEN))) {
                    if (((TokenKey) k).isProviderObject()) fail("a token object made on request is not the provider's to destroy: " + k);
                    KeyStore ks = Fixture.loggedIn(p);
                    if (ks.containsAlias("configured")) ks.deleteEntry("configured");
                    else tokenObjects.add((TokenKey) k);
                }
            }
        }));
    }

    /**
     * A block the token refuses, or one that keeps a key agreement's secret in: the error names
     * the configuration's attribute. {@code acceptedBy} names a token that takes the block.
     */
    record Refused(String name, AttributeRule rule, Make make, String named, String acceptedBy) {}

    @TestFactory
    Stream<DynamicTest> refusedBlocksAreNamedInTheError() {
        List<Refused> cases = List.of(
            // Only the security officer may set CKA_TRUSTED.
            new Refused("generate: the token refuses", rule(AttributeRule.GENERATE, CKO_SECRET_KEY, null, CKA_TRUSTED, true),
                    KeyAttributesTest::generatedAes, "CKA_TRUSTED = true", "nss"),
            new Refused("derive: the secret cannot be handed out", rule(AttributeRule.GENERATE, CKO_SECRET_KEY, null,
                    CKA_SENSITIVE, true), p -> {
                        KeyPair a = pair("EC", new ECGenParameterSpec("secp256r1"), p);
                        KeyAgreement ka = KeyAgreement.getInstance("ECDH", p);
                        ka.init(a.getPrivate());
                        ka.doPhase(a.getPublic(), true);
                        return new SecretKeySpec(ka.generateSecret(), "raw");
                    }, "CKA_SENSITIVE = true", null));
        return cases.stream().map(c -> DynamicTest.dynamicTest(c.name(), () -> {
            Assumptions.assumeFalse(Fixture.KIND.equals(c.acceptedBy()), Fixture.KIND + " takes " + c.named());
            OstrelPKCS11Provider p = new OstrelPKCS11Provider(config("refused").attributes(c.rule()).build());
            ProviderException e = assertThrows(ProviderException.class, () -> c.make().make(p));
            assertTrue(e.getMessage().contains(c.named()), e.getMessage());
        }));
    }

    @Test
    void blocksMayNotSetWhatTheProviderSetsFromTheKey() {
        record Bad(AttributeRule rule, String named) {}
        List<Bad> cases = List.of(
            new Bad(rule(AttributeRule.GENERATE, null, null, CKA_CLASS, 4), "CKA_CLASS"),
            new Bad(rule(AttributeRule.ANY, CKO_SECRET_KEY, null, CKA_KEY_TYPE, CKK_AES), "CKA_KEY_TYPE"),
            new Bad(rule(AttributeRule.IMPORT, CKO_SECRET_KEY, null, CKA_VALUE, new byte[16]), "CKA_VALUE"),
            new Bad(rule(AttributeRule.GENERATE, CKO_SECRET_KEY, null, CKA_VALUE_LEN, 16), "CKA_VALUE_LEN"),
            new Bad(rule(AttributeRule.GENERATE, CKO_PRIVATE_KEY, CKK_RSA, CKA_PUBLIC_EXPONENT, new byte[] {3}), "CKA_PUBLIC_EXPONENT"),
            new Bad(rule(AttributeRule.GENERATE, null, null, CKA_TOKEN, 1), "CKA_TOKEN takes true or false"),
            new Bad(rule(AttributeRule.GENERATE, null, null, CKA_ID, true), "CKA_ID takes a hex value"),
            new Bad(rule("derive", null, null, CKA_TOKEN, true), "an attributes block is for generate, import or *"));
        for (Bad c : cases) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> config("bad").attributes(c.rule()));
            assertTrue(e.getMessage().startsWith(c.named()), e.getMessage());
        }
    }

    // -------------------------------------------------------------------------------------------
    // Keys made on the token stay there

    @Test
    void generatedKeysAreSensitiveUnextractableAndSayItTruly() throws Exception {
        List<Key> made = List.of(generatedAes(provider), KeyGenerator.getInstance("HmacSHA256", provider).generateKey(),
                generatedEc(provider), pair("RSA", null, provider).getPrivate());
        for (Key k : made) {
            assertTrue(bool(k, CKA_SENSITIVE), k.toString());
            // NSS keeps its private keys extractable whatever the template asks.
            if (!(Fixture.nss() && k instanceof PrivateKey)) assertFalse(bool(k, CKA_EXTRACTABLE), k.toString());
            assertEquals(bool(k, CKA_EXTRACTABLE), ((TokenKey) k).isExtractable(), k.toString());
            assertTrue(k.toString().contains(", sensitive"), k.toString());
            assertNull(k.getEncoded());
        }
        // An imported software key is as readable as it was.
        Key imported = importedAes(provider);
        assertFalse(bool(imported, CKA_SENSITIVE));
        assertTrue(imported.toString().contains(", not sensitive, extractable"), imported.toString());
    }

    @Test
    void aGeneratedKeyCannotBeWrappedUnderTheCallersKey() throws Exception {
        SecretKey generated = (SecretKey) generatedAes(provider);
        SecretKeySpec callersKek = new SecretKeySpec(new byte[16], "AES");
        // Through this provider (its key wrap on the token) and through the JDK's choice of provider.
        for (Cipher wrap : new Cipher[] {Cipher.getInstance("AESWrap", provider), Cipher.getInstance("AESWrap")}) {
            wrap.init(Cipher.WRAP_MODE, callersKek);
            assertThrows(InvalidKeyException.class, () -> wrap.wrap(generated), wrap.getProvider().getName());
        }
    }

    @Test
    void aTamperedWrappedKeyIsRefusedOnEitherUnwrapPath() throws Exception {
        SecretKeySpec kek = new SecretKeySpec(new byte[16], "AES");
        // AESWrap is unwrapped by the token where it can, AESWrapPad here on SoftHSM2.
        for (String t : new String[] {"AESWrap", "AESWrapPad"}) {
            Cipher jdk = Cipher.getInstance(t, "SunJCE");
            jdk.init(Cipher.WRAP_MODE, kek);
            byte[] wrapped = jdk.wrap(new SecretKeySpec(new byte[16], "AES"));
            wrapped[wrapped.length - 1] ^= 1;
            Cipher ours = Cipher.getInstance(t, provider);
            ours.init(Cipher.UNWRAP_MODE, kek);
            assertThrows(InvalidKeyException.class, () -> ours.unwrap(wrapped, "AES", Cipher.SECRET_KEY), t);
        }
    }

    @Test
    void aGeneratedKeyIsStoredButNeverMadeExtractableAgain() throws Exception {
        KeyStore ks = Fixture.loggedIn(provider);
        Key generated = generatedAes(provider);
        ks.setKeyEntry("generated", generated, null, null);
        try {
            Key stored = Fixture.loggedIn(provider).getKey("generated", null);
            assertTrue(bool(stored, CKA_TOKEN));
            assertFalse(bool(stored, CKA_EXTRACTABLE));
            KeyStoreException e = assertThrows(KeyStoreException.class, () -> ks.setEntry("generated",
                    new KeyStore.SecretKeyEntry((SecretKey) generated), TokenKeyProtection.EXTRACTABLE));
            assertTrue(e.getMessage().contains("unextractable"), e.getMessage());
            assertNotNull(Fixture.loggedIn(provider).getKey("generated", null), "the refused write left the entry as it was");
        } finally {
            Fixture.loggedIn(provider).deleteEntry("generated");
        }
    }
}
