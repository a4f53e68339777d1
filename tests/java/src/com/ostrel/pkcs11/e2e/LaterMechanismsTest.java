package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.e2e.Check.head;
import static com.ostrel.pkcs11.e2e.Check.hex;
import static com.ostrel.pkcs11.e2e.Check.pattern;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_AES_CTR;
import com.ostrel.pkcs11.PKCS11MechPar_ECDH1_DERIVE;
import com.ostrel.pkcs11.PKCS11MechPar_GCM;
import com.ostrel.pkcs11.PKCS11MechPar_RSA_PKCS_OAEP;
import com.ostrel.pkcs11.PKCS11MechPar_RSA_PKCS_PSS;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.PublicKey;
import java.security.Signature;
import java.security.interfaces.ECPublicKey;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.ECPoint;
import java.security.spec.ECPublicKeySpec;
import java.security.spec.MGF1ParameterSpec;
import java.security.spec.PSSParameterSpec;
import java.util.Arrays;
import javax.crypto.Cipher;
import javax.crypto.KeyAgreement;
import javax.crypto.Mac;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;

/**
 * The mechanisms and attributes that later versions of the standard defined,
 * on SoftHSM2, each result checked against the Java platform's own
 * cryptography or a published known answer.
 */
class LaterMechanismsTest {
    private static final byte[] P256_OID = hex("06082a8648ce3d030107");
    private static final byte[] P384_OID = hex("06052b81040022");

    @ClassSession
    private static NativePKCS11Session session;

    /** An AES session key with a known value. */
    private static NativePKCS11Object aesKey(byte[] value, Template extra) throws PKCS11Exception {
        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_AES)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true)
                .with(CKA_ENCRYPT, true)
                .with(CKA_DECRYPT, true)
                .with(CKA_VALUE, value);
        if (extra != null) {
            int[] types = extra.types();
            Object[] values = extra.values();
            for (int i = 0; i < types.length; i++) t.set(types[i], values[i]);
        }
        return session.createObject(t.types(), t.values());
    }

    private static byte[] encrypt(int mechanism, Object parameter, NativePKCS11Object key, byte[] in, int room)
            throws PKCS11Exception {
        byte[] out = new byte[room];
        session.encryptInit(mechanism, parameter, key);
        return head(out, session.encrypt(in, 0, in.length, out, 0));
    }

    private static byte[] decrypt(int mechanism, Object parameter, NativePKCS11Object key, byte[] in, int room)
            throws PKCS11Exception {
        byte[] out = new byte[room];
        session.decryptInit(mechanism, parameter, key);
        return head(out, session.decrypt(in, 0, in.length, out, 0));
    }

    @Test
    void aesCiphertextsEqualTheJavaPlatformsAndDecryptBack() throws Exception {
        byte[] iv = pattern(16, 3);
        byte[] nonce = pattern(12, 9);
        byte[] aad = ascii("header");
        byte[] blocks = pattern(48, 1);
        byte[] odd = pattern(37, 5);
        for (int keyBytes : new int[] {16, 32}) {
            byte[] value = pattern(keyBytes, keyBytes);
            NativePKCS11Object key = aesKey(value, null);
            SecretKeySpec jkey = new SecretKeySpec(value, "AES");

            Cipher ecb = Cipher.getInstance("AES/ECB/NoPadding");
            ecb.init(Cipher.ENCRYPT_MODE, jkey);
            byte[] expected = ecb.doFinal(blocks);
            assertArrayEquals(expected, encrypt(CKM_AES_ECB, null, key, blocks, 64), "ECB " + keyBytes);
            assertArrayEquals(blocks, decrypt(CKM_AES_ECB, null, key, expected, 64));

            Cipher cbc = Cipher.getInstance("AES/CBC/NoPadding");
            cbc.init(Cipher.ENCRYPT_MODE, jkey, new IvParameterSpec(iv));
            expected = cbc.doFinal(blocks);
            assertArrayEquals(expected, encrypt(CKM_AES_CBC, iv, key, blocks, 64), "CBC " + keyBytes);
            assertArrayEquals(blocks, decrypt(CKM_AES_CBC, iv, key, expected, 64));

            Cipher pad = Cipher.getInstance("AES/CBC/PKCS5Padding");
            pad.init(Cipher.ENCRYPT_MODE, jkey, new IvParameterSpec(iv));
            expected = pad.doFinal(odd);
            assertArrayEquals(expected, encrypt(CKM_AES_CBC_PAD, iv, key, odd, 64), "CBC_PAD " + keyBytes);
            assertArrayEquals(odd, decrypt(CKM_AES_CBC_PAD, iv, key, expected, 64));

            Cipher ctr = Cipher.getInstance("AES/CTR/NoPadding");
            ctr.init(Cipher.ENCRYPT_MODE, jkey, new IvParameterSpec(iv));
            expected = ctr.doFinal(odd);
            PKCS11MechPar_AES_CTR counter = new PKCS11MechPar_AES_CTR(128, iv.clone());
            assertArrayEquals(expected, encrypt(CKM_AES_CTR, counter, key, odd, 64), "CTR " + keyBytes);
            assertArrayEquals(odd, decrypt(CKM_AES_CTR, counter, key, expected, 64));

            Cipher gcm = Cipher.getInstance("AES/GCM/NoPadding");
            gcm.init(Cipher.ENCRYPT_MODE, jkey, new GCMParameterSpec(128, nonce));
            gcm.updateAAD(aad);
            expected = gcm.doFinal(odd);
            PKCS11MechPar_GCM parameter = new PKCS11MechPar_GCM(nonce, aad, 128);
            assertArrayEquals(expected, encrypt(CKM_AES_GCM, parameter, key, odd, 64), "GCM " + keyBytes);
            assertArrayEquals(odd, decrypt(CKM_AES_GCM, parameter, key, expected, 64));

            // A wrong tag, or other additional data, is refused.
            byte[] tampered = Check.flipped(expected, expected.length - 1);
            assertThrows(PKCS11Exception.class, () -> decrypt(CKM_AES_GCM, parameter, key, tampered, 64));
            PKCS11MechPar_GCM otherAad = new PKCS11MechPar_GCM(nonce, ascii("other"), 128);
            byte[] genuine = expected;
            assertThrows(PKCS11Exception.class, () -> decrypt(CKM_AES_GCM, otherAad, key, genuine, 64));
            key.destroy();
        }
    }

    /**
     * A GCM decryption the token refuses leaves the caller's array as it was:
     * no unauthenticated plaintext, whether the output goes to an array of
     * its own or over the ciphertext itself.
     */
    @Test
    void aRefusedGcmDecryptionLeavesNoPlaintextBehind() throws Exception {
        NativePKCS11Object key = aesKey(pattern(16, 7), null);
        byte[] nonce = pattern(12, 9);
        PKCS11MechPar_GCM parameter = new PKCS11MechPar_GCM(nonce, ascii("header"), 128);
        byte[] plain = pattern(4096, 5);
        byte[] sealed = encrypt(CKM_AES_GCM, parameter, key, plain, plain.length + 16);
        byte[] tampered = Check.flipped(sealed, sealed.length - 1);

        byte[] out = new byte[plain.length + 64];
        Arrays.fill(out, (byte) 0x5A);
        byte[] before = out.clone();
        session.decryptInit(CKM_AES_GCM, parameter, key);
        // SoftHSM2 2.6.1 answers a tag that does not verify with CKR_GENERAL_ERROR,
        // not CKR_ENCRYPTED_DATA_INVALID: any failure must leave the array alone.
        assertThrows(PKCS11Exception.class, () -> session.decrypt(tampered, 0, tampered.length, out, 32));
        assertArrayEquals(before, out, "the output array was written by a refused decryption");

        byte[] inPlace = tampered.clone();
        session.decryptInit(CKM_AES_GCM, parameter, key);
        assertThrows(PKCS11Exception.class, () -> session.decrypt(inPlace, 0, inPlace.length, inPlace, 0));
        assertArrayEquals(tampered, inPlace, "the ciphertext was overwritten by a refused decryption");

        // The genuine ciphertext still decrypts, in place too.
        byte[] again = sealed.clone();
        session.decryptInit(CKM_AES_GCM, parameter, key);
        assertEquals(plain.length, session.decrypt(again, 0, again.length, again, 0));
        assertArrayEquals(plain, Arrays.copyOf(again, plain.length));
        key.destroy();
    }

    @Test
    void sha2DigestsAndHmacMatchKnownAnswers() throws Exception {
        byte[] abc = ascii("abc");
        record KnownDigest(int mechanism, String javaName, String digestOfAbc) {}
        KnownDigest[] cases = {
            new KnownDigest(CKM_SHA224, "SHA-224", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"),
            new KnownDigest(CKM_SHA256, "SHA-256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
            new KnownDigest(CKM_SHA384, "SHA-384",
                    "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"),
            new KnownDigest(CKM_SHA512, "SHA-512", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                    + "454d4423643ce80e2a9ac94fa54ca49f"),
        };
        for (KnownDigest c : cases) {
            byte[] out = new byte[64];
            session.digestInit(c.mechanism(), null);
            byte[] got = head(out, session.digest(abc, 0, abc.length, out, 0));
            assertEquals(c.digestOfAbc(), hex(got), c.javaName());
            assertArrayEquals(MessageDigest.getInstance(c.javaName()).digest(abc), got);
        }

        // RFC 4231, test case 6: a 131-byte key.
        byte[] keyValue = new byte[131];
        Arrays.fill(keyValue, (byte) 0xAA);
        byte[] data = ascii("Test Using Larger Than Block-Size Key - Hash Key First");
        NativePKCS11Object key = Keys.genericSecret(session, keyValue);
        byte[] out = new byte[32];
        session.signInit(CKM_SHA256_HMAC, null, key);
        byte[] mac = head(out, session.sign(data, 0, data.length, out, 0));
        assertEquals("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", hex(mac));
        Mac jmac = Mac.getInstance("HmacSHA256");
        jmac.init(new SecretKeySpec(keyValue, "HmacSHA256"));
        assertArrayEquals(jmac.doFinal(data), mac);
        key.destroy();
    }

    /** An EC key pair of the session on the named curve: {private, public}. */
    private static NativePKCS11Object[] ecKeyPair(byte[] curveOid) throws PKCS11Exception {
        Template pub = Template.of()
                .with(CKA_TOKEN, false)
                .with(CKA_EC_PARAMS, curveOid)
                .with(CKA_VERIFY, true);
        Template priv = Template.of()
                .with(CKA_TOKEN, false)
                .with(CKA_PRIVATE, true)
                .with(CKA_SENSITIVE, true)
                .with(CKA_SIGN, true)
                .with(CKA_DERIVE, true);
        PKCS11Object[] pair = session.generateKeyPair(CKM_EC_KEY_PAIR_GEN, null,
                pub.types(), pub.values(), priv.types(), priv.values());
        return new NativePKCS11Object[] {(NativePKCS11Object) pair[0], (NativePKCS11Object) pair[1]};
    }

    /**
     * The token's public EC key as a key of the Java platform, rebuilt from
     * CKA_EC_POINT (a DER octet string around the uncompressed point).
     */
    private static ECPublicKey javaEcPublicKey(NativePKCS11Object publicKey, String curve) throws Exception {
        byte[] der = publicKey.getByteArrayAttributeValue(CKA_EC_POINT);
        assertEquals(0x04, der[0], "an OCTET STRING");
        int at = (der[1] & 0x80) == 0 ? 2 : 2 + (der[1] & 0x7F);
        byte[] point = Arrays.copyOfRange(der, at, der.length);
        assertEquals(0x04, point[0], "an uncompressed point");
        int n = (point.length - 1) / 2;
        ECPoint w = new ECPoint(new BigInteger(1, Arrays.copyOfRange(point, 1, 1 + n)),
                new BigInteger(1, Arrays.copyOfRange(point, 1 + n, point.length)));
        AlgorithmParameters parameters = AlgorithmParameters.getInstance("EC");
        parameters.init(new ECGenParameterSpec(curve));
        ECParameterSpec domain = parameters.getParameterSpec(ECParameterSpec.class);
        return (ECPublicKey) KeyFactory.getInstance("EC").generatePublic(new ECPublicKeySpec(w, domain));
    }

    /** The uncompressed point of a Java EC public key. */
    private static byte[] uncompressed(ECPublicKey key) {
        int n = (key.getParams().getCurve().getField().getFieldSize() + 7) / 8;
        byte[] out = new byte[1 + 2 * n];
        out[0] = 0x04;
        byte[] x = key.getW().getAffineX().toByteArray();
        byte[] y = key.getW().getAffineY().toByteArray();
        int xs = Math.max(0, x.length - n);
        int ys = Math.max(0, y.length - n);
        System.arraycopy(x, xs, out, 1 + n - (x.length - xs), x.length - xs);
        System.arraycopy(y, ys, out, 1 + 2 * n - (y.length - ys), y.length - ys);
        return out;
    }

    @Test
    void ecdsaSignaturesOnP256AndP384AreVerifiedByJava() throws Exception {
        record Curve(byte[] ecParams, String name, String hash, String p1363) {}
        Curve[] curves = {new Curve(P256_OID, "secp256r1", "SHA-256", "SHA256withECDSAinP1363Format"),
                          new Curve(P384_OID, "secp384r1", "SHA-384", "SHA384withECDSAinP1363Format")};
        byte[] message = ascii("signed by the token, checked by the platform");
        for (Curve c : curves) {
            NativePKCS11Object[] pair = ecKeyPair(c.ecParams());
            assertArrayEquals(c.ecParams(), pair[1].getByteArrayAttributeValue(CKA_EC_PARAMS));
            assertArrayEquals(c.ecParams(), (byte[]) pair[0].getAttributeValue(CKA_EC_PARAMS));
            assertEquals(CKK_EC, pair[1].getIntAttributeValue(CKA_KEY_TYPE));
            assertEquals(CKM_EC_KEY_PAIR_GEN, pair[0].getIntAttributeValue(CKA_KEY_GEN_MECHANISM));
            assertTrue(pair[0].getBoolAttributeValue(CKA_LOCAL));
            assertTrue(pair[0].getBoolAttributeValue(CKA_ALWAYS_SENSITIVE));
            assertEquals(Boolean.FALSE, pair[0].getAttributeValue(CKA_ALWAYS_AUTHENTICATE));
            ECPublicKey jkey = javaEcPublicKey(pair[1], c.name());

            // The module lists ECDSA on a hash: the platform hashes.
            byte[] hash = MessageDigest.getInstance(c.hash()).digest(message);
            byte[] out = new byte[256];
            session.signInit(CKM_ECDSA, null, pair[0]);
            byte[] signature = head(out, session.sign(hash, 0, hash.length, out, 0));
            Signature verifier = Signature.getInstance(c.p1363());
            verifier.initVerify(jkey);
            verifier.update(message);
            assertTrue(verifier.verify(signature), c.name());

            session.verifyInit(CKM_ECDSA, null, pair[1]);
            assertTrue(session.verify(hash, 0, hash.length, signature, 0, signature.length));
            pair[0].destroy();
            pair[1].destroy();
        }
    }

    @Test
    void ecdhWithAJavaKeyPairGivesTheJavaSecret() throws Exception {
        NativePKCS11Object[] pair = ecKeyPair(P256_OID);
        KeyPairGenerator generator = KeyPairGenerator.getInstance("EC");
        generator.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair theirs = generator.generateKeyPair();

        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true)
                .with(CKA_VALUE_LEN, 32);
        PKCS11MechPar_ECDH1_DERIVE parameter =
                new PKCS11MechPar_ECDH1_DERIVE(CKD_NULL, null, uncompressed((ECPublicKey) theirs.getPublic()));
        NativePKCS11Object secret = session.deriveKey(CKM_ECDH1_DERIVE, parameter, pair[0], t.types(), t.values());

        KeyAgreement agreement = KeyAgreement.getInstance("ECDH");
        agreement.init(theirs.getPrivate());
        agreement.doPhase(javaEcPublicKey(pair[1], "secp256r1"), true);
        assertArrayEquals(agreement.generateSecret(), secret.getByteArrayAttributeValue(CKA_VALUE));
        secret.destroy();
        pair[0].destroy();
        pair[1].destroy();
    }

    @Test
    void rsaPssSignaturesAndOaepCiphertextsCrossWithJava() throws Exception {
        NativePKCS11Object[] pair = Keys.rsaKeyPair(session, 2048);
        PublicKey jkey = Keys.javaPublicKey(pair[1]);
        byte[] message = ascii("probabilistic signature scheme");
        byte[] out = new byte[256];

        session.signInit(CKM_SHA256_RSA_PKCS_PSS, new PKCS11MechPar_RSA_PKCS_PSS(CKM_SHA256, CKG_MGF1_SHA256, 32), pair[0]);
        byte[] signature = head(out, session.sign(message, 0, message.length, out, 0));
        Signature pss = Signature.getInstance("RSASSA-PSS");
        pss.setParameter(new PSSParameterSpec("SHA-256", "MGF1", MGF1ParameterSpec.SHA256, 32, 1));
        pss.initVerify(jkey);
        pss.update(message);
        assertTrue(pss.verify(signature));

        session.signInit(CKM_SHA256_RSA_PKCS, null, pair[0]);
        signature = head(out, session.sign(message, 0, message.length, out, 0));
        Signature pkcs1 = Signature.getInstance("SHA256withRSA");
        pkcs1.initVerify(jkey);
        pkcs1.update(message);
        assertTrue(pkcs1.verify(signature));

        // OAEP as the module offers it (SHA-1 and MGF1-SHA1), both ways.
        byte[] plain = ascii("sealed for the token");
        Cipher oaep = Cipher.getInstance("RSA/ECB/OAEPWithSHA-1AndMGF1Padding");
        oaep.init(Cipher.ENCRYPT_MODE, jkey);
        byte[] sealed = oaep.doFinal(plain);
        PKCS11MechPar_RSA_PKCS_OAEP parameter =
                new PKCS11MechPar_RSA_PKCS_OAEP(CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, null);
        assertArrayEquals(plain, decrypt(CKM_RSA_PKCS_OAEP, parameter, pair[0], sealed, 256));
        byte[] byToken = encrypt(CKM_RSA_PKCS_OAEP, parameter, pair[1], plain, 256);
        assertEquals(256, byToken.length);
        assertArrayEquals(plain, decrypt(CKM_RSA_PKCS_OAEP, parameter, pair[0], byToken, 256));
        pair[0].destroy();
        pair[1].destroy();
    }

    @Test
    void aesKeyWrapMatchesTheRfc3394Vector() throws Exception {
        NativePKCS11Object kek = aesKey(hex("000102030405060708090a0b0c0d0e0f"),
                Template.of().with(CKA_WRAP, true).with(CKA_UNWRAP, true));
        NativePKCS11Object key = aesKey(hex("00112233445566778899aabbccddeeff"), null);
        byte[] out = new byte[40];
        byte[] wrapped = head(out, session.wrapKey(CKM_AES_KEY_WRAP, null, kek, key, out, 0));
        assertEquals("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5", hex(wrapped));

        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_AES)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true);
        NativePKCS11Object back = session.unwrapKey(CKM_AES_KEY_WRAP, null, kek, wrapped, 0, wrapped.length,
                t.types(), t.values());
        assertEquals("00112233445566778899aabbccddeeff", hex(back.getByteArrayAttributeValue(CKA_VALUE)));
        back.destroy();
        key.destroy();
        kek.destroy();
    }

    @Test
    void laterAttributesReadAndWriteByKind() throws Exception {
        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true)
                .with(CKA_ENCRYPT, true)
                .with(CKA_VALUE_LEN, 16)
                .with(CKA_ALLOWED_MECHANISMS, new int[] {CKM_AES_CBC, CKM_AES_GCM});
        NativePKCS11Object key = session.generateKey(CKM_AES_KEY_GEN, null, t.types(), t.values());
        assertEquals(CKM_AES_KEY_GEN, key.getIntAttributeValue(CKA_KEY_GEN_MECHANISM));
        assertEquals(CKM_AES_KEY_GEN, key.getAttributeValue(CKA_KEY_GEN_MECHANISM));
        assertTrue(key.getBoolAttributeValue(CKA_LOCAL));
        assertArrayEquals(new int[] {CKM_AES_CBC, CKM_AES_GCM}, (int[]) key.getAttributeValue(CKA_ALLOWED_MECHANISMS));
        assertEquals(Boolean.FALSE, key.getAttributeValue(CKA_WRAP_WITH_TRUSTED));

        // CKA_CHECK_VALUE of an AES key: the first 3 bytes of a zero block, encrypted.
        Cipher ecb = Cipher.getInstance("AES/ECB/NoPadding");
        ecb.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key.getByteArrayAttributeValue(CKA_VALUE), "AES"));
        assertArrayEquals(Arrays.copyOf(ecb.doFinal(new byte[16]), 3), (byte[]) key.getAttributeValue(CKA_CHECK_VALUE));

        // The token keeps to the allowed list.
        PKCS11Exception refused = assertThrows(PKCS11Exception.class, () -> session.encryptInit(CKM_AES_ECB, null, key));
        assertEquals(CKR_MECHANISM_INVALID, refused.getErrorCode());
        session.encryptInit(CKM_AES_CBC, new byte[16], key);
        byte[] out = new byte[16];
        assertEquals(16, session.encrypt(new byte[16], 0, 16, out, 0));

        // The typed readers keep to their kinds.
        assertEquals(CKR_ATTRIBUTE_TYPE_INVALID,
                assertThrows(PKCS11Exception.class, () -> key.getIntAttributeValue(CKA_ALLOWED_MECHANISMS)).getErrorCode());
        assertEquals(CKR_ATTRIBUTE_TYPE_INVALID,
                assertThrows(PKCS11Exception.class, () -> key.getBoolAttributeValue(CKA_EC_POINT)).getErrorCode());
        key.destroy();
    }
}
