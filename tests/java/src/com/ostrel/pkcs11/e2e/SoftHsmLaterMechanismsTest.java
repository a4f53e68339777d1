package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.e2e.Check.head;
import static com.ostrel.pkcs11.e2e.Check.hex;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11MechPar_RSA_PKCS_PSS;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.math.BigInteger;
import java.security.KeyFactory;
import java.security.MessageDigest;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.DSAPublicKeySpec;
import java.security.spec.MGF1ParameterSpec;
import java.security.spec.PSSParameterSpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.Arrays;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;

/**
 * The rest of the later mechanisms SoftHSM2 lists, each driven end to end:
 * the hash variants of the RSA, DSA and HMAC families, CMAC, the padded AES
 * key wrap, EdDSA and the domain parameter generators.
 */
class SoftHsmLaterMechanismsTest {
    /** A mechanism and the name of the Java algorithm it matches. */
    record JavaName(int mechanism, String name) {}

    private static final byte[] MESSAGE = ascii("one message, every hash");

    @ClassSession
    private static NativePKCS11Session session;

    private static byte[] sign(int mechanism, Object parameter, NativePKCS11Object key, byte[] data) throws Exception {
        byte[] out = new byte[512];
        session.signInit(mechanism, parameter, key);
        return head(out, session.sign(data, 0, data.length, out, 0));
    }

    private static boolean verifiedByJava(String algorithm, PublicKey key, byte[] signature) throws Exception {
        Signature verifier = Signature.getInstance(algorithm);
        verifier.initVerify(key);
        verifier.update(MESSAGE);
        return verifier.verify(signature);
    }

    @Test
    void rsaHashVariantsAreVerifiedByJava() throws Exception {
        NativePKCS11Object[] pair = Keys.rsaKeyPair(session, 2048);
        PublicKey jkey = Keys.javaPublicKey(pair[1]);
        JavaName[] pkcs1 = {new JavaName(CKM_SHA224_RSA_PKCS, "SHA224withRSA"), new JavaName(CKM_SHA384_RSA_PKCS, "SHA384withRSA"),
                            new JavaName(CKM_SHA512_RSA_PKCS, "SHA512withRSA")};
        for (JavaName c : pkcs1) {
            assertTrue(verifiedByJava(c.name(), jkey, sign(c.mechanism(), null, pair[0], MESSAGE)), c.name());
        }
        record Pss(int mechanism, int hash, int mgf, String javaHash, MGF1ParameterSpec javaMgf, int saltLength) {}
        Pss[] pss = {
            new Pss(CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, CKG_MGF1_SHA1, "SHA-1", MGF1ParameterSpec.SHA1, 20),
            new Pss(CKM_SHA224_RSA_PKCS_PSS, CKM_SHA224, CKG_MGF1_SHA224, "SHA-224", MGF1ParameterSpec.SHA224, 28),
            new Pss(CKM_SHA384_RSA_PKCS_PSS, CKM_SHA384, CKG_MGF1_SHA384, "SHA-384", MGF1ParameterSpec.SHA384, 48),
            new Pss(CKM_SHA512_RSA_PKCS_PSS, CKM_SHA512, CKG_MGF1_SHA512, "SHA-512", MGF1ParameterSpec.SHA512, 64),
        };
        for (Pss c : pss) {
            int saltLength = c.saltLength();
            PKCS11MechPar_RSA_PKCS_PSS parameter = new PKCS11MechPar_RSA_PKCS_PSS(c.hash(), c.mgf(), saltLength);
            byte[] signature = sign(c.mechanism(), parameter, pair[0], MESSAGE);
            Signature verifier = Signature.getInstance("RSASSA-PSS");
            verifier.setParameter(new PSSParameterSpec(c.javaHash(), "MGF1", c.javaMgf(), saltLength, 1));
            verifier.initVerify(jkey);
            verifier.update(MESSAGE);
            assertTrue(verifier.verify(signature), c.javaHash());
        }
        // RSA_PKCS_PSS signs a hash the caller made.
        byte[] hash = MessageDigest.getInstance("SHA-256").digest(MESSAGE);
        byte[] signature = sign(CKM_RSA_PKCS_PSS, new PKCS11MechPar_RSA_PKCS_PSS(CKM_SHA256, CKG_MGF1_SHA256, 32), pair[0], hash);
        Signature verifier = Signature.getInstance("RSASSA-PSS");
        verifier.setParameter(new PSSParameterSpec("SHA-256", "MGF1", MGF1ParameterSpec.SHA256, 32, 1));
        verifier.initVerify(jkey);
        verifier.update(MESSAGE);
        assertTrue(verifier.verify(signature));
        pair[0].destroy();
        pair[1].destroy();
    }

    @Test
    void hmacHashVariantsEqualJavasMacs() throws Exception {
        byte[] keyValue = new byte[131];
        Arrays.fill(keyValue, (byte) 0x5C);
        NativePKCS11Object key = Keys.genericSecret(session, keyValue);
        JavaName[] cases = {new JavaName(CKM_SHA224_HMAC, "HmacSHA224"), new JavaName(CKM_SHA384_HMAC, "HmacSHA384"),
                            new JavaName(CKM_SHA512_HMAC, "HmacSHA512")};
        for (JavaName c : cases) {
            Mac mac = Mac.getInstance(c.name());
            mac.init(new SecretKeySpec(keyValue, c.name()));
            assertArrayEquals(mac.doFinal(MESSAGE), sign(c.mechanism(), null, key, MESSAGE), c.name());
        }
        key.destroy();
    }

    private static NativePKCS11Object secretKey(int keyType, byte[] value, boolean wrap) throws Exception {
        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, keyType)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true)
                .with(CKA_SIGN, true)
                .with(CKA_VERIFY, true)
                .with(CKA_VALUE, value);
        if (wrap) t.with(CKA_WRAP, true).with(CKA_UNWRAP, true);
        return session.createObject(t.types(), t.values());
    }

    @Test
    void cmacMatchesRfc4493AndDes3CmacVerifiesOnTheToken() throws Exception {
        NativePKCS11Object aes = secretKey(CKK_AES, hex("2b7e151628aed2a6abf7158809cf4f3c"), false);
        assertEquals("bb1d6929e95937287fa37d129b756746", hex(sign(CKM_AES_CMAC, null, aes, new byte[0])));
        assertEquals("070a16b46b4d4144f79bdd9dd04a287c",
                hex(sign(CKM_AES_CMAC, null, aes, hex("6bc1bee22e409f96e93d7e117393172a"))));
        aes.destroy();

        NativePKCS11Object des3 = Keys.des3Key(session, true, false);
        des3.setBoolAttributeValue(CKA_SIGN, true);
        des3.setBoolAttributeValue(CKA_VERIFY, true);
        byte[] mac = sign(CKM_DES3_CMAC, null, des3, MESSAGE);
        assertEquals(8, mac.length);
        session.verifyInit(CKM_DES3_CMAC, null, des3);
        assertTrue(session.verify(MESSAGE, 0, MESSAGE.length, mac, 0, mac.length));
        session.verifyInit(CKM_DES3_CMAC, null, des3);
        assertFalse(session.verify(MESSAGE, 0, MESSAGE.length, Check.flipped(mac, 0), 0, mac.length));
        des3.destroy();
    }

    // CKM_AES_KEY_WRAP_PAD as SoftHSM2 does it: the RFC 5649 wrap, the same as the
    // platform's for a key whose length is a multiple of 8 (SoftHSM2 first pads
    // other lengths with zero bytes to a multiple of 8, so those differ).
    @Test
    void paddedAesKeyWrapIsTheRfc5649Wrap() throws Exception {
        byte[] kekValue = hex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8");
        byte[] keyValue = hex("c37b7e6492584340bed12207808941155068f738aabbccdd");
        NativePKCS11Object kek = secretKey(CKK_AES, kekValue, true);
        NativePKCS11Object key = secretKey(CKK_GENERIC_SECRET, keyValue, false);
        byte[] out = new byte[64];
        byte[] wrapped = head(out, session.wrapKey(CKM_AES_KEY_WRAP_PAD, null, kek, key, out, 0));
        Cipher kwp = Cipher.getInstance("AES/KWP/NoPadding");
        kwp.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(kekValue, "AES"));
        assertArrayEquals(kwp.doFinal(keyValue), wrapped);

        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true);
        NativePKCS11Object back = session.unwrapKey(CKM_AES_KEY_WRAP_PAD, null, kek, wrapped, 0, wrapped.length,
                t.types(), t.values());
        assertArrayEquals(keyValue, back.getByteArrayAttributeValue(CKA_VALUE));
        back.destroy();
        key.destroy();
        kek.destroy();
    }

    @Test
    void ed25519SignaturesAreVerifiedByJava() throws Exception {
        Template pub = Template.of().with(CKA_TOKEN, false).with(CKA_EC_PARAMS, hex("06032b6570")).with(CKA_VERIFY, true);
        Template priv = Template.of().with(CKA_TOKEN, false).with(CKA_PRIVATE, true).with(CKA_SIGN, true);
        PKCS11Object[] pair = session.generateKeyPair(CKM_EC_EDWARDS_KEY_PAIR_GEN, null,
                pub.types(), pub.values(), priv.types(), priv.values());
        NativePKCS11Object privateKey = (NativePKCS11Object) pair[0];
        NativePKCS11Object publicKey = (NativePKCS11Object) pair[1];
        byte[] point = publicKey.getByteArrayAttributeValue(CKA_EC_POINT);
        // A DER octet string around the 32-byte public key.
        assertEquals(34, point.length);
        byte[] spki = new byte[44];
        System.arraycopy(hex("302a300506032b6570032100"), 0, spki, 0, 12);
        System.arraycopy(point, 2, spki, 12, 32);
        PublicKey jkey = KeyFactory.getInstance("Ed25519").generatePublic(new X509EncodedKeySpec(spki));
        assertTrue(verifiedByJava("Ed25519", jkey, sign(CKM_EDDSA, null, privateKey, MESSAGE)));
        privateKey.destroy();
        publicKey.destroy();
    }

    @Test
    void dsaHashVariantsOnGeneratedDomainParametersAreVerifiedByJava() throws Exception {
        Template domain = Template.of().with(CKA_TOKEN, false).with(CKA_PRIME_BITS, 1024);
        NativePKCS11Object parameters = session.generateKey(CKM_DSA_PARAMETER_GEN, null, domain.types(), domain.values());
        BigInteger p = parameters.getBigIntegerAttributeValue(CKA_PRIME);
        BigInteger q = parameters.getBigIntegerAttributeValue(CKA_SUBPRIME);
        BigInteger g = parameters.getBigIntegerAttributeValue(CKA_BASE);
        assertEquals(1024, p.bitLength());

        Template pub = Template.of().with(CKA_TOKEN, false).with(CKA_PRIME, p).with(CKA_SUBPRIME, q).with(CKA_BASE, g)
                .with(CKA_VERIFY, true);
        Template priv = Template.of().with(CKA_TOKEN, false).with(CKA_PRIVATE, true).with(CKA_SIGN, true);
        PKCS11Object[] pair = session.generateKeyPair(CKM_DSA_KEY_PAIR_GEN, null,
                pub.types(), pub.values(), priv.types(), priv.values());
        NativePKCS11Object privateKey = (NativePKCS11Object) pair[0];
        NativePKCS11Object publicKey = (NativePKCS11Object) pair[1];
        BigInteger y = new BigInteger(1, publicKey.getByteArrayAttributeValue(CKA_VALUE));
        PublicKey jkey = KeyFactory.getInstance("DSA").generatePublic(new DSAPublicKeySpec(y, p, q, g));
        JavaName[] cases = {new JavaName(CKM_DSA_SHA224, "SHA224withDSAinP1363Format"),
                            new JavaName(CKM_DSA_SHA256, "SHA256withDSAinP1363Format"),
                            new JavaName(CKM_DSA_SHA384, "SHA384withDSAinP1363Format"),
                            new JavaName(CKM_DSA_SHA512, "SHA512withDSAinP1363Format")};
        for (JavaName c : cases) {
            assertTrue(verifiedByJava(c.name(), jkey, sign(c.mechanism(), null, privateKey, MESSAGE)), c.name());
        }
        privateKey.destroy();
        publicKey.destroy();
        parameters.destroy();

        Template dh = Template.of().with(CKA_TOKEN, false).with(CKA_PRIME_BITS, 512);
        NativePKCS11Object dhParameters = session.generateKey(CKM_DH_PKCS_PARAMETER_GEN, null, dh.types(), dh.values());
        assertEquals(512, dhParameters.getBigIntegerAttributeValue(CKA_PRIME).bitLength());
        dhParameters.destroy();
    }
}
