package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.provider.TokenKey;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.security.InvalidKeyException;
import java.security.InvalidParameterException;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.interfaces.ECPublicKey;
import java.security.interfaces.EdECPublicKey;
import java.security.interfaces.RSAPublicKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.MGF1ParameterSpec;
import java.security.spec.NamedParameterSpec;
import java.security.spec.PSSParameterSpec;
import java.security.spec.XECPrivateKeySpec;
import java.security.spec.XECPublicKeySpec;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import javax.crypto.Cipher;
import javax.crypto.KeyAgreement;
import javax.crypto.KeyGenerator;
import javax.crypto.Mac;
import javax.crypto.SecretKey;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.OAEPParameterSpec;
import javax.crypto.spec.PSource;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Each service against the JDK's own providers (SUN, SunJCE, SunEC, SunRsaSign): the same
 * answers for the same keys and inputs, inputs fed in one part and in many, the token's
 * signatures verified by the JDK and the JDK's by the token.
 */
class JdkComparisonTest {
    private static Provider p;
    private static final Random RANDOM = new Random(20261225);

    @BeforeAll
    static void provider() throws Exception {
        p = TestToken.provider();
    }

    private static byte[] bytes(int n) {
        byte[] b = new byte[n];
        RANDOM.nextBytes(b);
        return b;
    }

    /** The input in uneven parts, as a streaming caller gives it. */
    private static List<byte[]> parts(byte[] in) {
        List<byte[]> out = new java.util.ArrayList<>();
        int[] sizes = {1, 15, 17, 0, 33, 4096, 5};
        int off = 0;
        for (int i = 0; off < in.length; i++) {
            int n = Math.min(sizes[i % sizes.length], in.length - off);
            out.add(Arrays.copyOfRange(in, off, off + n));
            off += n;
        }
        return out;
    }

    @Test
    void digestsMatchTheJdkInOnePartAndInMany() throws Exception {
        for (String alg : new String[] {"SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512"}) {
            for (int len : new int[] {0, 1, 64, 1000, 40_000}) {
                byte[] in = bytes(len);
                byte[] expected = MessageDigest.getInstance(alg, "SUN").digest(in);
                assertArrayEquals(expected, MessageDigest.getInstance(alg, p).digest(in), alg + " of " + len);
                MessageDigest md = MessageDigest.getInstance(alg, p);
                for (byte[] part : parts(in)) md.update(part);
                assertArrayEquals(expected, md.digest(), alg + " of " + len + " in parts");
                // After digest() the engine starts over.
                assertArrayEquals(MessageDigest.getInstance(alg, "SUN").digest(new byte[3]), md.digest(new byte[3]));
            }
        }
    }

    @Test
    void macsMatchTheJdk() throws Exception {
        record MacCase(String algorithm, int keyLength) {}
        MacCase[] macs = {new MacCase("HmacSHA1", 20), new MacCase("HmacSHA224", 28), new MacCase("HmacSHA256", 32),
            new MacCase("HmacSHA384", 48), new MacCase("HmacSHA512", 64)};
        for (MacCase m : macs) {
            SecretKeySpec key = new SecretKeySpec(bytes(m.keyLength()), m.algorithm());
            for (int len : new int[] {0, 64, 20_000}) {
                byte[] in = bytes(len);
                Mac jdk = Mac.getInstance(m.algorithm(), "SunJCE");
                jdk.init(key);
                byte[] expected = jdk.doFinal(in);
                Mac ours = Mac.getInstance(m.algorithm(), p);
                ours.init(key);
                for (byte[] part : parts(in)) ours.update(part);
                assertArrayEquals(expected, ours.doFinal(), m.algorithm() + " of " + len);
            }
        }
        // Keys shorter than the token's minimum give the JDK's MAC too (padded as HMAC pads them).
        for (String alg : new String[] {"HmacSHA1", "HmacSHA256", "HmacSHA512"}) {
            for (int keyLen : new int[] {1, 5, 19}) {
                SecretKeySpec key = new SecretKeySpec(bytes(keyLen), alg);
                Mac jdk = Mac.getInstance(alg, "SunJCE");
                jdk.init(key);
                Mac ours = Mac.getInstance(alg, p);
                ours.init(key);
                assertArrayEquals(jdk.doFinal(new byte[9]), ours.doFinal(new byte[9]), alg + " with a " + keyLen + "-byte key");
            }
        }
        // AES-CMAC: RFC 4493's example 2.
        Mac cmac = Mac.getInstance("AESCMAC", p);
        cmac.init(new SecretKeySpec(TestToken.hex("2b7e151628aed2a6abf7158809cf4f3c"), "AES"));
        assertArrayEquals(TestToken.hex("070a16b46b4d4144f79bdd9dd04a287c"), cmac.doFinal(TestToken.hex("6bc1bee22e409f96e93d7e117393172a")));
    }

    /** A block cipher transformation, its key and IV lengths (0: no IV), and how much to encrypt. */
    record BlockCase(String transformation, int keyLength, int ivLength, int plainLength) {}

    private static final BlockCase[] CIPHERS = {
        new BlockCase("AES/ECB/NoPadding", 16, 0, 64),
        new BlockCase("AES/ECB/PKCS5Padding", 16, 0, 37),
        new BlockCase("AES/CBC/NoPadding", 32, 16, 4096),
        new BlockCase("AES/CBC/PKCS5Padding", 24, 16, 100),
        new BlockCase("AES/CBC/PKCS5Padding", 16, 16, 0),
        new BlockCase("AES/CTR/NoPadding", 16, 16, 1001),
        new BlockCase("DESede/CBC/PKCS5Padding", 24, 8, 77),
        new BlockCase("DESede/CBC/NoPadding", 24, 8, 64),
    };

    @Test
    void blockCiphersMatchSunJceInOnePartAndInMany() throws Exception {
        for (BlockCase c : CIPHERS) {
            String t = c.transformation();
            String keyAlg = t.substring(0, t.indexOf('/'));
            SecretKeySpec key = new SecretKeySpec(bytes(c.keyLength()), keyAlg);
            AlgorithmParameterSpec iv = c.ivLength() == 0 ? null : new IvParameterSpec(bytes(c.ivLength()));
            byte[] plain = bytes(c.plainLength());
            Cipher jdk = Cipher.getInstance(t, "SunJCE");
            jdk.init(Cipher.ENCRYPT_MODE, key, iv);
            byte[] expected = jdk.doFinal(plain);
            Cipher ours = Cipher.getInstance(t, p);
            ours.init(Cipher.ENCRYPT_MODE, key, iv);
            assertArrayEquals(expected, ours.doFinal(plain), t + " in one part");
            assertArrayEquals(expected, streamed(ours, plain), t + " in parts");
            ours.init(Cipher.DECRYPT_MODE, key, iv);
            assertArrayEquals(plain, ours.doFinal(expected), t + " decrypted");
            assertArrayEquals(plain, streamed(ours, expected), t + " decrypted in parts");
        }
    }

    /** update in uneven parts, then doFinal, the outputs joined. */
    static byte[] streamed(Cipher c, byte[] in) throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] part : parts(in)) {
            byte[] o = c.update(part);
            if (o != null) out.write(o);
        }
        out.write(c.doFinal());
        return out.toByteArray();
    }

    @Test
    void gcmMatchesSunJceWithAadAndRefusesATamperedTag() throws Exception {
        SecretKeySpec key = new SecretKeySpec(bytes(32), "AES");
        for (int len : new int[] {0, 64, 1 << 20}) {
            GCMParameterSpec spec = new GCMParameterSpec(128, bytes(12));
            byte[] aad = bytes(20);
            byte[] plain = bytes(len);
            Cipher jdk = Cipher.getInstance("AES/GCM/NoPadding", "SunJCE");
            jdk.init(Cipher.ENCRYPT_MODE, key, spec);
            jdk.updateAAD(aad);
            byte[] expected = jdk.doFinal(plain);
            Cipher ours = Cipher.getInstance("AES/GCM/NoPadding", p);
            ours.init(Cipher.ENCRYPT_MODE, key, spec);
            ours.updateAAD(aad, 0, 7);
            ours.updateAAD(aad, 7, 13);
            assertArrayEquals(expected, streamed(ours, plain), "GCM of " + len);
            // The same key and IV again is refused, as the JDK refuses it.
            assertThrows(java.security.InvalidAlgorithmParameterException.class, () -> ours.init(Cipher.ENCRYPT_MODE, key, spec));
            ours.init(Cipher.DECRYPT_MODE, key, spec);
            ours.updateAAD(aad);
            assertArrayEquals(plain, ours.doFinal(expected));
            expected[expected.length - 1] ^= 1;
            ours.init(Cipher.DECRYPT_MODE, key, spec);
            ours.updateAAD(aad);
            byte[] tampered = expected;
            assertThrows(javax.crypto.AEADBadTagException.class, () -> ours.doFinal(tampered));
        }
    }

    /**
     * HKDF's KDF services, from the jar's part for JDK 25: on a JDK before 25 the jar loads and
     * offers none (the part is not read), from 25 on it offers them where the token lists
     * CKM_HKDF_DERIVE for derivation. The derivations themselves are tested on JDK 25 (HkdfTest).
     */
    @Test
    void kdfIsOfferedFromJdk25WhereTheTokenListsHkdf() throws Exception {
        int ckfDerive = 0x80000;
        boolean listed = TestToken.token().supports(com.ostrel.pkcs11.PKCS11Constants.CKM_HKDF_DERIVE, ckfDerive);
        if ("nss".equals(System.getProperty("com.ostrel.provider.mode"))) assertTrue(listed, "NSS lists CKM_HKDF_DERIVE");
        boolean expected = listed && Runtime.version().feature() >= 25;
        for (String alg : new String[] {"HKDF-SHA256", "HKDF-SHA384", "HKDF-SHA512"}) {
            assertEquals(expected, p.getService("KDF", alg) != null, alg + " on JDK " + Runtime.version().feature());
        }
    }

    /**
     * ChaCha20-Poly1305 on NSS's software token (SoftHSM2 does not list the mechanism): SunJCE's
     * answers, in one part and in many, decryption both ways, a bad tag refused with the
     * caller's output untouched, and the JDK's rules on nonces.
     */
    @Test
    void chaCha20Poly1305MatchesSunJceOnNss() throws Exception {
        Assumptions.assumeTrue("nss".equals(System.getProperty("com.ostrel.provider.mode")),
                "NSS only: the other tokens do not list CKM_CHACHA20_POLY1305");
        assertNotNull(p.getService("Cipher", "ChaCha20-Poly1305"), "NSS lists the mechanism: the provider offers the cipher");
        String alg = "ChaCha20-Poly1305";
        // RFC 8439, 2.8.2, through the OID alias.
        SecretKeySpec rfcKey = new SecretKeySpec(TestToken.hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"), "ChaCha20");
        IvParameterSpec rfcNonce = new IvParameterSpec(TestToken.hex("070000004041424344454647"));
        byte[] rfcAad = TestToken.hex("50515253c0c1c2c3c4c5c6c7");
        byte[] sunscreen = ("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the"
                + " future, sunscreen would be it.").getBytes(java.nio.charset.StandardCharsets.US_ASCII);
        Cipher rfc = Cipher.getInstance("1.2.840.113549.1.9.16.3.18", p);
        rfc.init(Cipher.ENCRYPT_MODE, rfcKey, rfcNonce);
        rfc.updateAAD(rfcAad);
        byte[] sealed = rfc.doFinal(sunscreen);
        assertEquals("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
                + "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585"
                + "808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116" + "1ae10b594f09e26a7e902ecbd0600691", TestToken.hex(sealed));
        Cipher jdk = Cipher.getInstance(alg, "SunJCE");
        jdk.init(Cipher.ENCRYPT_MODE, rfcKey, rfcNonce);
        jdk.updateAAD(rfcAad);
        assertArrayEquals(jdk.doFinal(sunscreen), sealed);

        for (int len : new int[] {0, 1, 64, 5000, 1 << 20}) {
            SecretKeySpec key = new SecretKeySpec(bytes(32), "ChaCha20");
            byte[] aad = bytes(len % 3 == 0 ? 0 : 21);
            byte[] plain = bytes(len);
            // Ours draws the nonce; SunJCE, given it, gives the same bytes and opens ours.
            Cipher ours = Cipher.getInstance(alg, p);
            ours.init(Cipher.ENCRYPT_MODE, key);
            assertEquals(12, ours.getIV().length);
            IvParameterSpec nonce = ours.getParameters().getParameterSpec(IvParameterSpec.class);
            assertArrayEquals(ours.getIV(), nonce.getIV());
            ours.updateAAD(aad, 0, aad.length / 3);
            ours.updateAAD(aad, aad.length / 3, aad.length - aad.length / 3);
            assertEquals(len + 16, ours.getOutputSize(len));
            byte[] ct = streamed(ours, plain);
            assertThrows(IllegalStateException.class, () -> ours.update(new byte[1]), "encryption needs a new nonce after doFinal");
            jdk = Cipher.getInstance(alg, "SunJCE");
            jdk.init(Cipher.ENCRYPT_MODE, key, nonce);
            jdk.updateAAD(aad);
            assertArrayEquals(jdk.doFinal(plain), ct, alg + " of " + len);
            // A fresh one: SunJCE of Java 17 refuses to decrypt under the nonce it last encrypted with.
            jdk = Cipher.getInstance(alg, "SunJCE");
            jdk.init(Cipher.DECRYPT_MODE, key, ours.getParameters());
            jdk.updateAAD(aad);
            assertArrayEquals(plain, jdk.doFinal(ct), "SunJCE opens ours, " + len);
            // SunJCE's, under another nonce, opened by ours in parts.
            IvParameterSpec other = new IvParameterSpec(bytes(12));
            jdk.init(Cipher.ENCRYPT_MODE, key, other);
            jdk.updateAAD(aad);
            byte[] theirs = jdk.doFinal(plain);
            ours.init(Cipher.DECRYPT_MODE, key, other);
            ours.updateAAD(aad);
            assertEquals(len, ours.getOutputSize(theirs.length));
            assertArrayEquals(plain, streamed(ours, theirs), "ours opens SunJCE's, " + len);
            // A flipped tag bit: refused, nothing written to the caller's output, and the same
            // cipher opens the genuine text afterwards.
            byte[] bad = theirs.clone();
            bad[bad.length - 1 - len % 16] ^= 0x10;
            byte[] out = new byte[len + 16];
            Arrays.fill(out, (byte) 0x5c);
            ours.init(Cipher.DECRYPT_MODE, key, other);
            ours.updateAAD(aad);
            assertThrows(javax.crypto.AEADBadTagException.class, () -> ours.doFinal(bad, 0, bad.length, out, 0));
            byte[] untouched = new byte[len + 16];
            Arrays.fill(untouched, (byte) 0x5c);
            assertArrayEquals(untouched, out, "the caller's output is untouched");
            ours.updateAAD(aad);
            assertEquals(len, ours.doFinal(theirs, 0, theirs.length, out, 0));
            assertArrayEquals(plain, Arrays.copyOf(out, len));
        }

        // The nonce of the last encryption is refused with the same key, as SunJCE refuses it,
        // also from another object with the same value; decryption may use it.
        SecretKeySpec key = new SecretKeySpec(bytes(32), "ChaCha20");
        IvParameterSpec nonce = new IvParameterSpec(bytes(12));
        Cipher c = Cipher.getInstance(alg, p);
        c.init(Cipher.ENCRYPT_MODE, key, nonce);
        byte[] ct = c.doFinal(new byte[7]);
        for (Cipher cipher : new Cipher[] {c, Cipher.getInstance(alg, "SunJCE")}) {
            if (cipher != c) cipher.init(Cipher.ENCRYPT_MODE, key, nonce);
            assertThrows(java.security.InvalidKeyException.class, () -> cipher.init(Cipher.ENCRYPT_MODE, key, nonce),
                    cipher.getProvider().getName());
            assertThrows(java.security.InvalidKeyException.class,
                    () -> cipher.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key.getEncoded(), "ChaCha20"), nonce),
                    cipher.getProvider().getName());
        }
        c.init(Cipher.DECRYPT_MODE, key, nonce);
        assertArrayEquals(new byte[7], c.doFinal(ct));
        c.init(Cipher.ENCRYPT_MODE, key, new IvParameterSpec(bytes(12)));
        c.init(Cipher.ENCRYPT_MODE, key, nonce);
        // What SunJCE refuses, refused too (no parameters for decryption as Cipher.init documents it:
        // InvalidAlgorithmParameterException, where SunJCE throws InvalidKeyException).
        record Refused(int mode, SecretKeySpec key, AlgorithmParameterSpec spec, Class<? extends Exception> expected) {}
        Refused[] refused = {
            new Refused(Cipher.DECRYPT_MODE, key, null, java.security.InvalidAlgorithmParameterException.class),
            new Refused(Cipher.ENCRYPT_MODE, key, new IvParameterSpec(bytes(8)), java.security.InvalidAlgorithmParameterException.class),
            new Refused(Cipher.DECRYPT_MODE, key, new IvParameterSpec(bytes(16)), java.security.InvalidAlgorithmParameterException.class),
            new Refused(Cipher.ENCRYPT_MODE, key, new GCMParameterSpec(128, bytes(12)), java.security.InvalidAlgorithmParameterException.class),
            new Refused(Cipher.ENCRYPT_MODE, new SecretKeySpec(bytes(16), "ChaCha20"), new IvParameterSpec(bytes(12)),
                java.security.InvalidKeyException.class),
        };
        for (Refused r : refused) {
            assertThrows(r.expected(), () -> c.init(r.mode(), r.key(), r.spec()), r.toString());
        }
        assertThrows(java.security.InvalidKeyException.class, () -> c.init(Cipher.DECRYPT_MODE, key));

        // Keys on the token: one generated there, and a value made a token key.
        SecretKey generated = KeyGenerator.getInstance("ChaCha20", p).generateKey();
        assertEquals("ChaCha20", generated.getAlgorithm());
        SecretKey imported = SecretKeyFactory.getInstance("ChaCha20", p).generateSecret(key);
        assertInstanceOf(TokenKey.class, imported);
        for (SecretKey k : new SecretKey[] {generated, imported}) {
            c.init(Cipher.ENCRYPT_MODE, k);
            c.updateAAD(new byte[3]);
            byte[] sealedHere = c.doFinal(sunscreen);
            c.init(Cipher.DECRYPT_MODE, k, c.getParameters());
            c.updateAAD(new byte[3]);
            assertArrayEquals(sunscreen, c.doFinal(sealedHere));
            if (k == imported) {
                jdk = Cipher.getInstance(alg, "SunJCE");
                jdk.init(Cipher.DECRYPT_MODE, key, c.getParameters());
                jdk.updateAAD(new byte[3]);
                assertArrayEquals(sunscreen, jdk.doFinal(sealedHere));
            }
        }
    }

    @Test
    void keyWrapMatchesSunJceAndWrapsKeys() throws Exception {
        SecretKeySpec kek = new SecretKeySpec(bytes(16), "AES");
        for (String t : new String[] {"AESWrap", "AESWrapPad"}) {
            for (int len : t.equals("AESWrap") ? new int[] {16, 24, 32, 64} : new int[] {1, 7, 8, 9, 20, 32, 33}) {
                byte[] plain = bytes(len);
                Cipher jdk = Cipher.getInstance(t, "SunJCE");
                jdk.init(Cipher.ENCRYPT_MODE, kek);
                byte[] expected = jdk.doFinal(plain);
                Cipher ours = Cipher.getInstance(t, p);
                ours.init(Cipher.ENCRYPT_MODE, kek);
                assertArrayEquals(expected, ours.doFinal(plain), t + " of " + len);
                ours.init(Cipher.DECRYPT_MODE, kek);
                assertArrayEquals(plain, ours.doFinal(expected), t + " unwrapped, " + len);
            }
            SecretKeySpec toWrap = new SecretKeySpec(bytes(24), "AES");
            Cipher ours = Cipher.getInstance(t, p);
            ours.init(Cipher.WRAP_MODE, kek);
            byte[] wrapped = ours.wrap(toWrap);
            Cipher jdk = Cipher.getInstance(t, "SunJCE");
            jdk.init(Cipher.UNWRAP_MODE, kek);
            assertEquals(toWrap, jdk.unwrap(wrapped, "AES", Cipher.SECRET_KEY));
        }
    }

    @Test
    void rsaCiphersMatchSunJceBothWays() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("RSA", "SunRsaSign");
        g.initialize(2048);
        KeyPair kp = g.generateKeyPair();
        byte[] plain = bytes(40);
        record RsaCase(String transformation, AlgorithmParameterSpec spec) {}
        RsaCase[] cases = {
            new RsaCase("RSA/ECB/PKCS1Padding", null),
            new RsaCase("RSA/ECB/OAEPPadding", null),
            new RsaCase("RSA/ECB/OAEPWithSHA-256AndMGF1Padding", null),
            new RsaCase("RSA/ECB/OAEPPadding", new OAEPParameterSpec("SHA-256", "MGF1", MGF1ParameterSpec.SHA256, new PSource.PSpecified(bytes(9)))),
            new RsaCase("RSA/ECB/OAEPPadding", new OAEPParameterSpec("SHA-512", "MGF1", MGF1ParameterSpec.SHA1, PSource.PSpecified.DEFAULT)),
        };
        for (RsaCase c : cases) {
            String t = c.transformation();
            AlgorithmParameterSpec spec = c.spec();
            Cipher ours = Cipher.getInstance(t, p);
            Cipher jdk = Cipher.getInstance(t, "SunJCE");
            ours.init(Cipher.ENCRYPT_MODE, kp.getPublic(), spec);
            jdk.init(Cipher.DECRYPT_MODE, kp.getPrivate(), spec);
            assertArrayEquals(plain, jdk.doFinal(ours.doFinal(plain)), t + " token-encrypted");
            jdk.init(Cipher.ENCRYPT_MODE, kp.getPublic(), spec);
            ours.init(Cipher.DECRYPT_MODE, kp.getPrivate(), spec);
            assertArrayEquals(plain, ours.doFinal(jdk.doFinal(plain)), t + " token-decrypted");
        }
        // Raw RSA: deterministic, so the same bytes.
        byte[] block = bytes(256);
        block[0] = 0;
        Cipher ours = Cipher.getInstance("RSA/ECB/NoPadding", p);
        Cipher jdk = Cipher.getInstance("RSA/ECB/NoPadding", "SunJCE");
        ours.init(Cipher.ENCRYPT_MODE, kp.getPublic());
        jdk.init(Cipher.ENCRYPT_MODE, kp.getPublic());
        byte[] ct = jdk.doFinal(block);
        assertArrayEquals(ct, ours.doFinal(block));
        ours.init(Cipher.DECRYPT_MODE, kp.getPrivate());
        assertArrayEquals(block, ours.doFinal(ct));
        // A corrupted OAEP block is refused as bad padding, not answered.
        Cipher oaep = Cipher.getInstance("RSA/ECB/OAEPWithSHA-256AndMGF1Padding", p);
        jdk = Cipher.getInstance("RSA/ECB/OAEPWithSHA-256AndMGF1Padding", "SunJCE");
        jdk.init(Cipher.ENCRYPT_MODE, kp.getPublic());
        byte[] bad = jdk.doFinal(plain);
        bad[100] ^= 1;
        oaep.init(Cipher.DECRYPT_MODE, kp.getPrivate());
        assertThrows(javax.crypto.BadPaddingException.class, () -> oaep.doFinal(bad));
    }

    /** Signs with a token key and a software key on both sides; each verifies the other's. */
    private static void crossSign(String alg, AlgorithmParameterSpec spec, KeyPair token, KeyPair software, String jdkProvider)
            throws Exception {
        byte[] msg = bytes(300);
        for (KeyPair kp : new KeyPair[] {token, software}) {
            Signature ours = Signature.getInstance(alg, p);
            Signature jdk = Signature.getInstance(alg, jdkProvider);
            if (spec != null) {
                ours.setParameter(spec);
                jdk.setParameter(spec);
            }
            ours.initSign(kp.getPrivate());
            for (byte[] part : parts(msg)) ours.update(part);
            byte[] sig = ours.sign();
            jdk.initVerify(kp.getPublic());
            jdk.update(msg);
            assertTrue(jdk.verify(sig), alg + ": the JDK verifies the token's signature");
            if (kp == software) {
                jdk.initSign(kp.getPrivate());
                jdk.update(msg);
                byte[] jdkSig = jdk.sign();
                ours.initVerify(kp.getPublic());
                ours.update(msg);
                assertTrue(ours.verify(jdkSig), alg + ": the token verifies the JDK's signature");
                ours.initVerify(kp.getPublic());
                ours.update(msg);
                ours.update(new byte[1]);
                assertFalse(ours.verify(jdkSig), alg + ": another message does not verify");
                if (alg.startsWith("Ed") || alg.endsWith("withRSA")) {
                    assertArrayEquals(jdkSig, sig, alg + ": deterministic signatures are the same");
                }
            }
        }
    }

    private static KeyPair pair(String alg, AlgorithmParameterSpec spec, Provider provider) throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance(alg, provider);
        if (spec != null) g.initialize(spec);
        else if (alg.equals("RSA")) g.initialize(2048);
        return g.generateKeyPair();
    }

    @Test
    void rsaSignaturesCrossVerifyWithSunRsaSign() throws Exception {
        KeyPair token = pair("RSA", null, p);
        assertInstanceOf(RSAPublicKey.class, token.getPublic());
        assertInstanceOf(TokenKey.class, token.getPrivate());
        KeyPair software = pair("RSA", null, TestToken.jdk("SunRsaSign"));
        for (String alg : new String[] {"SHA1withRSA", "SHA224withRSA", "SHA256withRSA", "SHA384withRSA", "SHA512withRSA"}) {
            crossSign(alg, null, token, software, "SunRsaSign");
        }
        crossSign("RSASSA-PSS", new PSSParameterSpec("SHA-256", "MGF1", MGF1ParameterSpec.SHA256, 32, 1), token, software, "SunRsaSign");
        crossSign("RSASSA-PSS", new PSSParameterSpec("SHA-384", "MGF1", MGF1ParameterSpec.SHA384, 0, 1), token, software, "SunRsaSign");
        // SHA256withRSA/PSS is RSASSA-PSS with SHA-256 throughout and a 32-byte salt.
        Signature ours = Signature.getInstance("SHA256withRSA/PSS", p);
        ours.initSign(token.getPrivate());
        ours.update(new byte[5]);
        Signature jdk = Signature.getInstance("RSASSA-PSS", "SunRsaSign");
        jdk.setParameter(new PSSParameterSpec("SHA-256", "MGF1", MGF1ParameterSpec.SHA256, 32, 1));
        jdk.initVerify(token.getPublic());
        jdk.update(new byte[5]);
        assertTrue(jdk.verify(ours.sign()));
        // NONEwithRSA signs a DigestInfo given whole.
        MessageDigest sha = MessageDigest.getInstance("SHA-256");
        byte[] info = concat(TestToken.hex("3031300d060960864801650304020105000420"), sha.digest(new byte[7]));
        ours = Signature.getInstance("NONEwithRSA", p);
        ours.initSign(software.getPrivate());
        ours.update(info);
        jdk = Signature.getInstance("SHA256withRSA", "SunRsaSign");
        jdk.initSign(software.getPrivate());
        jdk.update(new byte[7]);
        assertArrayEquals(jdk.sign(), ours.sign());
    }

    private static byte[] concat(byte[] a, byte[] b) {
        byte[] o = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, o, a.length, b.length);
        return o;
    }

    @Test
    void ecdsaSignaturesCrossVerifyWithSunEcOnEveryCurve() throws Exception {
        for (String curve : new String[] {"secp256r1", "secp384r1", "secp521r1"}) {
            KeyPair token = pair("EC", new ECGenParameterSpec(curve), p);
            assertInstanceOf(ECPublicKey.class, token.getPublic());
            KeyPair software = pair("EC", new ECGenParameterSpec(curve), TestToken.jdk("SunEC"));
            for (String alg : new String[] {"SHA1withECDSA", "SHA256withECDSA", "SHA384withECDSA", "SHA512withECDSA",
                    "SHA256withECDSAinP1363Format", "SHA512withECDSAinP1363Format"}) {
                crossSign(alg, null, token, software, "SunEC");
            }
        }
        // On P-521 a DER signature whose r or s is two bytes or more shorter than the order must
        // still verify (a conversion sized from the integers gets this wrong): sign until one is.
        KeyPair software = pair("EC", new ECGenParameterSpec("secp521r1"), TestToken.jdk("SunEC"));
        Signature jdk = Signature.getInstance("SHA256withECDSA", "SunEC");
        jdk.initSign(software.getPrivate());
        byte[] der;
        byte[] rs;
        int tries = 0;
        do {
            jdk.update(new byte[1]);
            der = jdk.sign();
            rs = com.ostrel.pkcs11.ECSignatures.fromDer(der, 66);
            tries++;
        } while (!(rs[0] == 0 && rs[1] == 0) && !(rs[66] == 0 && rs[67] == 0) && tries < 20_000);
        Signature ours = Signature.getInstance("SHA256withECDSA", p);
        ours.initVerify(software.getPublic());
        ours.update(new byte[1]);
        assertTrue(ours.verify(der), "a DER signature with a short integer verifies");
    }

    @Test
    void eddsaSignaturesAreTheJdksOwn() throws Exception {
        Assumptions.assumeFalse("nss".equals(System.getProperty("com.ostrel.provider.mode"))
                && p.getService("Signature", "Ed25519") == null, "NSS's software token here lists no EdDSA");
        for (String curve : new String[] {"Ed25519", "Ed448"}) {
            KeyPair token = pair(curve, null, p);
            assertInstanceOf(EdECPublicKey.class, token.getPublic());
            KeyPair software = pair(curve, null, TestToken.jdk("SunEC"));
            crossSign(curve, null, token, software, "SunEC");
            crossSign("EdDSA", null, token, software, "SunEC");
        }
    }

    @Test
    void ecdhAgreesWithSunEc() throws Exception {
        for (String curve : new String[] {"secp256r1", "secp384r1", "secp521r1"}) {
            KeyPair token = pair("EC", new ECGenParameterSpec(curve), p);
            KeyPair software = pair("EC", new ECGenParameterSpec(curve), TestToken.jdk("SunEC"));
            KeyAgreement ours = KeyAgreement.getInstance("ECDH", p);
            ours.init(token.getPrivate());
            ours.doPhase(software.getPublic(), true);
            KeyAgreement jdk = KeyAgreement.getInstance("ECDH", "SunEC");
            jdk.init(software.getPrivate());
            jdk.doPhase(token.getPublic(), true);
            assertArrayEquals(jdk.generateSecret(), ours.generateSecret(), curve);
            // A software private key works too (imported with CKA_DERIVE).
            ours.init(software.getPrivate());
            ours.doPhase(token.getPublic(), true);
            jdk.init(software.getPrivate());
            jdk.doPhase(token.getPublic(), true);
            assertArrayEquals(jdk.generateSecret(), ours.generateSecret(), curve + " with a software key");
        }
        // A key of another curve is refused before the token sees it.
        KeyAgreement ours = KeyAgreement.getInstance("ECDH", p);
        ours.init(pair("EC", new ECGenParameterSpec("secp256r1"), p).getPrivate());
        PublicKey other = pair("EC", new ECGenParameterSpec("secp384r1"), TestToken.jdk("SunEC")).getPublic();
        assertThrows(java.security.InvalidKeyException.class, () -> ours.doPhase(other, true));
    }

    /** One XDH agreement: the secret of a private key with the other party's public key. */
    private static byte[] xdh(Provider provider, String algorithm, PrivateKey priv, PublicKey pub) throws Exception {
        KeyAgreement ka = KeyAgreement.getInstance(algorithm, provider);
        ka.init(priv);
        ka.doPhase(pub, true);
        return ka.generateSecret();
    }

    /** Skips, saying why, where the token does no X25519; on NSS, where it does, fails instead. */
    private void assumeX25519() {
        boolean offered = p.getService("KeyAgreement", "XDH") != null;
        // NSS's software token does X25519 (as ECDH on curve25519 keys): there the service must be found.
        if (System.getProperty("com.ostrel.provider.mode", "").equals("nss")) assertTrue(offered, "XDH is not registered on NSS");
        Assumptions.assumeTrue(offered,
                "the token does no X25519: it lists no Montgomery mechanisms, nor does ECDH on curve25519 keys");
    }

    @Test
    void x25519AgreesWithSunEc() throws Exception {
        assumeX25519();
        Provider sunEc = TestToken.jdk("SunEC");
        KeyFactory kf = KeyFactory.getInstance("XDH", sunEc);
        // RFC 7748, 6.1: Alice's scalar and Bob's public key, both little-endian bytes; the JDK's
        // u-coordinate is their number.
        byte[] bobU = TestToken.hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
        byte[] bigEndian = new byte[32];
        for (int i = 0; i < 32; i++) bigEndian[i] = bobU[31 - i];
        PrivateKey alice = kf.generatePrivate(new XECPrivateKeySpec(NamedParameterSpec.X25519,
                TestToken.hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")));
        PublicKey bob = kf.generatePublic(new XECPublicKeySpec(NamedParameterSpec.X25519, new BigInteger(1, bigEndian)));
        byte[] rfc = TestToken.hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        assertArrayEquals(rfc, xdh(sunEc, "XDH", alice, bob), "SunEC and the RFC");
        for (String alg : new String[] {"XDH", "X25519", "1.3.101.110"}) assertArrayEquals(rfc, xdh(p, alg, alice, bob), alg);

        // A fresh pair of SunEC's, from both sides, and into a buffer at an offset.
        KeyPairGenerator g = KeyPairGenerator.getInstance("X25519", sunEc);
        KeyPair a = g.generateKeyPair();
        KeyPair b = g.generateKeyPair();
        byte[] expected = xdh(sunEc, "XDH", a.getPrivate(), b.getPublic());
        assertArrayEquals(expected, xdh(p, "XDH", a.getPrivate(), b.getPublic()));
        assertArrayEquals(expected, xdh(p, "XDH", b.getPrivate(), a.getPublic()));
        KeyAgreement ours = KeyAgreement.getInstance("XDH", p);
        ours.init(b.getPrivate());
        ours.doPhase(a.getPublic(), true);
        assertThrows(IllegalStateException.class, () -> ours.doPhase(a.getPublic(), true), "one phase, then the secret");
        byte[] out = new byte[40];
        assertThrows(javax.crypto.ShortBufferException.class, () -> ours.generateSecret(out, 9));
        assertEquals(32, ours.generateSecret(out, 8));
        assertArrayEquals(expected, Arrays.copyOfRange(out, 8, 40));
        assertThrows(IllegalStateException.class, ours::generateSecret, "the secret is given once");
        // The key factory's token key agrees too, and gives the JDK's encoding back.
        PrivateKey imported = KeyFactory.getInstance("XDH", p).generatePrivate(kf.getKeySpec(a.getPrivate(), XECPrivateKeySpec.class));
        assertInstanceOf(TokenKey.class, imported);
        assertArrayEquals(expected, xdh(p, "X25519", imported, b.getPublic()));
        assertArrayEquals(a.getPrivate().getEncoded(), imported.getEncoded());
        // A pair generated on the token: its public key the JDK's own, agreeing with SunEC's pair.
        KeyPair generated = KeyPairGenerator.getInstance("XDH", p).generateKeyPair();
        assertInstanceOf(TokenKey.class, generated.getPrivate());
        assertInstanceOf(java.security.interfaces.XECPublicKey.class, generated.getPublic());
        byte[] shared = xdh(sunEc, "XDH", a.getPrivate(), generated.getPublic());
        assertArrayEquals(shared, xdh(p, "XDH", generated.getPrivate(), a.getPublic()));
        KeyPairGenerator x448Gen = KeyPairGenerator.getInstance("XDH", p);
        assertThrows(InvalidParameterException.class, () -> x448Gen.initialize(256));

    }

    /** A call the XDH agreement refuses, and how. */
    record XdhRefusal(String what, Class<? extends Exception> expected, org.junit.jupiter.api.function.Executable call) {}

    @Test
    void x25519RefusesOtherKeysAndPointsOfSmallOrder() throws Exception {
        assumeX25519();
        Provider sunEc = TestToken.jdk("SunEC");
        KeyFactory kf = KeyFactory.getInstance("XDH", sunEc);
        KeyPairGenerator g = KeyPairGenerator.getInstance("X25519", sunEc);
        KeyPair a = g.generateKeyPair();
        KeyPair b = g.generateKeyPair();
        KeyPair ec = pair("EC", new ECGenParameterSpec("secp256r1"), sunEc);
        KeyPair x448 = KeyPairGenerator.getInstance("X448", sunEc).generateKeyPair();
        PublicKey smallOrder = kf.generatePublic(new XECPublicKeySpec(NamedParameterSpec.X25519, BigInteger.ZERO));
        KeyAgreement fresh = KeyAgreement.getInstance("XDH", p);
        // In order: refused before and at init, then (initialised with a's key) refused at the phase.
        XdhRefusal[] refusals = {
            new XdhRefusal("a phase before init", IllegalStateException.class, () -> fresh.doPhase(b.getPublic(), true)),
            new XdhRefusal("an EC private key", InvalidKeyException.class, () -> fresh.init(ec.getPrivate())),
            new XdhRefusal("a public key to init", InvalidKeyException.class, () -> fresh.init(a.getPublic())),
            new XdhRefusal("an EC public key", InvalidKeyException.class, () -> {
                fresh.init(a.getPrivate());
                fresh.doPhase(ec.getPublic(), true);
            }),
            new XdhRefusal("an X448 public key", InvalidKeyException.class, () -> fresh.doPhase(x448.getPublic(), true)),
            new XdhRefusal("a point of small order", InvalidKeyException.class, () -> fresh.doPhase(smallOrder, true)),
        };
        for (XdhRefusal r : refusals) assertThrows(r.expected(), r.call(), r.what());
        // The agreement is usable after every refusal.
        fresh.doPhase(b.getPublic(), true);
        assertArrayEquals(xdh(sunEc, "XDH", a.getPrivate(), b.getPublic()), fresh.generateSecret());
        KeyAgreement jdk = KeyAgreement.getInstance("XDH", sunEc);
        jdk.init(a.getPrivate());
        assertThrows(InvalidKeyException.class, () -> jdk.doPhase(smallOrder, true), "SunEC refuses it too");
    }

    @Test
    void generatedSecretKeysWorkAndKeepTheirValueIn() throws Exception {
        KeyGenerator kg = KeyGenerator.getInstance("AES", p);
        kg.init(256);
        SecretKey aes = kg.generateKey();
        assertNull(aes.getEncoded(), "a generated key is sensitive");
        assertNull(aes.getFormat());
        assertEquals("AES", aes.getAlgorithm());
        Cipher c = Cipher.getInstance("AES/GCM/NoPadding", p);
        c.init(Cipher.ENCRYPT_MODE, aes);
        byte[] ct = c.doFinal(new byte[10]);
        c.init(Cipher.DECRYPT_MODE, aes, c.getParameters());
        assertArrayEquals(new byte[10], c.doFinal(ct));
        for (String alg : new String[] {"DESede", "HmacSHA256", "HmacSHA512"}) {
            SecretKey k = KeyGenerator.getInstance(alg, p).generateKey();
            assertEquals(alg, k.getAlgorithm());
            if (alg.startsWith("Hmac")) {
                Mac m = Mac.getInstance(alg, p);
                m.init(k);
                assertEquals(m.getMacLength(), m.doFinal(new byte[3]).length);
            }
        }
    }

    @Test
    void keyFactoriesTurnSoftwareKeysIntoTokenKeysAndBack() throws Exception {
        KeyPair software = pair("EC", new ECGenParameterSpec("secp256r1"), TestToken.jdk("SunEC"));
        KeyFactory kf = KeyFactory.getInstance("EC", p);
        PrivateKey onToken = kf.generatePrivate(new java.security.spec.PKCS8EncodedKeySpec(software.getPrivate().getEncoded()));
        assertInstanceOf(TokenKey.class, onToken);
        assertArrayEquals(software.getPrivate().getEncoded(), onToken.getEncoded(), "an imported key's value may be read back");
        PublicKey pub = kf.generatePublic(new java.security.spec.X509EncodedKeySpec(software.getPublic().getEncoded()));
        assertEquals(software.getPublic(), pub);
        assertSame(onToken, kf.translateKey(onToken));
        // A generated key is sensitive: no spec of its private value.
        PrivateKey sensitive = pair("RSA", null, p).getPrivate();
        assertThrows(java.security.spec.InvalidKeySpecException.class,
                () -> KeyFactory.getInstance("RSA", p).getKeySpec(sensitive, java.security.spec.RSAPrivateCrtKeySpec.class));
        SecretKeyFactory skf = SecretKeyFactory.getInstance("AES", p);
        SecretKey k = skf.generateSecret(new SecretKeySpec(bytes(16), "AES"));
        assertInstanceOf(TokenKey.class, k);
        assertEquals(16, k.getEncoded().length);
    }

    @Test
    void secureRandomGivesBytes() throws Exception {
        SecureRandom r = SecureRandom.getInstance("PKCS11", p);
        byte[] a = new byte[64];
        byte[] b = new byte[64];
        r.nextBytes(a);
        r.nextBytes(b);
        assertFalse(Arrays.equals(a, b));
        r.setSeed(new byte[8]);
        r.nextBytes(new byte[0]);
    }

    @Test
    void delayedSelectionTakesTokenKeysOnlyAndSoftwareKeysGoToTheJdk() throws Exception {
        KeyPair token = pair("EC", new ECGenParameterSpec("secp256r1"), p);
        Signature s = Signature.getInstance("SHA256withECDSA");
        s.initSign(token.getPrivate());
        assertSame(p, s.getProvider(), "a token key lands on the provider");
        KeyPair software = pair("EC", new ECGenParameterSpec("secp256r1"), TestToken.jdk("SunEC"));
        Signature v = Signature.getInstance("SHA256withECDSA");
        v.initSign(software.getPrivate());
        assertEquals("SunEC", v.getProvider().getName(), "a software key goes to the JDK");
    }
}
