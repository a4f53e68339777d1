package com.ostrel.pkcs11.keystore;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.*;

import com.ostrel.pkcs11.testing.SoftTokens;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.TokenKey;
import com.ostrel.pkcs11.provider.TokenKeyProtection;
import com.ostrel.pkcs11.provider.TokenKeyStore;
import com.ostrel.pkcs11.provider.TokenLoadParameter;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.math.BigInteger;
import java.security.Key;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.SignatureException;
import java.security.UnrecoverableKeyException;
import java.security.cert.Certificate;
import java.security.cert.X509Certificate;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.RSAPrivateCrtKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Date;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import javax.crypto.Cipher;
import javax.crypto.KeyGenerator;
import javax.crypto.Mac;
import javax.crypto.SecretKey;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import javax.security.auth.callback.PasswordCallback;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/** The KeyStore's entries on a real token: pairing, chains, clashing labels, writing, logins. */
@EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2|nss")
class KeyStoreEntriesTest {
    private static OstrelPKCS11Provider provider;
    private static OstrelPKCS11Provider trustingAll;
    private KeyStore ks;

    @BeforeAll
    static void install() {
        provider = Fixture.provider("entries");
        trustingAll = Fixture.trustingAll("entries-trusting");
        Security.addProvider(provider);
    }

    @AfterAll
    static void uninstall() {
        Security.removeProvider(provider.getName());
    }

    @BeforeEach
    void load() throws Exception {
        ks = Fixture.loggedIn(provider);
    }

    private KeyStore reloaded() throws Exception {
        return Fixture.loggedIn(provider);
    }

    /** The store of a provider that trusts the token's certificates not marked CKA_TRUSTED. */
    private static KeyStore trusting() throws Exception {
        return Fixture.loggedIn(trustingAll);
    }

    private static KeyPair softwareKeyPair(String alg) throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance(alg, alg.equals("EC") ? "SunEC" : "SunRsaSign");
        if (alg.equals("EC")) g.initialize(new ECGenParameterSpec("secp256r1"));
        else g.initialize(2048);
        return g.generateKeyPair();
    }

    private static boolean attribute(Key key, int type) throws PKCS11Exception {
        return ((TokenKey) key).getObject().getBoolAttributeValue(type);
    }

    @Test
    void keyEntryPairsKeyPublicKeyAndCertificateAndBuildsTheChain() throws Exception {
        KeyPair ca = softwareKeyPair("RSA");
        X509Certificate caCert = TestCerts.selfSigned("Entries Test CA", ca.getPublic(), ca.getPrivate(), null, true);
        KeyPair leaf = softwareKeyPair("EC");
        X509Certificate leafCert = TestCerts.issue("leaf", leaf.getPublic(), "Entries Test CA", ca.getPrivate(), null, false);
        long before = System.currentTimeMillis() - 86400_000L;
        ks.setKeyEntry("leaf", leaf.getPrivate(), null, new Certificate[] {leafCert, caCert});

        KeyStore again = reloaded();
        assertTrue(again.isKeyEntry("leaf"));
        assertTrue(again.entryInstanceOf("leaf", KeyStore.PrivateKeyEntry.class));
        assertArrayEquals(new Certificate[] {leafCert, caCert}, again.getCertificateChain("leaf"));
        // The chain's CA went to the token as a certificate of its own, named by its subject: it
        // completes the chain but is no trust anchor (it is not marked CKA_TRUSTED).
        assertNull(again.getCertificateAlias(caCert));
        assertFalse(again.isCertificateEntry("Entries Test CA"));
        assertEquals("Entries Test CA", trusting().getCertificateAlias(caCert));

        Key key = again.getKey("leaf", null);
        assertTrue(key instanceof PrivateKey && key instanceof TokenKey, key.toString());
        assertNull(key.getEncoded(), "a stored key is not extractable");
        assertTrue(attribute(key, CKA_SENSITIVE));
        // NSS keeps the private keys of its database extractable whatever the template asks.
        if (!Fixture.nss()) assertFalse(attribute(key, CKA_EXTRACTABLE));
        assertTrue(attribute(key, CKA_TOKEN));

        // Signed on the token, verified by the JDK with the certificate's key.
        Signature s = Signature.getInstance("SHA256withECDSA");
        s.initSign((PrivateKey) key);
        s.update(new byte[] {1, 2, 3});
        byte[] sig = s.sign();
        Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
        v.initVerify(leafCert);
        v.update(new byte[] {1, 2, 3});
        assertTrue(v.verify(sig));

        Date created = again.getCreationDate("leaf");
        assertNotNull(created);
        assertTrue(created.getTime() >= before && created.getTime() <= System.currentTimeMillis(), created.toString());

        KeyStore.Entry e = again.getEntry("leaf", null);
        assertTrue(e instanceof KeyStore.PrivateKeyEntry);
        assertEquals(leafCert, ((KeyStore.PrivateKeyEntry) e).getCertificate());

        again.deleteEntry("leaf");
        trusting().deleteEntry("Entries Test CA");
        KeyStore after = trusting();
        assertFalse(after.containsAlias("leaf"), () -> describe(after, "leaf"));
        assertFalse(after.containsAlias("Entries Test CA"));
    }

    private static String describe(KeyStore ks, String alias) {
        try {
            return alias + ": key " + ks.getKey(alias, null) + ", certificate " + ks.getCertificate(alias) + ", all "
                    + Collections.list(ks.aliases());
        } catch (Exception e) {
            return e.toString();
        }
    }

    /** Makes a token key pair under a label and ID, without any certificate, straight through the host layer. */
    private static void bareKeyPair(String label, byte[] id) throws Exception {
        NativePKCS11Session s = provider.getToken().slot().openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        try {
            byte[] params = com.ostrel.pkcs11.ECCurves.encodeParameters("secp256r1");
            PKCS11Object[] pair = s.generateKeyPair(CKM_EC_KEY_PAIR_GEN, null,
                    new int[] {CKA_TOKEN, CKA_EC_PARAMS, CKA_VERIFY, CKA_LABEL, CKA_ID},
                    new Object[] {true, params, true, label, id},
                    new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SIGN, CKA_SENSITIVE, CKA_LABEL, CKA_ID},
                    new Object[] {true, true, true, true, label, id});
            assertEquals(2, pair.length);
        } finally {
            s.close();
        }
    }

    @Test
    void privateKeyWithoutCertificateIsListedAndUsable() throws Exception {
        bareKeyPair("bare", new byte[] {0x0B, 0x0A});
        KeyStore again = reloaded();
        assertTrue(Collections.list(again.aliases()).contains("bare"));
        assertTrue(again.isKeyEntry("bare"));
        assertNull(again.getCertificate("bare"));
        assertNull(again.getCertificateChain("bare"));
        assertTrue(again.entryInstanceOf("bare", TokenKeyStore.KeyOnlyEntry.class));
        assertFalse(again.entryInstanceOf("bare", KeyStore.PrivateKeyEntry.class));
        assertFalse(again.entryInstanceOf("bare", KeyStore.SecretKeyEntry.class));

        TokenKeyStore.KeyOnlyEntry e = (TokenKeyStore.KeyOnlyEntry) again.getEntry("bare", null);
        assertEquals(again.getKey("bare", null), e.getPrivateKey());
        PublicKey pub = e.getPublicKey();
        // NSS keeps no public key objects of its own in its database.
        if (!Fixture.nss()) assertNotNull(pub, "the token's public key of the same CKA_ID comes with it");
        Signature s = Signature.getInstance("SHA256withECDSA");
        s.initSign(e.getPrivateKey());
        s.update(new byte[] {9});
        byte[] sig = s.sign();
        if (pub != null) {
            Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
            v.initVerify(pub);
            v.update(new byte[] {9});
            assertTrue(v.verify(sig));
        }
        again.deleteEntry("bare");
        assertFalse(reloaded().containsAlias("bare"));
    }

    /** Token objects that share a label, made through the host layer as other tools would make them. */
    private static void twinObjects() throws Exception {
        NativePKCS11Session s = provider.getToken().slot().openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        try {
            for (int i = 1; i <= 2; i++) {
                byte[] value = new byte[16];
                Arrays.fill(value, (byte) i);
                s.createObject(new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_ID,
                        CKA_ENCRYPT, CKA_DECRYPT, CKA_VALUE},
                        new Object[] {CKO_SECRET_KEY, CKK_AES, true, true, true, "twin", new byte[] {(byte) (0xA0 + i)}, true, true,
                                value});
            }
            KeyPair kp = softwareKeyPair("EC");
            // One subject: NSS gives all certificates of a subject one label, and one label one subject.
            for (int i = 1; i <= 2; i++) {
                X509Certificate c = TestCerts.selfSigned("twin cert", kp.getPublic(), kp.getPrivate(), null, false);
                s.createObject(new int[] {CKA_CLASS, CKA_CERTIFICATE_TYPE, CKA_TOKEN, CKA_LABEL, CKA_SUBJECT, CKA_ISSUER,
                        CKA_SERIAL_NUMBER, CKA_VALUE},
                        new Object[] {CKO_CERTIFICATE, 0, true, "twincert", c.getSubjectX500Principal().getEncoded(),
                                c.getIssuerX500Principal().getEncoded(), TestCerts.tlv(0x02, c.getSerialNumber().toByteArray()),
                                c.getEncoded()});
            }
        } finally {
            s.close();
        }
    }

    @Test
    void clashingLabelsAreToldApartAndTheStoreStaysWritable() throws Exception {
        twinObjects();
        KeyStore again = reloaded();
        // The twin certificates are not marked CKA_TRUSTED: entries only where the configuration trusts all.
        KeyStore certs = trusting();
        assertFalse(Collections.list(again.aliases()).stream().anyMatch(a -> a.startsWith("twincert")));
        List<String> aliases = Collections.list(certs.aliases());
        assertTrue(aliases.containsAll(List.of("twin#a1", "twin#a2", "twincert#1", "twincert#2")), aliases.toString());
        assertFalse(aliases.contains("twin"));
        // Each secret key is the one its name says.
        for (int i = 1; i <= 2; i++) {
            byte[] value = new byte[16];
            Arrays.fill(value, (byte) i);
            Cipher token = Cipher.getInstance("AES/ECB/NoPadding");
            token.init(Cipher.ENCRYPT_MODE, (SecretKey) again.getKey("twin#a" + i, null));
            Cipher jdk = Cipher.getInstance("AES/ECB/NoPadding", "SunJCE");
            jdk.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(value, "AES"));
            assertArrayEquals(jdk.doFinal(new byte[16]), token.doFinal(new byte[16]));
        }
        assertNotEquals(certs.getCertificate("twincert#1"), certs.getCertificate("twincert#2"));
        // Still writable: a new entry, and deleting one twin leaves the other under the bare label.
        again.setKeyEntry("after-twins", new SecretKeySpec(new byte[32], "AES"), null, null);
        again.deleteEntry("twin#a1");
        certs.deleteEntry("twincert#2");
        List<String> now = Collections.list(trusting().aliases());
        assertTrue(now.containsAll(List.of("twin", "twincert", "after-twins")), now.toString());
        KeyStore last = trusting();
        last.deleteEntry("twin");
        last.deleteEntry("twincert");
        last.deleteEntry("after-twins");
    }

    @Test
    void aStoredChaCha20KeyIsOneTheCipherTakes() throws Exception {
        Assumptions.assumeTrue(provider.getService("Cipher", "ChaCha20-Poly1305") != null,
                "the token does not list CKM_CHACHA20_POLY1305");
        byte[] value = new byte[32];
        Arrays.fill(value, (byte) 0x3C);
        ks.setKeyEntry("stream", new SecretKeySpec(value, "ChaCha20"), null, null);
        Key stored = reloaded().getKey("stream", null);
        assertEquals("ChaCha20", stored.getAlgorithm());
        IvParameterSpec nonce = new IvParameterSpec(new byte[12]);
        Cipher token = Cipher.getInstance("ChaCha20-Poly1305", provider);
        token.init(Cipher.ENCRYPT_MODE, stored, nonce);
        Cipher jdk = Cipher.getInstance("ChaCha20-Poly1305", "SunJCE");
        jdk.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(value, "ChaCha20"), nonce);
        assertArrayEquals(jdk.doFinal(new byte[] {1, 2, 3}), token.doFinal(new byte[] {1, 2, 3}));
        reloaded().deleteEntry("stream");
    }

    @Test
    void secretKeysAreStoredSensitiveUnlessAskedOtherwise() throws Exception {
        byte[] value = new byte[32];
        Arrays.fill(value, (byte) 0x5A);
        ks.setKeyEntry("hidden", new SecretKeySpec(value, "HmacSHA256"), null, null);
        ks.setEntry("readable", new KeyStore.SecretKeyEntry(new SecretKeySpec(value, "AES")), TokenKeyProtection.READABLE);
        KeyStore again = reloaded();
        Key hidden = again.getKey("hidden", null);
        assertTrue(again.entryInstanceOf("hidden", KeyStore.SecretKeyEntry.class));
        assertNull(hidden.getEncoded());
        assertTrue(attribute(hidden, CKA_SENSITIVE));
        assertFalse(attribute(hidden, CKA_EXTRACTABLE));
        Mac token = Mac.getInstance("HmacSHA256", provider);
        token.init(hidden);
        Mac jdk = Mac.getInstance("HmacSHA256", "SunJCE");
        jdk.init(new SecretKeySpec(value, "HmacSHA256"));
        assertArrayEquals(jdk.doFinal(new byte[] {7}), token.doFinal(new byte[] {7}));
        Key readable = again.getKey("readable", null);
        // NSS makes every secret key of its database sensitive.
        if (Fixture.nss()) assertTrue(attribute(readable, CKA_EXTRACTABLE));
        else assertArrayEquals(value, readable.getEncoded());
        // Replacing an entry leaves one entry under the alias.
        again.setKeyEntry("readable", new SecretKeySpec(new byte[16], "AES"), null, null);
        KeyStore last = reloaded();
        assertEquals(1, Collections.list(last.aliases()).stream().filter(a -> a.startsWith("readable")).count());
        last.deleteEntry("hidden");
        last.deleteEntry("readable");
    }

    @Test
    void anRsaKeyWhoseCrtValuesDoNotFitIsRefusedAndNothingIsWritten() throws Exception {
        KeyPair kp = softwareKeyPair("RSA");
        RSAPrivateCrtKey k = (RSAPrivateCrtKey) kp.getPrivate();
        PrivateKey faulty = KeyFactory.getInstance("RSA", "SunRsaSign").generatePrivate(new RSAPrivateCrtKeySpec(
                k.getModulus(), k.getPublicExponent(), k.getPrivateExponent(), k.getPrimeP(), k.getPrimeQ(),
                k.getPrimeExponentP(), k.getPrimeExponentQ().add(BigInteger.TWO), k.getCrtCoefficient()));
        X509Certificate cert = TestCerts.selfSigned("faulty", kp.getPublic(), kp.getPrivate(), null, false);
        assertThrows(KeyStoreException.class, () -> ks.setKeyEntry("faulty", faulty, null, new Certificate[] {cert}));
        assertFalse(reloaded().containsAlias("faulty"));
    }

    @Test
    void writingAnEntryUnderASecondAliasLeavesTheFirstAsItWas() throws Exception {
        KeyPair kp = softwareKeyPair("EC");
        X509Certificate cert = TestCerts.selfSigned("first alias", kp.getPublic(), kp.getPrivate(), null, false);
        ks.setKeyEntry("first", kp.getPrivate(), null, new Certificate[] {cert});
        try {
            // The token key of "first" under a second alias: copied, not taken from "first"; or,
            // where the token cannot give one certificate a second object, refused saying so.
            try {
                ks.setKeyEntry("second", ks.getKey("first", null), null, ks.getCertificateChain("first"));
            } catch (KeyStoreException e) {
                System.out.println("a second alias for one key pair refused: " + e.getMessage());
                assertTrue(e.getMessage().contains("one object per certificate"), e.getMessage());
                KeyStore again = reloaded();
                assertFalse(again.containsAlias("second"));
                assertTrue(again.isKeyEntry("first"));
                assertEquals(cert, again.getCertificate("first"));
                return;
            }
            for (KeyStore store : new KeyStore[] {ks, reloaded(), trusting()}) {
                List<String> aliases = Collections.list(store.aliases());
                assertTrue(aliases.containsAll(List.of("first", "second")), aliases.toString());
                assertFalse(aliases.stream().anyMatch(a -> a.startsWith("first#") || a.startsWith("second#")), aliases.toString());
                for (String alias : new String[] {"first", "second"}) {
                    assertTrue(store.isKeyEntry(alias) && !store.isCertificateEntry(alias), alias + " is a key entry");
                    assertEquals(cert, store.getCertificate(alias));
                }
            }
            KeyStore again = reloaded();
            Key first = again.getKey("first", null);
            Key second = again.getKey("second", null);
            assertNotEquals(((TokenKey) first).getHandle(), ((TokenKey) second).getHandle(), "two token objects");
            for (Key k : new Key[] {first, second}) {
                Signature s = Signature.getInstance("SHA256withECDSA");
                s.initSign((PrivateKey) k);
                s.update(new byte[] {4});
                Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
                v.initVerify(cert);
                v.update(new byte[] {4});
                assertTrue(v.verify(s.sign()));
            }
            // Written over under its own alias, a key keeps its object and takes the protection asked.
            again.setKeyEntry("second", second, null, new Certificate[] {cert});
            assertEquals(((TokenKey) second).getHandle(), ((TokenKey) reloaded().getKey("second", null)).getHandle());
            // A protection the token cannot give an existing key is refused, not ignored.
            if (!attribute(second, CKA_EXTRACTABLE)) {
                KeyStoreException e = assertThrows(KeyStoreException.class, () -> again.setEntry("third",
                        new KeyStore.PrivateKeyEntry((PrivateKey) second, new Certificate[] {cert}), TokenKeyProtection.EXTRACTABLE));
                assertTrue(e.getMessage().contains("unextractable"), e.getMessage());
                assertFalse(reloaded().containsAlias("third"));
            }
        } finally {
            KeyStore last = reloaded();
            for (String alias : new String[] {"first", "second", "third"}) last.deleteEntry(alias);
        }
        assertFalse(reloaded().containsAlias("first"));
    }

    @Test
    void certificateEntriesAreWrittenReplacedAndRefusedOverKeys() throws Exception {
        KeyPair kp = softwareKeyPair("RSA");
        X509Certificate one = TestCerts.selfSigned("trusted one", kp.getPublic(), kp.getPrivate(), null, true);
        X509Certificate two = TestCerts.selfSigned("trusted two", kp.getPublic(), kp.getPrivate(), null, true);
        // A trusted certificate is marked CKA_TRUSTED, which a token may let its security officer
        // alone set: then the write is refused, and says so.
        try {
            ks.setCertificateEntry("marked", one);
            assertTrue(reloaded().isCertificateEntry("marked"), "a certificate the token let us mark is trusted");
            reloaded().deleteEntry("marked");
        } catch (KeyStoreException e) {
            assertTrue(e.getMessage().contains("security officer") && e.getMessage().contains("trustAllCertificates"),
                    e.getMessage());
            assertFalse(reloaded().containsAlias("marked"));
        }
        // With the configuration's opt-in, written unmarked where the token refuses the mark.
        KeyStore trusting = trusting();
        trusting.setCertificateEntry("trusted", one);
        trusting.setCertificateEntry("trusted", two);
        KeyStore again = trusting();
        assertTrue(again.isCertificateEntry("trusted"));
        assertEquals(two, again.getCertificate("trusted"));
        assertEquals("trusted", again.getCertificateAlias(two));
        assertNull(again.getCertificateAlias(one));
        assertTrue(again.entryInstanceOf("trusted", KeyStore.TrustedCertificateEntry.class));
        again.setKeyEntry("a-key", new SecretKeySpec(new byte[16], "AES"), null, null);
        assertThrows(KeyStoreException.class, () -> again.setCertificateEntry("a-key", one));
        again.deleteEntry("trusted");
        again.deleteEntry("a-key");
        assertFalse(trusting().containsAlias("trusted"));
    }

    @Test
    void storeHasNothingToWriteAndRefusesAStream() throws Exception {
        ks.store(null, null);
        ks.store(null);
        IOException e = assertThrows(IOException.class, () -> ks.store(new ByteArrayOutputStream(), Fixture.pin()));
        assertTrue(e.getMessage().contains("on the token"), e.getMessage());
        assertThrows(IOException.class, () -> ks.load(new java.io.ByteArrayInputStream(new byte[0]), Fixture.pin()));
    }

    private static PKCS11Exception tokenCause(Throwable t) {
        for (Throwable c = t; c != null; c = c.getCause()) {
            if (c instanceof PKCS11Exception) return (PKCS11Exception) c;
        }
        return null;
    }

    @Test
    void aWrongPinFailsAsTheJdkToolsExpectAndTheRightOneWorksAfter() throws Exception {
        provider.logout();
        KeyStore fresh = KeyStore.getInstance("PKCS11", provider);
        char[] wrong = "not-the-pin-0".toCharArray();
        IOException e = assertThrows(IOException.class, () -> fresh.load(null, wrong));
        assertTrue(e.getCause() instanceof UnrecoverableKeyException, String.valueOf(e.getCause()));
        PKCS11Exception code = tokenCause(e);
        assertNotNull(code);
        assertEquals(CKR_PIN_INCORRECT, code.getErrorCode());
        assertTrue(code.getMessage().contains("CKR_PIN_INCORRECT"));
        assertArrayEquals("not-the-pin-0".toCharArray(), wrong, "the caller's array is the caller's");
        fresh.load(null, Fixture.pin());
        assertTrue(provider.getToken().isLoggedIn());
    }

    @Test
    void withoutLoginOnlyPublicObjectsAreListedAndWritingIsRefused() throws Exception {
        ks.setKeyEntry("private-secret", new SecretKeySpec(new byte[16], "AES"), null, null);
        provider.logout();
        KeyStore anonymous = KeyStore.getInstance("PKCS11", provider);
        anonymous.load(null, null);
        assertFalse(anonymous.containsAlias("private-secret"));
        KeyStoreException e = assertThrows(KeyStoreException.class,
                () -> anonymous.setKeyEntry("x", new SecretKeySpec(new byte[16], "AES"), null, null));
        assertTrue(e.getMessage().contains("not logged in"), e.getMessage());
        reloaded().deleteEntry("private-secret");
    }

    @Test
    void afterLoadAndTheCallersWipeNoCopyOfThePinIsLeftButTheLoginsOneString() throws Exception {
        // A JVM of its own, whose environment does not hold the PIN (the tools' KS_PIN would).
        SoftTokens.Run r = Fixture.toolWithEnv("KS_PIN", "-", "java", List.of("-Xcheck:jni",
                "-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library"),
                "-Dcom.ostrel.pkcs11.adapter=" + System.getProperty("com.ostrel.pkcs11.adapter"),
                "-Dks.library=" + Fixture.LIBRARY, "-Dks.initString=" + (Fixture.INIT == null ? "" : Fixture.INIT),
                "-Dks.token=" + Fixture.TOKEN, "-Dks.pins=" + System.getProperty("ks.pins"),
                "-cp", Fixture.CLASS_PATH, PinCopiesPeer.class.getName(), Fixture.WORK.resolve("pins.hprof").toString()));
        assertEquals(0, r.exit(), r::toString);
        java.util.regex.Matcher m = java.util.regex.Pattern.compile("utf16=(\\d+) latin1=(\\d+)").matcher(r.output());
        assertTrue(m.find(), r::toString);
        assertEquals(0, Integer.parseInt(m.group(1)), "char[] copies of the PIN left unwiped: " + r.output());
        assertTrue(Integer.parseInt(m.group(2)) <= 1, "more than the login's one String: " + r.output());
    }

    @Test
    void builderWithACallbackHandlerAsksForThePinOnceAndWipesIt() throws Exception {
        provider.logout();
        AtomicInteger asked = new AtomicInteger();
        List<PasswordCallback> seen = new ArrayList<>();
        KeyStore.Builder b = KeyStore.Builder.newInstance("PKCS11", provider, new KeyStore.CallbackHandlerProtection(cbs -> {
            for (var cb : cbs) {
                PasswordCallback pc = (PasswordCallback) cb;
                asked.incrementAndGet();
                seen.add(pc);
                pc.setPassword(Fixture.pin());
            }
        }));
        KeyStore viaBuilder = b.getKeyStore();
        assertEquals(1, asked.get());
        assertTrue(provider.getToken().isLoggedIn());
        char[] left = seen.get(0).getPassword();
        assertTrue(left == null || new String(left).isBlank(), "the callback's copy of the PIN is cleared");
        viaBuilder.setKeyEntry("via-builder", new SecretKeySpec(new byte[16], "AES"), null, null);
        viaBuilder.deleteEntry("via-builder");
        // The JDK's own form of a load parameter with a password works too.
        provider.logout();
        KeyStore.getInstance("PKCS11", provider).load(new TokenLoadParameter(null, new KeyStore.PasswordProtection(Fixture.pin())));
        assertTrue(provider.getToken().isLoggedIn());
    }

    @Test
    void aSessionKeyUsedAfterLogoutSaysItWentThenAndAStoredKeyStays() throws Exception {
        Assumptions.assumeTrue("softhsm2".equals(System.getProperty("ks.kind")),
                "SoftHSM2 is the token here that destroys private session objects at logout");
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", provider);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair sessionPair = g.generateKeyPair();
        KeyGenerator kg = KeyGenerator.getInstance("AES", provider);
        kg.init(256);
        ks.setEntry("stays-after-logout", new KeyStore.SecretKeyEntry(kg.generateKey()), null);
        provider.logout();
        provider.getToken().login(Fixture.pin());

        Signature signer = Signature.getInstance("SHA256withECDSA", provider);
        signer.initSign(sessionPair.getPrivate());
        signer.update(new byte[] {1});
        SignatureException gone = assertThrows(SignatureException.class, signer::sign);
        assertTrue(gone.getMessage().contains("the key was a session object, and the token destroys those at logout"),
                gone.getMessage());
        // The stored key is a token object: it is still there, and works.
        KeyStore again = reloaded();
        Cipher c = Cipher.getInstance("AES/GCM/NoPadding", provider);
        c.init(Cipher.ENCRYPT_MODE, (SecretKey) again.getKey("stays-after-logout", null), new GCMParameterSpec(128, new byte[12]));
        assertEquals(17, c.doFinal(new byte[1]).length);
        again.deleteEntry("stays-after-logout");
    }
}
