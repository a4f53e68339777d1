package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.e2e.Check.head;
import static com.ostrel.pkcs11.e2e.Check.hex;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.security.MessageDigest;
import org.junit.jupiter.api.Test;

/** SHA-1 and MD5 against known answers; digesting keys; saved state and the dual functions. */
class DigestTest {
    private static final byte[] ABC = ascii("abc");
    private static final byte[] FOX = ascii("The quick brown fox jumps over the lazy dog");

    @ClassSession
    private static NativePKCS11Session session;

    private static byte[] digest(int mechanism, byte[] data) throws Exception {
        byte[] out = new byte[32];
        session.digestInit(mechanism, null);
        return head(out, session.digest(data, 0, data.length, out, 0));
    }

    private static byte[] digestInParts(int mechanism, byte[] data, int... cuts) throws Exception {
        session.digestInit(mechanism, null);
        int from = 0;
        for (int cut : cuts) {
            session.digestUpdate(data, from, cut - from);
            from = cut;
        }
        session.digestUpdate(data, from, data.length - from);
        byte[] out = new byte[32];
        return head(out, session.digestFinal(out, 0));
    }

    @Test
    void digestsEqualTheKnownAnswers() throws Exception {
        record KnownDigest(int mechanism, byte[] input, String digest) {}
        KnownDigest[] cases = {
            new KnownDigest(CKM_SHA_1, ABC, "a9993e364706816aba3e25717850c26c9cd0d89d"),
            new KnownDigest(CKM_SHA_1, FOX, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"),
            new KnownDigest(CKM_SHA_1, new byte[0], "da39a3ee5e6b4b0d3255bfef95601890afd80709"),
            new KnownDigest(CKM_MD5, ABC, "900150983cd24fb0d6963f7d28e17f72"),
            new KnownDigest(CKM_MD5, FOX, "9e107d9d372bb6826bd81d3542a419d6"),
            new KnownDigest(CKM_MD5, new byte[0], "d41d8cd98f00b204e9800998ecf8427e"),
        };
        for (KnownDigest c : cases) {
            int mechanism = c.mechanism();
            byte[] input = c.input();
            String expected = c.digest();
            assertEquals(expected, hex(digest(mechanism, input)), "single-part");
            assertEquals(expected, hex(digestInParts(mechanism, input, input.length / 3, input.length / 2)),
                    "multi-part");
        }
    }

    @Test
    void digestFinalNeedsRoomForTheWholeDigest() throws Exception {
        session.digestInit(CKM_SHA_1, null);
        session.digestUpdate(ABC, 0, 3);
        byte[] out = new byte[20 + 4];
        assertCode(CKR_BUFFER_TOO_SMALL, () -> session.digestFinal(out, 5));
        assertEquals(20, session.digestFinal(out, 4));
        assertEquals("a9993e364706816aba3e25717850c26c9cd0d89d", hex(java.util.Arrays.copyOfRange(out, 4, 24)));
    }

    @Test
    void digestKeyDigestsTheKeysValue() throws Exception {
        byte[] value = ascii("a generic secret");
        NativePKCS11Object secret = Keys.genericSecret(session, value);
        session.digestInit(CKM_SHA_1, null);
        session.digestUpdate(ABC, 0, 3);
        session.digestKey(secret);
        byte[] out = new byte[20];
        session.digestFinal(out, 0);
        MessageDigest platform = MessageDigest.getInstance("SHA-1");
        platform.update(ABC);
        platform.update(value);
        assertArrayEquals(platform.digest(), out);

        // SoftHSM digests sensitive keys with SHA-1 only.
        NativePKCS11Object sensitive = Keys.des3Key(session, true, false);
        session.digestInit(CKM_MD5, null);
        assertCode(CKR_KEY_INDIGESTIBLE, () -> session.digestKey(sensitive));
        session.digestFinal(out, 0);
        assertCode(CKR_OPERATION_NOT_INITIALIZED, () -> session.digestKey(secret));
    }

    @Test
    void operationStateCannotBeSavedAndTheDigestSurvivesTheAttempt() throws Exception {
        session.digestInit(CKM_SHA_1, null);
        session.digestUpdate(ABC, 0, 2);
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, session::getOperationState);
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.setOperationState(new byte[16], null, null));
        assertCode(CKR_OPERATION_ACTIVE, () -> session.digestInit(CKM_MD5, null));
        session.digestUpdate(ABC, 2, 1);
        byte[] out = new byte[20];
        session.digestFinal(out, 0);
        assertEquals("a9993e364706816aba3e25717850c26c9cd0d89d", hex(out));
    }

    @Test
    void dualFunctionUpdatesAreNotOffered() throws Exception {
        byte[] out = new byte[64];
        NativePKCS11Object key = Keys.des3Key(session, false, false);
        session.digestInit(CKM_SHA_1, null);
        // One operation at a time: the digest leaves no room for a second one to combine with.
        assertCode(CKR_OPERATION_ACTIVE, () -> session.encryptInit(CKM_DES3_ECB, null, key));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.digestEncryptUpdate(ABC, 0, 3, out, 0));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.decryptDigestUpdate(ABC, 0, 3, out, 0));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.signEncryptUpdate(ABC, 0, 3, out, 0));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.decryptVerifyUpdate(ABC, 0, 3, out, 0));
        session.digestFinal(out, 0);
    }
}
