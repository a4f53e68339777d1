package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.e2e.Check.flipped;
import static com.ostrel.pkcs11.e2e.Check.head;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.math.BigInteger;
import java.security.Signature;
import java.util.Arrays;
import javax.crypto.Cipher;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** RSA key pairs: signatures checked by the Java platform, and encryption both ways. */
class RsaTest {
    private static final byte[] MESSAGE = ascii("Sign here, please: the quick brown fox jumps over the lazy dog.");

    @ClassSession
    private static NativePKCS11Session session;
    private static NativePKCS11Object privateKey, publicKey;

    @BeforeAll
    static void makeKeyPair() throws Exception {
        NativePKCS11Object[] pair = Keys.rsaKeyPair(session, 1024);
        privateKey = pair[0];
        publicKey = pair[1];
    }

    @Test
    void keyPairComesPrivateKeyFirst() throws Exception {
        assertEquals(CKO_PRIVATE_KEY, privateKey.getIntAttributeValue(CKA_CLASS));
        assertEquals(CKO_PUBLIC_KEY, publicKey.getIntAttributeValue(CKA_CLASS));
        assertEquals(session, privateKey.getSession());
        assertEquals(1024, publicKey.getIntAttributeValue(CKA_MODULUS_BITS));
        assertEquals(BigInteger.valueOf(65537), publicKey.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT));
        assertEquals(1024, publicKey.getBigIntegerAttributeValue(CKA_MODULUS).bitLength());
        assertEquals(publicKey.getBigIntegerAttributeValue(CKA_MODULUS),
                privateKey.getBigIntegerAttributeValue(CKA_MODULUS));
    }

    @Test
    void singlePartSignatureVerifiesOnTokenAndPlatformAndTamperingFails() throws Exception {
        // The message and the signature sit inside larger arrays: the windows pick them out.
        byte[] in = new byte[MESSAGE.length + 7];
        System.arraycopy(MESSAGE, 0, in, 3, MESSAGE.length);
        byte[] out = new byte[200];
        Arrays.fill(out, (byte) 0x5A);
        session.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
        assertEquals(128, session.sign(in, 3, MESSAGE.length, out, 10));
        assertEquals(0x5A, out[9]);
        assertEquals(0x5A, out[138]);
        byte[] signature = Arrays.copyOfRange(out, 10, 138);

        Signature platform = Signature.getInstance("SHA1withRSA");
        platform.initVerify(Keys.javaPublicKey(publicKey));
        platform.update(MESSAGE);
        assertTrue(platform.verify(signature), "the Java platform accepts the token's signature");

        assertTrue(verify(MESSAGE, signature));
        assertFalse(verify(flipped(MESSAGE, 0), signature), "tampered data");
        assertFalse(verify(MESSAGE, flipped(signature, 127)), "tampered signature");
        // A signature of the wrong length is an error, not a verdict.
        session.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
        assertCode(CKR_SIGNATURE_LEN_RANGE, () -> session.verify(MESSAGE, 0, MESSAGE.length, signature, 0, 127));
        // A false verdict ends the verification.
        session.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
        assertFalse(session.verify(MESSAGE, 0, 1, signature, 0, 128));
        assertCode(CKR_OPERATION_NOT_INITIALIZED,
                () -> session.verify(MESSAGE, 0, MESSAGE.length, signature, 0, 128));
    }

    private static boolean verify(byte[] data, byte[] signature) throws Exception {
        session.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
        return session.verify(data, 0, data.length, signature, 0, signature.length);
    }

    @Test
    void multiPartSignatureEqualsTheSinglePartOne() throws Exception {
        byte[] single = new byte[128];
        session.signInit(CKM_MD5_RSA_PKCS, null, privateKey);
        session.sign(MESSAGE, 0, MESSAGE.length, single, 0);

        byte[] multi = new byte[128];
        session.signInit(CKM_MD5_RSA_PKCS, null, privateKey);
        session.signUpdate(MESSAGE, 0, 10);
        session.signUpdate(MESSAGE, 10, 0);
        session.signUpdate(MESSAGE, 10, MESSAGE.length - 10);
        assertEquals(128, session.signFinal(multi, 0));
        assertArrayEquals(single, multi, "PKCS #1 v1.5 signatures are deterministic");

        session.verifyInit(CKM_MD5_RSA_PKCS, null, publicKey);
        session.verifyUpdate(MESSAGE, 0, 20);
        session.verifyUpdate(MESSAGE, 20, MESSAGE.length - 20);
        assertTrue(session.verifyFinal(multi, 0, 128));

        session.verifyInit(CKM_MD5_RSA_PKCS, null, publicKey);
        session.verifyUpdate(MESSAGE, 0, MESSAGE.length - 1);
        assertFalse(session.verifyFinal(multi, 0, 128), "one byte of data missing");
    }

    @Test
    void signatureIntoTooSmallABufferCanBeRetried() throws Exception {
        session.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
        assertCode(CKR_BUFFER_TOO_SMALL, () -> session.sign(MESSAGE, 0, MESSAGE.length, new byte[10], 0));
        byte[] signature = new byte[128];
        assertEquals(128, session.sign(MESSAGE, 0, MESSAGE.length, signature, 0));
        assertTrue(verify(MESSAGE, signature));
    }

    @Test
    void tokenDecryptsWhatItAndThePlatformEncrypted() throws Exception {
        byte[] secret = ascii("sixteen secrets!");
        byte[] encrypted = new byte[128];
        session.encryptInit(CKM_RSA_PKCS, null, publicKey);
        assertEquals(128, session.encrypt(secret, 0, secret.length, encrypted, 0));
        assertArrayEquals(secret, decrypt(CKM_RSA_PKCS, encrypted));

        Cipher platform = Cipher.getInstance("RSA/ECB/PKCS1Padding");
        platform.init(Cipher.ENCRYPT_MODE, Keys.javaPublicKey(publicKey));
        assertArrayEquals(secret, decrypt(CKM_RSA_PKCS, platform.doFinal(secret)));

        // Raw RSA gives back the whole modulus length, the data right-aligned.
        byte[] raw = new byte[128];
        raw[127] = 42;
        session.encryptInit(CKM_RSA_X_509, null, publicKey);
        session.encrypt(raw, 0, raw.length, encrypted, 0);
        assertArrayEquals(raw, decrypt(CKM_RSA_X_509, encrypted));

        // SoftHSM answers data beyond k - 11 bytes with a general error.
        session.encryptInit(CKM_RSA_PKCS, null, publicKey);
        assertCode(CKR_GENERAL_ERROR, () -> session.encrypt(new byte[118], 0, 118, encrypted, 0));
    }

    private static byte[] decrypt(int mechanism, byte[] encrypted) throws Exception {
        byte[] plain = new byte[128];
        session.decryptInit(mechanism, null, privateKey);
        return head(plain, session.decrypt(encrypted, 0, encrypted.length, plain, 0));
    }

    @Test
    void signAndVerifyWithRecoveryAreNotOffered() {
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.signRecoverInit(CKM_RSA_PKCS, null, privateKey));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.verifyRecoverInit(CKM_RSA_PKCS, null, publicKey));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.signRecover(MESSAGE, 0, 4, new byte[128], 0));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.verifyRecover(new byte[128], 0, 128, new byte[128], 0));
    }

    @Test
    void keysAreCheckedForWhatTheyMayDo() {
        assertCode(CKR_KEY_FUNCTION_NOT_PERMITTED, () -> session.verifyInit(CKM_SHA1_RSA_PKCS, null, privateKey));
        assertCode(CKR_KEY_TYPE_INCONSISTENT, () -> session.encryptInit(CKM_DES3_ECB, null, publicKey));
    }
}
