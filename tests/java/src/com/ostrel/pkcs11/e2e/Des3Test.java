package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.e2e.Check.head;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.io.ByteArrayOutputStream;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** DES3 keys in ECB and CBC, single- and multi-part, checked against the Java platform's DESede. */
class Des3Test {
    private static final byte[] IV = {1, 2, 3, 4, 5, 6, 7, 8};
    private static final byte[] BLOCKS = ascii("twenty-four bytes of it!");  // three 8-byte blocks
    private static final byte[] ODD = ascii("twenty-one bytes, odd");

    @ClassSession
    private static NativePKCS11Session session;
    private static NativePKCS11Object key;
    private static SecretKeySpec platformKey;

    @BeforeAll
    static void makeKey() throws Exception {
        key = Keys.des3Key(session, false, true);
        byte[] value = key.getByteArrayAttributeValue(CKA_VALUE);
        assertEquals(24, value.length);
        platformKey = new SecretKeySpec(value, "DESede");
    }

    private static byte[] platform(String transformation, int mode, byte[] data) throws Exception {
        Cipher cipher = Cipher.getInstance(transformation);
        if (transformation.contains("CBC")) {
            cipher.init(mode, platformKey, new IvParameterSpec(IV));
        } else {
            cipher.init(mode, platformKey);
        }
        return cipher.doFinal(data);
    }

    private static byte[] encrypt(int mechanism, Object parameter, byte[] data) throws Exception {
        byte[] out = new byte[data.length + 8];
        session.encryptInit(mechanism, parameter, key);
        return head(out, session.encrypt(data, 0, data.length, out, 0));
    }

    private static byte[] decrypt(int mechanism, Object parameter, byte[] data) throws Exception {
        byte[] out = new byte[data.length];
        session.decryptInit(mechanism, parameter, key);
        return head(out, session.decrypt(data, 0, data.length, out, 0));
    }

    /** A DES3 mode: the token's mechanism, the platform's transformation, and data that suits it. */
    private record Mode(String name, int mechanism, String transformation) {
        Object iv() { return mechanism == CKM_DES3_ECB ? null : IV.clone(); }
        boolean padded() { return mechanism == CKM_DES3_CBC_PAD; }
        byte[] plain() { return padded() ? ODD : BLOCKS; }
    }

    private static final Mode[] MODES = {
        new Mode("ECB", CKM_DES3_ECB, "DESede/ECB/NoPadding"),
        new Mode("CBC", CKM_DES3_CBC, "DESede/CBC/NoPadding"),
        new Mode("CBC_PAD", CKM_DES3_CBC_PAD, "DESede/CBC/PKCS5Padding"),
    };

    @Test
    void singlePartEncryptionMatchesThePlatformAndDecryptsBack() throws Exception {
        for (Mode mode : MODES) {
            byte[] encrypted = encrypt(mode.mechanism(), mode.iv(), mode.plain());
            assertArrayEquals(platform(mode.transformation(), Cipher.ENCRYPT_MODE, mode.plain()), encrypted, mode.name());
            assertArrayEquals(mode.plain(), decrypt(mode.mechanism(), mode.iv(), encrypted), mode.name());
        }
    }

    @Test
    void multiPartEncryptionAndDecryptionMatchSinglePart() throws Exception {
        for (Mode mode : MODES) {
            byte[] plain = mode.plain();
            // Parts that cut across block boundaries, an empty one among them; the token holds back
            // what does not fill a block, and Final gives out the rest.
            byte[] encrypted = run(true, mode.mechanism(), mode.iv(), plain, 0, 5, 5, 14, plain.length);
            assertArrayEquals(encrypt(mode.mechanism(), mode.iv(), plain), encrypted, mode.name());
            assertArrayEquals(plain, run(false, mode.mechanism(), mode.iv(), encrypted, 0, 3, 17, encrypted.length),
                    mode.name());
        }
    }

    private static byte[] run(boolean encrypt, int mechanism, Object iv, byte[] in, int... cuts) throws Exception {
        ByteArrayOutputStream result = new ByteArrayOutputStream();
        byte[] out = new byte[64];
        if (encrypt) session.encryptInit(mechanism, iv, key);
        else session.decryptInit(mechanism, iv, key);
        for (int i = 0; i + 1 < cuts.length; i++) {
            int n = encrypt
                    ? session.encryptUpdate(in, cuts[i], cuts[i + 1] - cuts[i], out, 0)
                    : session.decryptUpdate(in, cuts[i], cuts[i + 1] - cuts[i], out, 0);
            result.write(out, 0, n);
        }
        int n = encrypt ? session.encryptFinal(out, 0) : session.decryptFinal(out, 0);
        result.write(out, 0, n);
        return result.toByteArray();
    }

    @Test
    void sizesAndParametersAreCheckedByTheModule() throws Exception {
        byte[] out = new byte[32];
        session.encryptInit(CKM_DES3_ECB, null, key);
        assertCode(CKR_BUFFER_TOO_SMALL, () -> session.encrypt(BLOCKS, 0, 16, new byte[8], 0));
        assertEquals(16, session.encrypt(BLOCKS, 0, 16, out, 0), "the operation survives a short buffer");

        session.encryptInit(CKM_DES3_ECB, null, key);
        assertCode(CKR_DATA_LEN_RANGE, () -> session.encrypt(BLOCKS, 0, 15, out, 0));
        session.decryptInit(CKM_DES3_ECB, null, key);
        assertCode(CKR_ENCRYPTED_DATA_LEN_RANGE, () -> session.decrypt(BLOCKS, 0, 15, out, 0));

        // SoftHSM answers an IV of the wrong length with MECHANISM_INVALID and bad padding with GENERAL_ERROR.
        assertCode(CKR_MECHANISM_INVALID, () -> session.encryptInit(CKM_DES3_CBC, new byte[4], key));
        byte[] garbage = encrypt(CKM_DES3_CBC, IV, BLOCKS);
        session.decryptInit(CKM_DES3_CBC_PAD, IV, key);
        assertCode(CKR_GENERAL_ERROR, () -> session.decrypt(garbage, 0, garbage.length, out, 0));
    }
}
