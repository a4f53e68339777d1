package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.PKCS11Constants.CKA_DERIVE;
import static com.ostrel.pkcs11.PKCS11Constants.CKA_EXTRACTABLE;
import static com.ostrel.pkcs11.PKCS11Constants.CKA_SENSITIVE;
import static com.ostrel.pkcs11.provider.tests.TestToken.hex;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.TokenSecretKey;
import com.ostrel.pkcs11.testing.Json;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.InvalidAlgorithmParameterException;
import java.security.Provider;
import java.security.spec.AlgorithmParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Random;
import javax.crypto.Cipher;
import javax.crypto.KDF;
import javax.crypto.KDFParameters;
import javax.crypto.KeyGenerator;
import javax.crypto.Mac;
import javax.crypto.SecretKey;
import javax.crypto.spec.HKDFParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * HKDF through JDK 25's {@code javax.crypto.KDF} on the token: Project Wycheproof's vectors,
 * SunJCE's answers for each hash and each form, derived keys that stay on the token and work
 * there, the inputs refused, and delayed provider selection beside SunJCE.
 */
class HkdfTest {
    private static final String[] HASHES = {"HKDF-SHA256", "HKDF-SHA384", "HKDF-SHA512"};
    private static final Random RANDOM = new Random(20270105);
    private static OstrelPKCS11Provider p;

    @BeforeAll
    static void offered() throws Exception {
        p = TestToken.provider();
        boolean nss = "nss".equals(System.getProperty("com.ostrel.provider.mode"));
        for (String alg : HASHES) {
            if (nss) assertNotNull(p.getService("KDF", alg), "NSS lists CKM_HKDF_DERIVE: the provider offers " + alg);
            else Assumptions.assumeTrue(p.getService("KDF", alg) != null, "the token lists no CKM_HKDF_DERIVE");
        }
    }

    private static byte[] bytes(int n) {
        byte[] b = new byte[n];
        RANDOM.nextBytes(b);
        return b;
    }

    private static int hashLength(String alg) {
        return Integer.parseInt(alg.substring("HKDF-SHA".length())) / 8;
    }

    private static String hmac(String alg) {
        return "Hmac" + alg.substring("HKDF-".length());
    }

    private static KDF ours(String alg) throws Exception {
        return KDF.getInstance(alg, p);
    }

    private static KDF sunJce(String alg) throws Exception {
        return KDF.getInstance(alg, "SunJCE");
    }

    private static byte[] mac(String alg, SecretKey key, Provider provider, byte[] message) throws Exception {
        Mac m = Mac.getInstance(alg, provider);
        m.init(key);
        return m.doFinal(message);
    }

    @Test
    void passesWycheproofsHkdfSha256Vectors() throws Exception {
        Path file = Path.of(TestToken.property("com.ostrel.wycheproof.dir"), "hkdf_sha256_test.json");
        Assumptions.assumeTrue(Files.isRegularFile(file), "Project Wycheproof's " + file + " is not there");
        KDF kdf = ours("HKDF-SHA256");
        int valid = 0;
        int refused = 0;
        for (Object g : Json.arr(Json.obj(Json.read(file)).get("testGroups"))) {
            for (Object t : Json.arr(Json.obj(g).get("tests"))) {
                Map<String, Object> c = Json.obj(t);
                String id = "tcId " + c.get("tcId") + " (" + c.get("comment") + ")";
                AlgorithmParameterSpec spec = HKDFParameterSpec.ofExtract().addIKM(hex((String) c.get("ikm")))
                        .addSalt(hex((String) c.get("salt")))
                        .thenExpand(hex((String) c.get("info")), ((Number) c.get("size")).intValue());
                if ("valid".equals(c.get("result"))) {
                    assertEquals(c.get("okm"), hex(kdf.deriveData(spec)), id);
                    valid++;
                } else {
                    assertThrows(InvalidAlgorithmParameterException.class, () -> kdf.deriveData(spec), id);
                    refused++;
                }
            }
        }
        System.out.println("hkdf_sha256_test.json: " + valid + " valid vectors derived, " + refused + " invalid refused");
    }

    /** One derivation, built the same way for the token and for SunJCE. */
    enum Form { EXTRACT, EXPAND, EXTRACT_THEN_EXPAND }

    record Inputs(String alg, Form form, int ikm, int salt, int info, int length) {}

    @Test
    void everyFormAndHashGivesSunJcesBytesAndKeysThatStayOnTheToken() throws Exception {
        List<Inputs> cases = new ArrayList<>();
        for (String alg : HASHES) {
            int h = hashLength(alg);
            cases.add(new Inputs(alg, Form.EXTRACT, 22, 13, 0, h));
            cases.add(new Inputs(alg, Form.EXTRACT, 80, 0, 0, h));
            cases.add(new Inputs(alg, Form.EXPAND, h, 0, 10, 42));
            cases.add(new Inputs(alg, Form.EXPAND, h + 7, 0, 0, 255 * h));
            cases.add(new Inputs(alg, Form.EXTRACT_THEN_EXPAND, 22, 13, 10, 1));
            cases.add(new Inputs(alg, Form.EXTRACT_THEN_EXPAND, 1, 200, 300, 3 * h + 5));
            cases.add(new Inputs(alg, Form.EXTRACT_THEN_EXPAND, 64, 0, 0, 32));
            cases.add(new Inputs(alg, Form.EXTRACT_THEN_EXPAND, 0, 16, 0, 32));
        }
        byte[] message = "a message to authenticate".getBytes(StandardCharsets.US_ASCII);
        for (Inputs c : cases) {
            byte[] ikm = bytes(c.ikm());
            byte[] salt = bytes(c.salt());
            byte[] info = bytes(c.info());
            AlgorithmParameterSpec spec = switch (c.form()) {
                case EXTRACT -> HKDFParameterSpec.ofExtract().addIKM(ikm).addSalt(salt).extractOnly();
                case EXPAND -> HKDFParameterSpec.expandOnly(new SecretKeySpec(ikm, "Generic"), info, c.length());
                case EXTRACT_THEN_EXPAND -> HKDFParameterSpec.ofExtract().addIKM(ikm).addSalt(salt).thenExpand(info, c.length());
            };
            byte[] expected = sunJce(c.alg()).deriveData(spec);
            assertArrayEquals(expected, ours(c.alg()).deriveData(spec), c.toString());

            // As a key: on the token, kept in, and the same key there as SunJCE's bytes are.
            SecretKey key = ours(c.alg()).deriveKey("Generic", spec);
            TokenSecretKey onToken = assertInstanceOf(TokenSecretKey.class, key, c.toString());
            assertNull(key.getEncoded(), c + ": the derived key's value stays on the token");
            assertTrue(onToken.getObject().getBoolAttributeValue(CKA_SENSITIVE), c.toString());
            assertFalse(onToken.getObject().getBoolAttributeValue(CKA_EXTRACTABLE), c.toString());
            assertTrue(onToken.getObject().getBoolAttributeValue(CKA_DERIVE), c + ": a derived secret derives further");
            assertEquals(expected.length, onToken.length(), c.toString());
            String mac = hmac(c.alg());
            assertArrayEquals(mac(mac, new SecretKeySpec(expected, mac), TestToken.jdk("SunJCE"), message),
                    mac(mac, key, p, message), c + ": a MAC with the derived key");
        }
    }

    /** A cipher key derived under a name, the key type the name makes, and a cipher to try it in. */
    record CipherKey(String name, String algorithm, int length, String transformation) {}

    private static final List<CipherKey> CIPHER_KEYS = List.of(
            new CipherKey("AES", "AES", 16, "AES/ECB/NoPadding"), new CipherKey("AES", "AES", 24, "AES/ECB/NoPadding"),
            new CipherKey("Rijndael", "AES", 32, "AES/ECB/NoPadding"), new CipherKey("DESede", "DESede", 24, "DESede/ECB/NoPadding"));

    @Test
    void aTokenChainExtractsThenExpandsIntoCipherKeysWithoutLettingAnythingOut() throws Exception {
        byte[] ikm = bytes(32);
        byte[] salt = bytes(16);
        byte[] info = "key 1".getBytes(StandardCharsets.US_ASCII);
        byte[] block = bytes(16);
        for (String alg : HASHES) {
            HKDFParameterSpec.Extract extract = HKDFParameterSpec.ofExtract().addIKM(ikm).addSalt(salt).extractOnly();
            SecretKey prk = ours(alg).deriveKey("HKDF-PRK", extract);
            byte[] sunPrk = sunJce(alg).deriveData(extract);
            for (CipherKey c : CIPHER_KEYS) {
                String what = alg + ", " + c;
                SecretKey key = ours(alg).deriveKey(c.name(), HKDFParameterSpec.expandOnly(prk, info, c.length()));
                assertEquals(c.algorithm(), key.getAlgorithm(), what);
                assertNull(key.getEncoded(), what + ": the key stays on the token");
                byte[] sunKey = sunJce(alg).deriveData(HKDFParameterSpec.expandOnly(new SecretKeySpec(sunPrk, "Generic"), info, c.length()));
                Cipher ourCipher = Cipher.getInstance(c.transformation(), p);
                ourCipher.init(Cipher.ENCRYPT_MODE, key);
                Cipher sunCipher = Cipher.getInstance(c.transformation(), "SunJCE");
                sunCipher.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(sunKey, c.algorithm()));
                assertArrayEquals(sunCipher.doFinal(block), ourCipher.doFinal(block), what);
            }

            // The token's PRK as a salt (CKF_HKDF_SALT_KEY), the IKM in software.
            byte[] ikm2 = bytes(40);
            SecretKey derived = ours(alg).deriveKey("Generic",
                    HKDFParameterSpec.ofExtract().addIKM(ikm2).addSalt(prk).thenExpand(info, 40));
            byte[] sunDerived = sunJce(alg).deriveData(
                    HKDFParameterSpec.ofExtract().addIKM(ikm2).addSalt(sunPrk).thenExpand(info, 40));
            String mac = hmac(alg);
            assertArrayEquals(mac(mac, new SecretKeySpec(sunDerived, mac), TestToken.jdk("SunJCE"), block),
                    mac(mac, derived, p, block), alg + ": the PRK as a salt");
        }
    }

    @Test
    void aKeyTheTokenGeneratedIsInputKeyingMaterialForKeysButNotForBytes() throws Exception {
        KeyGenerator generator = KeyGenerator.getInstance("HmacSHA256", p);
        SecretKey generated = generator.generateKey();
        assertNull(generated.getEncoded(), "a generated key is kept in");
        KDF kdf = ours("HKDF-SHA256");
        HKDFParameterSpec.ExtractThenExpand spec = HKDFParameterSpec.ofExtract().addIKM(generated).thenExpand(null, 32);
        assertInstanceOf(TokenSecretKey.class, kdf.deriveKey("AES", spec));
        UnsupportedOperationException e = assertThrows(UnsupportedOperationException.class, () -> kdf.deriveData(spec));
        assertTrue(e.getMessage().contains("deriveKey"), e.getMessage());
    }

    record Refusal(String what, Class<? extends Throwable> expected, Executable call) {}

    @Test
    void inputsTheDerivationCannotTakeAreRefusedAsTheKdfApiSays() throws Exception {
        SecretKey keptIn = ours("HKDF-SHA256").deriveKey("Generic", HKDFParameterSpec.ofExtract().addIKM(bytes(32)).extractOnly());
        byte[] info = bytes(4);
        List<Refusal> refusals = new ArrayList<>();
        for (String alg : HASHES) {
            int h = hashLength(alg);
            refusals.add(new Refusal(alg + ": more than 255 blocks", InvalidAlgorithmParameterException.class,
                    () -> ours(alg).deriveData(HKDFParameterSpec.ofExtract().addIKM(bytes(16)).thenExpand(info, 255 * h + 1))));
            refusals.add(new Refusal(alg + ": a PRK shorter than the hash", InvalidAlgorithmParameterException.class,
                    () -> ours(alg).deriveData(HKDFParameterSpec.expandOnly(new SecretKeySpec(bytes(h - 1), "Generic"), info, 16))));
        }
        refusals.add(new Refusal("an AES key of 20 bytes", InvalidAlgorithmParameterException.class,
                () -> ours("HKDF-SHA256").deriveKey("AES", HKDFParameterSpec.ofExtract().addIKM(bytes(16)).thenExpand(info, 20))));
        refusals.add(new Refusal("a ChaCha20 key of 16 bytes", InvalidAlgorithmParameterException.class,
                () -> ours("HKDF-SHA256").deriveKey("ChaCha20", HKDFParameterSpec.ofExtract().addIKM(bytes(16)).thenExpand(info, 16))));
        refusals.add(new Refusal("parameters of another kind", InvalidAlgorithmParameterException.class,
                () -> ours("HKDF-SHA256").deriveData(new IvParameterSpec(bytes(16)))));
        refusals.add(new Refusal("KDFParameters, which HKDF has none of", InvalidAlgorithmParameterException.class,
                () -> KDF.getInstance("HKDF-SHA256", new KDFParameters() {}, p)));
        refusals.add(new Refusal("a kept-in token key joined with bytes", InvalidAlgorithmParameterException.class,
                () -> ours("HKDF-SHA256").deriveKey("Generic",
                        HKDFParameterSpec.ofExtract().addIKM("label".getBytes(StandardCharsets.US_ASCII)).addIKM(keptIn).extractOnly())));
        refusals.add(new Refusal("bytes expanded from a kept-in PRK", UnsupportedOperationException.class,
                () -> ours("HKDF-SHA256").deriveData(HKDFParameterSpec.expandOnly(keptIn, info, 16))));
        refusals.add(new Refusal("bytes from a kept-in salt", UnsupportedOperationException.class,
                () -> ours("HKDF-SHA256").deriveData(HKDFParameterSpec.ofExtract().addIKM(bytes(16)).addSalt(keptIn).thenExpand(info, 16))));
        for (Refusal r : refusals) {
            Throwable t = assertThrows(r.expected(), r.call(), r.what());
            assertNotNull(t.getMessage(), r.what());
        }
    }

    @Test
    void delayedSelectionLeavesSoftwareInputsToSunJceAndTakesTheTokensKeys() throws Exception {
        Assumptions.assumeTrue(List.of(java.security.Security.getProviders()).indexOf(p)
                > List.of(java.security.Security.getProviders()).indexOf(TestToken.jdk("SunJCE")), "SunJCE comes first here");
        byte[] info = bytes(8);
        KDF software = KDF.getInstance("HKDF-SHA256");
        software.deriveData(HKDFParameterSpec.ofExtract().addIKM(bytes(32)).thenExpand(info, 32));
        assertEquals("SunJCE", software.getProviderName(), "SunJCE takes software inputs before the provider");

        SecretKey keptIn = ours("HKDF-SHA256").deriveKey("Generic", HKDFParameterSpec.ofExtract().addIKM(bytes(32)).extractOnly());
        KDF onToken = KDF.getInstance("HKDF-SHA256");
        SecretKey derived = onToken.deriveKey("AES", HKDFParameterSpec.expandOnly(keptIn, info, 16));
        assertEquals(p.getName(), onToken.getProviderName(), "SunJCE cannot read the token's key: the provider takes it");
        assertInstanceOf(TokenSecretKey.class, derived);
    }
}
