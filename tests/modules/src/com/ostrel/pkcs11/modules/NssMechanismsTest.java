package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.modules.Modules.hex;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_AES_CBC_ENCRYPT_DATA;
import com.ostrel.pkcs11.PKCS11MechPar_CHACHA20;
import com.ostrel.pkcs11.PKCS11MechPar_DES_CBC_ENCRYPT_DATA;
import com.ostrel.pkcs11.PKCS11MechPar_ECDH1_DERIVE;
import com.ostrel.pkcs11.PKCS11MechPar_HKDF;
import com.ostrel.pkcs11.PKCS11MechPar_KEY_DERIVATION_STRING;
import com.ostrel.pkcs11.PKCS11MechPar_PKCS5_PBKD2;
import com.ostrel.pkcs11.PKCS11MechPar_PRF_DATA_PARAM;
import com.ostrel.pkcs11.PKCS11MechPar_SALSA20_CHACHA20_POLY1305;
import com.ostrel.pkcs11.PKCS11MechPar_SP800_108_FEEDBACK_KDF;
import com.ostrel.pkcs11.PKCS11MechPar_SP800_108_KDF;
import com.ostrel.pkcs11.PKCS11MechPar_SSL3_KEY_MAT;
import com.ostrel.pkcs11.PKCS11MechPar_SSL3_MASTER_KEY_DERIVE;
import com.ostrel.pkcs11.PKCS11MechPar_TLS12_KEY_MAT;
import com.ostrel.pkcs11.PKCS11MechPar_TLS12_MASTER_KEY_DERIVE;
import com.ostrel.pkcs11.PKCS11MechPar_TLS_MAC;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.testing.ClosedAfterAll;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.ChaCha20ParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.PBEKeySpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The mechanisms of later versions of the standard on NSS's software token (its crypto services
 * slot, no login), each against known answers from its standard or the JDK's own implementation,
 * and Project Wycheproof's vectors where the token lists the mechanism.
 */
class NssMechanismsTest {
    /** curve25519's object identifier (1.3.6.1.4.1.11591.15.1), NSS's CKA_EC_PARAMS for X25519 keys. */
    static final byte[] CURVE25519 = hexBytes("06092b06010401da470f01");
    static final int[] DERIVED = {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_VALUE_LEN};

    @ClosedAfterAll
    private static NativePKCS11Session session;

    @BeforeAll
    static void openASessionOnTheCryptoServices() throws Exception {
        NativePKCS11Slot services = Modules.slots(true)[0];
        assertEquals("NSS Generic Crypto Services", services.getTokenInfo().getLabel());
        session = services.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
    }

    // -----------------------------------------------------------------------------------------
    // ChaCha20 and ChaCha20-Poly1305

    @Test
    void chaCha20Poly1305GivesRfc8439sAnswerAndPassesWycheproof() throws Exception {
        // RFC 8439, 2.8.2.
        byte[] key = hexBytes("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
        byte[] nonce = hexBytes("070000004041424344454647");
        byte[] aad = hexBytes("50515253c0c1c2c3c4c5c6c7");
        byte[] plain = ("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the"
                + " future, sunscreen would be it.").getBytes(StandardCharsets.US_ASCII);
        byte[] sealed = aeadEncrypt(key, nonce, aad, plain);
        assertEquals("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
                + "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585"
                + "808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116" + "1ae10b594f09e26a7e902ecbd0600691", hex(sealed));
        assertArrayEquals(plain, aeadDecrypt(key, nonce, aad, sealed));

        Tally tally = new Tally("chacha20_poly1305_test.json");
        for (Wycheproof.Case c : Wycheproof.cases("chacha20_poly1305_test.json")) {
            byte[] ct = concat(c.bytes("ct"), c.bytes("tag"));
            if (c.valid()) {
                byte[] got;
                try {
                    got = aeadEncrypt(c.bytes("key"), c.bytes("iv"), c.bytes("aad"), c.bytes("msg"));
                } catch (PKCS11Exception e) {
                    tally.limit(c, e);
                    continue;
                }
                assertEquals(hex(ct), hex(got), "tcId " + c.id());
                assertArrayEquals(c.bytes("msg"), aeadDecrypt(c.bytes("key"), c.bytes("iv"), c.bytes("aad"), ct),
                        "tcId " + c.id());
                tally.passed++;
            } else {
                tally.refusedOrFail(c, () -> aeadDecrypt(c.bytes("key"), c.bytes("iv"), c.bytes("aad"), ct));
            }
        }
        tally.report();
    }

    @Test
    void chaCha20KeyGenerationAndTheRawStreamMatchTheJdk() throws Exception {
        NativePKCS11Object generated = session.generateKey(CKM_CHACHA20_KEY_GEN, null,
                new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_VALUE_LEN, CKA_ENCRYPT},
                new Object[] {CKO_SECRET_KEY, CKK_CHACHA20, false, 32, true});
        assertEquals(CKK_CHACHA20, generated.getIntAttributeValue(CKA_KEY_TYPE));

        byte[] key = hexBytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        byte[] nonce = hexBytes("000000000000004a00000000");
        byte[] plain = new byte[114];
        Arrays.fill(plain, (byte) 0x5a);
        NativePKCS11Object k = secretKey(CKK_CHACHA20, key, CKA_ENCRYPT);
        byte[] out = new byte[plain.length];
        // A 32-bit block counter of 1, as the module reads it: in its own (little-endian) order.
        session.encryptInit(CKM_CHACHA20, new PKCS11MechPar_CHACHA20(new byte[] {1, 0, 0, 0}, nonce), k);
        assertEquals(plain.length, session.encrypt(plain, 0, plain.length, out, 0));
        Cipher jdk = Cipher.getInstance("ChaCha20");
        jdk.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key, "ChaCha20"), new ChaCha20ParameterSpec(nonce, 1));
        assertArrayEquals(jdk.doFinal(plain), out);
    }

    private static byte[] aeadEncrypt(byte[] key, byte[] nonce, byte[] aad, byte[] msg) throws Exception {
        NativePKCS11Object k = secretKey(CKK_CHACHA20, key, CKA_ENCRYPT);
        byte[] out = new byte[msg.length + 16];
        session.encryptInit(CKM_CHACHA20_POLY1305, new PKCS11MechPar_SALSA20_CHACHA20_POLY1305(nonce, aad), k);
        return Arrays.copyOf(out, session.encrypt(msg, 0, msg.length, out, 0));
    }

    private static byte[] aeadDecrypt(byte[] key, byte[] nonce, byte[] aad, byte[] sealed) throws Exception {
        NativePKCS11Object k = secretKey(CKK_CHACHA20, key, CKA_DECRYPT);
        byte[] out = new byte[sealed.length + 16];
        session.decryptInit(CKM_CHACHA20_POLY1305, new PKCS11MechPar_SALSA20_CHACHA20_POLY1305(nonce, aad), k);
        return Arrays.copyOf(out, session.decrypt(sealed, 0, sealed.length, out, 0));
    }

    // -----------------------------------------------------------------------------------------
    // HKDF

    @Test
    void hkdfGivesRfc5869sAnswersAndPassesWycheproof() throws Exception {
        // RFC 5869, A.1: extract and expand; then expand alone from its PRK.
        byte[] okm = hkdf(hexBytes("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), hexBytes("000102030405060708090a0b0c"),
                hexBytes("f0f1f2f3f4f5f6f7f8f9"), 42);
        assertEquals("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865", hex(okm));
        NativePKCS11Object prk = secretKey(CKK_GENERIC_SECRET,
                hexBytes("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5"), CKA_DERIVE);
        NativePKCS11Object expanded = session.deriveKey(CKM_HKDF_DERIVE, new PKCS11MechPar_HKDF(false, true, CKM_SHA256,
                CKF_HKDF_SALT_NULL, null, null, hexBytes("f0f1f2f3f4f5f6f7f8f9")), prk, DERIVED, derived(42));
        assertEquals(hex(okm), hex(value(expanded)));
        // A.3: no salt, no info.
        assertEquals("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8",
                hex(hkdf(hexBytes("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), new byte[0], new byte[0], 42)));

        Tally tally = new Tally("hkdf_sha256_test.json");
        for (Wycheproof.Case c : Wycheproof.cases("hkdf_sha256_test.json")) {
            if (c.valid()) {
                byte[] got;
                try {
                    got = hkdf(c.bytes("ikm"), c.bytes("salt"), c.bytes("info"), c.number("size"));
                } catch (PKCS11Exception e) {
                    tally.limit(c, e);
                    continue;
                }
                assertEquals(c.string("okm"), hex(got), "tcId " + c.id());
                tally.passed++;
            } else {
                tally.refusedOrFail(c, () -> hkdf(c.bytes("ikm"), c.bytes("salt"), c.bytes("info"), c.number("size")));
            }
        }
        tally.report();
    }

    private static byte[] hkdf(byte[] ikm, byte[] salt, byte[] info, int size) throws Exception {
        NativePKCS11Object base = secretKey(CKK_GENERIC_SECRET, ikm, CKA_DERIVE);
        PKCS11MechPar_HKDF parameter = new PKCS11MechPar_HKDF(true, true, CKM_SHA256,
                salt.length == 0 ? CKF_HKDF_SALT_NULL : CKF_HKDF_SALT_DATA, salt.length == 0 ? null : salt, null,
                info.length == 0 ? null : info);
        return value(session.deriveKey(CKM_HKDF_DERIVE, parameter, base, DERIVED, derived(size)));
    }

    // -----------------------------------------------------------------------------------------
    // X25519

    @Test
    void x25519GivesRfc7748sSharedSecretAndPassesWycheproof() throws Exception {
        // RFC 7748, 6.1: each side with the other's public key.
        String shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
        assertEquals(shared, hex(x25519(hexBytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"),
                hexBytes("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"))));
        assertEquals(shared, hex(x25519(hexBytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"),
                hexBytes("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"))));

        Tally tally = new Tally("x25519_test.json");
        for (Wycheproof.Case c : Wycheproof.cases("x25519_test.json")) {
            if (c.invalid()) {
                tally.refusedOrFail(c, () -> x25519(c.bytes("private"), c.bytes("public")));
                continue;
            }
            byte[] got;
            try {
                got = x25519(c.bytes("private"), c.bytes("public"));
            } catch (PKCS11Exception e) {
                if (c.valid()) tally.limit(c, e); else tally.acceptableRefused++;
                continue;
            }
            assertEquals(c.string("shared"), hex(got), "tcId " + c.id());
            if (c.valid()) tally.passed++; else tally.acceptableTaken++;
        }
        tally.report();
    }

    private static byte[] x25519(byte[] privateValue, byte[] otherPublic) throws Exception {
        NativePKCS11Object priv = session.createObject(
                new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_EC_PARAMS, CKA_VALUE, CKA_DERIVE},
                new Object[] {CKO_PRIVATE_KEY, CKK_EC, false, CURVE25519, privateValue, true});
        return value(session.deriveKey(CKM_ECDH1_DERIVE, new PKCS11MechPar_ECDH1_DERIVE(CKD_NULL, null, otherPublic),
                priv, DERIVED, derived(32)));
    }

    // -----------------------------------------------------------------------------------------
    // PBKDF2, AES-CTS

    @Test
    void pbkdf2HmacSha256GivesRfc7914sAnswerAndTheJdks() throws Exception {
        // NSS reads the earlier form of the parameter: the password length through a pointer.
        byte[] got = value(session.generateKey(CKM_PKCS5_PBKD2, new PKCS11MechPar_PKCS5_PBKD2(CKZ_SALT_SPECIFIED,
                "salt".getBytes(StandardCharsets.US_ASCII), 1, CKP_PKCS5_PBKD2_HMAC_SHA256, null,
                "passwd".getBytes(StandardCharsets.US_ASCII), true), DERIVED, derived(64)));
        assertEquals("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef"
                + "317c71b845b1e30bd509112041d3a19783", hex(got));

        byte[] salt = hexBytes("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
        byte[] mine = value(session.generateKey(CKM_PKCS5_PBKD2, new PKCS11MechPar_PKCS5_PBKD2(CKZ_SALT_SPECIFIED,
                salt, 1000, CKP_PKCS5_PBKD2_HMAC_SHA256, null, "Pässwort".getBytes(StandardCharsets.UTF_8), true),
                DERIVED, derived(32)));
        SecretKeyFactory jdk = SecretKeyFactory.getInstance("PBKDF2WithHmacSHA256");
        byte[] theirs = jdk.generateSecret(new PBEKeySpec("Pässwort".toCharArray(), salt, 1000, 256)).getEncoded();
        assertArrayEquals(theirs, mine);
    }

    @Test
    void aesCtsGivesRfc3962sAnswersInTheOrderOfCbcCs1() throws Exception {
        // RFC 3962, B: AES-128, zero IV. The RFC (and the JDK's AES/CTS) swap the last two
        // blocks always (CBC-CS3); NSS keeps them in order (CBC-CS1): the same bytes otherwise.
        byte[] key = hexBytes("636869636b656e207465726979616b69");
        String[][] vectors = {
            {"4920776f756c64206c696b652074686520", "c6353568f2bf8cb4d8a580362da7ff7f97"},
            {"4920776f756c64206c696b65207468652047656e6572616c20476175277320",
                "fc00783e0efdb2c1d445d4c8eff7ed2297687268d6ecccc0c07b25e25ecfe5"},
            {"4920776f756c64206c696b65207468652047656e6572616c2047617527732043",
                "39312523a78662d5be7fcbcc98ebf5a897687268d6ecccc0c07b25e25ecfe584"},
        };
        NativePKCS11Object k = secretKey(CKK_AES, key, CKA_ENCRYPT, CKA_DECRYPT);
        Cipher jdk = Cipher.getInstance("AES/CTS/NoPadding");
        for (String[] v : vectors) {
            byte[] plain = hexBytes(v[0]);
            byte[] out = new byte[plain.length];
            session.encryptInit(CKM_AES_CTS, new byte[16], k);
            assertEquals(plain.length, session.encrypt(plain, 0, plain.length, out, 0));
            assertEquals(hex(cs3ToCs1(hexBytes(v[1]))), hex(out), v[0]);
            jdk.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key, "AES"), new IvParameterSpec(new byte[16]));
            assertEquals(v[1], hex(jdk.doFinal(plain)));
            byte[] back = new byte[out.length];
            session.decryptInit(CKM_AES_CTS, new byte[16], k);
            assertEquals(plain.length, session.decrypt(out, 0, out.length, back, 0));
            assertArrayEquals(plain, back);
        }
    }

    /** The last full block and the part after it, in the other order. */
    private static byte[] cs3ToCs1(byte[] cs3) {
        int tail = cs3.length % 16 == 0 ? 16 : cs3.length % 16;
        int lastFull = cs3.length - tail - 16;
        byte[] out = cs3.clone();
        System.arraycopy(cs3, lastFull + 16, out, lastFull, tail);
        System.arraycopy(cs3, lastFull, out, lastFull + tail, 16);
        return out;
    }

    // -----------------------------------------------------------------------------------------
    // Derivation from data, by encryption, by hashing

    @Test
    void derivationByEncryptionGivesFips197sAnswerAndTheJdks() throws Exception {
        NativePKCS11Object aes = secretKey(CKK_AES, hexBytes("000102030405060708090a0b0c0d0e0f"), CKA_DERIVE);
        byte[] block = hexBytes("00112233445566778899aabbccddeeff");
        assertEquals("69c4e0d86a7b0430d8cdb78070b4c55a", hex(value(session.deriveKey(CKM_AES_ECB_ENCRYPT_DATA,
                new PKCS11MechPar_KEY_DERIVATION_STRING(block), aes, DERIVED, derived(16)))));

        byte[] iv = hexBytes("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        byte[] data = hexBytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
        Cipher cbc = Cipher.getInstance("AES/CBC/NoPadding");
        cbc.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(hexBytes("000102030405060708090a0b0c0d0e0f"), "AES"),
                new IvParameterSpec(iv));
        assertArrayEquals(cbc.doFinal(data), value(session.deriveKey(CKM_AES_CBC_ENCRYPT_DATA,
                new PKCS11MechPar_AES_CBC_ENCRYPT_DATA(iv, data), aes, DERIVED, derived(32))));

        byte[] desKey = hexBytes("0123456789abcdef23456789abcdef01456789abcdef0123");
        NativePKCS11Object des3 = secretKey(CKK_DES3, desKey, CKA_DERIVE);
        byte[] desIv = hexBytes("f69f2445df4f9b17");
        byte[] desData = hexBytes("00112233445566778899aabbccddeeff0011223344556677");
        Cipher ede = Cipher.getInstance("DESede/CBC/NoPadding");
        ede.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(desKey, "DESede"), new IvParameterSpec(desIv));
        assertArrayEquals(ede.doFinal(desData), value(session.deriveKey(CKM_DES3_CBC_ENCRYPT_DATA,
                new PKCS11MechPar_DES_CBC_ENCRYPT_DATA(desIv, desData), des3, DERIVED, derived(24))));
        Cipher ecb = Cipher.getInstance("DESede/ECB/NoPadding");
        ecb.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(desKey, "DESede"));
        assertArrayEquals(ecb.doFinal(desData), value(session.deriveKey(CKM_DES3_ECB_ENCRYPT_DATA,
                new PKCS11MechPar_KEY_DERIVATION_STRING(desData), des3, DERIVED, derived(24))));
    }

    @Test
    void concatenationXorExtractionAndHashingDeriveTheExpectedValues() throws Exception {
        NativePKCS11Object base = secretKey(CKK_GENERIC_SECRET, hexBytes("0102030405"), CKA_DERIVE);
        NativePKCS11Object other = secretKey(CKK_GENERIC_SECRET, hexBytes("a0a1"), CKA_DERIVE);
        byte[] data = hexBytes("f0f1f2");
        assertEquals("0102030405f0f1f2", hex(value(session.deriveKey(CKM_CONCATENATE_BASE_AND_DATA,
                new PKCS11MechPar_KEY_DERIVATION_STRING(data), base, DERIVED, derived(8)))));
        assertEquals("f0f1f20102030405", hex(value(session.deriveKey(CKM_CONCATENATE_DATA_AND_BASE,
                new PKCS11MechPar_KEY_DERIVATION_STRING(data), base, DERIVED, derived(8)))));
        assertEquals("f1f3f1", hex(value(session.deriveKey(CKM_XOR_BASE_AND_DATA,
                new PKCS11MechPar_KEY_DERIVATION_STRING(data), base, DERIVED, derived(3)))));
        assertEquals("0102030405a0a1", hex(value(session.deriveKey(CKM_CONCATENATE_BASE_AND_KEY, other, base,
                DERIVED, derived(7)))));
        // Bits 8 to 23 of the base key: its second and third bytes.
        assertEquals("0203", hex(value(session.deriveKey(CKM_EXTRACT_KEY_FROM_KEY, 8, base, DERIVED, derived(2)))));
        // The SHA-2 derivations: the digest of the base key's value.
        byte[] digest = MessageDigest.getInstance("SHA-256").digest(hexBytes("0102030405"));
        assertArrayEquals(digest, value(session.deriveKey(CKM_SHA256_KEY_DERIVATION, null, base, DERIVED,
                derived(32))));
        byte[] digest512 = MessageDigest.getInstance("SHA-512").digest(hexBytes("0102030405"));
        assertArrayEquals(Arrays.copyOf(digest512, 48), value(session.deriveKey(CKM_SHA512_KEY_DERIVATION, null,
                base, DERIVED, derived(48))));
    }

    @Test
    void sp800108DerivationsInTheirThreeModesGiveTheHmacsAnswers() throws Exception {
        byte[] ki = hexBytes("dd1d91b7d90b2bd3138533ce92b272fbf8a369316aefe242e659cc0ae238afe0");
        byte[] fixed = concat("label".getBytes(StandardCharsets.US_ASCII), hexBytes("00636f6e74657874"));
        byte[] length = hexBytes("00000200");  // L = 512 bits, 32-bit big-endian
        NativePKCS11Object base = secretKey(CKK_GENERIC_SECRET, ki, CKA_DERIVE);
        Mac hmac = Mac.getInstance("HmacSHA256");
        hmac.init(new SecretKeySpec(ki, "HmacSHA256"));
        PKCS11MechPar_PRF_DATA_PARAM dkm =
                PKCS11MechPar_PRF_DATA_PARAM.dkmLength(PKCS11MechPar_PRF_DATA_PARAM.DKM_LENGTH_SUM_OF_KEYS, false, 32);

        // Counter mode: K(i) = PRF(KI, [i]32 || fixed || [L]32).
        byte[] counter = concat(hmac.doFinal(concat(concat(hexBytes("00000001"), fixed), length)),
                hmac.doFinal(concat(concat(hexBytes("00000002"), fixed), length)));
        assertEquals(hex(counter), hex(value(session.deriveKey(CKM_SP800_108_COUNTER_KDF,
                new PKCS11MechPar_SP800_108_KDF(CKM_SHA256_HMAC, new PKCS11MechPar_PRF_DATA_PARAM[] {
                    PKCS11MechPar_PRF_DATA_PARAM.counter(false, 32), PKCS11MechPar_PRF_DATA_PARAM.byteArray(fixed),
                    dkm}), base, DERIVED, derived(64)))));

        // Feedback mode: K(i) = PRF(KI, K(i-1) || [i]32 || fixed || [L]32), K(0) = IV.
        byte[] iv = hexBytes("0102030405060708090a0b0c0d0e0f10");
        byte[] k1 = hmac.doFinal(concat(concat(concat(iv, hexBytes("00000001")), fixed), length));
        byte[] k2 = hmac.doFinal(concat(concat(concat(k1, hexBytes("00000002")), fixed), length));
        assertEquals(hex(concat(k1, k2)), hex(value(session.deriveKey(CKM_SP800_108_FEEDBACK_KDF,
                new PKCS11MechPar_SP800_108_FEEDBACK_KDF(CKM_SHA256_HMAC, new PKCS11MechPar_PRF_DATA_PARAM[] {
                    PKCS11MechPar_PRF_DATA_PARAM.iterationVariable(),
                    PKCS11MechPar_PRF_DATA_PARAM.optionalCounter(false, 32),
                    PKCS11MechPar_PRF_DATA_PARAM.byteArray(fixed), dkm}, iv), base, DERIVED, derived(64)))));

        // Double-pipeline mode: A(i) = PRF(KI, A(i-1)), A(0) = fixed || [L]; K(i) = PRF(KI, A(i) || fixed || [L]).
        byte[] message = concat(fixed, length);
        byte[] a1 = hmac.doFinal(message);
        byte[] a2 = hmac.doFinal(a1);
        byte[] pipeline = concat(hmac.doFinal(concat(a1, message)), hmac.doFinal(concat(a2, message)));
        assertEquals(hex(pipeline), hex(value(session.deriveKey(CKM_SP800_108_DOUBLE_PIPELINE_KDF,
                new PKCS11MechPar_SP800_108_KDF(CKM_SHA256_HMAC, new PKCS11MechPar_PRF_DATA_PARAM[] {
                    PKCS11MechPar_PRF_DATA_PARAM.iterationVariable(), PKCS11MechPar_PRF_DATA_PARAM.byteArray(fixed),
                    dkm}), base, DERIVED, derived(64)))));
    }

    // -----------------------------------------------------------------------------------------
    // TLS

    @Test
    void tls12DerivationsGiveThePrfsAnswersAndWriteTheirOutputBack() throws Exception {
        byte[] preMaster = new byte[48];
        for (int i = 0; i < preMaster.length; i++) preMaster[i] = (byte) (i * 7 + 1);
        preMaster[0] = 3;
        preMaster[1] = 3;
        byte[] clientRandom = filled(32, 0x11);
        byte[] serverRandom = filled(32, 0x22);
        NativePKCS11Object pms = secretKey(CKK_GENERIC_SECRET, preMaster, CKA_DERIVE);
        PKCS11MechPar_TLS12_MASTER_KEY_DERIVE master =
                new PKCS11MechPar_TLS12_MASTER_KEY_DERIVE(clientRandom, serverRandom, CKM_SHA256);
        assertEquals(-1, master.getVersion());
        NativePKCS11Object masterKey = session.deriveKey(CKM_TLS12_MASTER_KEY_DERIVE, master, pms,
                new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_DERIVE, CKA_SIGN},
                new Object[] {CKO_SECRET_KEY, CKK_GENERIC_SECRET, false, false, true, true, true});
        assertEquals(0x0303, master.getVersion(), "the version of the pre-master secret, written back");
        byte[] expectedMaster = prf(preMaster, "master secret", concat(clientRandom, serverRandom), 48);
        assertEquals(hex(expectedMaster), hex(value(masterKey)));

        // Key material for a cipher suite with 32-byte MAC keys, 16-byte keys and 4-byte IVs
        // (NSS makes the cipher keys and IVs only when the template gives their length).
        PKCS11MechPar_TLS12_KEY_MAT material =
                new PKCS11MechPar_TLS12_KEY_MAT(256, 128, 32, false, clientRandom, serverRandom, CKM_SHA256);
        session.deriveKey(CKM_TLS12_KEY_AND_MAC_DERIVE, material, masterKey, DERIVED, derived(16));
        byte[] block = prf(expectedMaster, "key expansion", concat(serverRandom, clientRandom), 2 * 32 + 2 * 16 + 2 * 4);
        assertNotEquals(0, material.getClientMacSecret());
        assertNotEquals(0, material.getServerMacSecret());
        assertEquals(hex(Arrays.copyOfRange(block, 0, 32)), hex(value(keyObject(material.getClientMacSecret()))));
        assertEquals(hex(Arrays.copyOfRange(block, 32, 64)), hex(value(keyObject(material.getServerMacSecret()))));
        assertEquals(hex(Arrays.copyOfRange(block, 64, 80)), hex(value(keyObject(material.getClientKey()))));
        assertEquals(hex(Arrays.copyOfRange(block, 80, 96)), hex(value(keyObject(material.getServerKey()))));
        assertEquals(hex(Arrays.copyOfRange(block, 96, 100)), hex(material.getClientIv()));
        assertEquals(hex(Arrays.copyOfRange(block, 100, 104)), hex(material.getServerIv()));

        // The finished message's verify data.
        byte[] handshakeHash = MessageDigest.getInstance("SHA-256").digest("handshake".getBytes(StandardCharsets.US_ASCII));
        byte[] verify = new byte[12];
        session.signInit(CKM_TLS_MAC, new PKCS11MechPar_TLS_MAC(CKM_SHA256, 12, 2), masterKey);
        assertEquals(12, session.sign(handshakeHash, 0, handshakeHash.length, verify, 0));
        assertEquals(hex(prf(expectedMaster, "client finished", handshakeHash, 12)), hex(verify));
    }

    @Test
    void ssl3AndTls10DerivationsWriteTheVersionAndTheKeyMaterialBack() throws Exception {
        byte[] clientRandom = filled(32, 0x33);
        byte[] serverRandom = filled(32, 0x44);
        int[][] pairs = {
            {CKM_SSL3_MASTER_KEY_DERIVE, CKM_SSL3_KEY_AND_MAC_DERIVE, 0x0300},
            {CKM_TLS_MASTER_KEY_DERIVE, CKM_TLS_KEY_AND_MAC_DERIVE, 0x0301},
        };
        for (int[] pair : pairs) {
            byte[] preMaster = filled(48, 0x5c);
            preMaster[0] = (byte) (pair[2] >> 8);
            preMaster[1] = (byte) pair[2];
            NativePKCS11Object pms = secretKey(CKK_GENERIC_SECRET, preMaster, CKA_DERIVE);
            PKCS11MechPar_SSL3_MASTER_KEY_DERIVE master = new PKCS11MechPar_SSL3_MASTER_KEY_DERIVE(clientRandom, serverRandom);
            NativePKCS11Object masterKey = session.deriveKey(pair[0], master, pms,
                    new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_DERIVE},
                    new Object[] {CKO_SECRET_KEY, CKK_GENERIC_SECRET, false, true});
            assertEquals(pair[2], master.getVersion(), Integer.toHexString(pair[0]));
            if (pair[0] == CKM_TLS_MASTER_KEY_DERIVE) {
                assertEquals(hex(tls10Prf(preMaster, "master secret", concat(clientRandom, serverRandom), 48)),
                        hex(value(masterKey)));
            }
            PKCS11MechPar_SSL3_KEY_MAT material = new PKCS11MechPar_SSL3_KEY_MAT(160, 128, 128, false, clientRandom,
                    serverRandom);
            session.deriveKey(pair[1], material, masterKey, DERIVED, derived(16));
            int[] handles = {material.getClientMacSecret(), material.getServerMacSecret(), material.getClientKey(),
                material.getServerKey()};
            assertEquals(4, Arrays.stream(handles).filter(h -> h != 0).distinct().count(), material.toString());
            assertEquals(16, value(keyObject(material.getClientKey())).length);
            assertEquals(16, material.getClientIv().length);
            assertEquals(16, material.getServerIv().length);
            assertTrue(!Arrays.equals(material.getClientIv(), material.getServerIv()), material.toString());
        }
    }

    /** The TLS 1.2 PRF with SHA-256 (RFC 5246, 5). */
    private static byte[] prf(byte[] secret, String label, byte[] seed, int length) throws Exception {
        return pHash("HmacSHA256", secret, concat(label.getBytes(StandardCharsets.US_ASCII), seed), length);
    }

    /** The TLS 1.0 PRF: P_MD5 on the secret's first half XOR P_SHA1 on its second (RFC 2246, 5). */
    private static byte[] tls10Prf(byte[] secret, String label, byte[] seed, int length) throws Exception {
        int half = (secret.length + 1) / 2;
        byte[] labelSeed = concat(label.getBytes(StandardCharsets.US_ASCII), seed);
        byte[] md5 = pHash("HmacMD5", Arrays.copyOfRange(secret, 0, half), labelSeed, length);
        byte[] sha1 = pHash("HmacSHA1", Arrays.copyOfRange(secret, secret.length - half, secret.length), labelSeed, length);
        for (int i = 0; i < length; i++) md5[i] ^= sha1[i];
        return md5;
    }

    private static byte[] pHash(String algorithm, byte[] secret, byte[] seed, int length) throws Exception {
        Mac mac = Mac.getInstance(algorithm);
        mac.init(new SecretKeySpec(secret, algorithm));
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] a = seed;
        while (out.size() < length) {
            a = mac.doFinal(a);
            mac.update(a);
            out.write(mac.doFinal(seed));
        }
        return Arrays.copyOf(out.toByteArray(), length);
    }

    // -----------------------------------------------------------------------------------------
    // Helpers

    /** What a Wycheproof file gave: passes, refusals of invalid cases, and the token's limits. */
    private static final class Tally {
        final String file;
        int passed;
        int invalidRefused;
        int acceptableTaken;
        int acceptableRefused;
        final List<String> limits = new ArrayList<>();

        Tally(String file) { this.file = file; }

        void limit(Wycheproof.Case c, PKCS11Exception e) {
            limits.add(c.id() + " (" + e.getMessage() + ")");
        }

        interface Call {
            Object run() throws Exception;
        }

        /** An invalid case must be refused: never a result reported as success. */
        void refusedOrFail(Wycheproof.Case c, Call call) {
            try {
                call.run();
            } catch (PKCS11Exception e) {
                invalidRefused++;
                return;
            } catch (Exception e) {
                throw new AssertionError("tcId " + c.id() + ": " + e, e);
            }
            fail(file + " tcId " + c.id() + " (" + c.string("comment") + "): an invalid case was accepted");
        }

        /** Prints the tally; every valid case passed but for the token's limits, of which there are few. */
        void report() {
            System.out.println(file + ": " + passed + " valid passed, " + invalidRefused + " invalid refused, "
                    + acceptableTaken + " acceptable taken, " + acceptableRefused + " acceptable refused, "
                    + limits.size() + " outside the token's limits " + limits);
            assertTrue(passed > 0 && limits.size() * 20 <= passed, file + ": " + limits.size() + " limits");
        }
    }

    private static NativePKCS11Object keyObject(int handle) {
        return new NativePKCS11Object(session, handle);
    }

    private static NativePKCS11Object secretKey(int keyType, byte[] value, int... uses) throws Exception {
        int[] types = Arrays.copyOf(new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_VALUE}, 4 + uses.length);
        Object[] values = Arrays.copyOf(new Object[] {CKO_SECRET_KEY, keyType, false, value}, 4 + uses.length);
        for (int i = 0; i < uses.length; i++) {
            types[4 + i] = uses[i];
            values[4 + i] = true;
        }
        NativePKCS11Object key = session.createObject(types, values);
        assertNotNull(key);
        return key;
    }

    /** The template values of an extractable generic secret of this many bytes. */
    private static Object[] derived(int length) {
        return new Object[] {CKO_SECRET_KEY, CKK_GENERIC_SECRET, false, false, true, length};
    }

    private static byte[] value(NativePKCS11Object key) throws Exception {
        return (byte[]) key.getAttributeValue(CKA_VALUE);
    }

    static byte[] hexBytes(String hex) {
        return HexFormat.of().parseHex(hex);
    }

    private static byte[] filled(int length, int value) {
        byte[] b = new byte[length];
        Arrays.fill(b, (byte) value);
        return b;
    }

    private static byte[] concat(byte[] a, byte[] b) {
        byte[] out = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, out, a.length, b.length);
        return out;
    }
}
