package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.pattern;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import javax.crypto.Cipher;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** What a call does to the arrays it is given: only its windows are read and written. */
class WindowTest {
    private static final int MIB = 1 << 20;

    @ClassSession
    private static NativePKCS11Session session;
    private static NativePKCS11Object key;
    private static SecretKeySpec platformKey;

    @BeforeAll
    static void makeKey() throws Exception {
        key = Keys.des3Key(session, false, true);
        platformKey = new SecretKeySpec(key.getByteArrayAttributeValue(CKA_VALUE), "DESede");
    }

    private static byte[] platformEcb(byte[] data, int off, int len) throws Exception {
        Cipher cipher = Cipher.getInstance("DESede/ECB/NoPadding");
        cipher.init(Cipher.ENCRYPT_MODE, platformKey);
        return cipher.doFinal(data, off, len);
    }

    @Test
    void bytesOutsideTheWindowsThatAnotherThreadWritesDuringTheCallAreKept() throws Exception {
        // A long call (DES3 of 4 MiB takes the token a good part of a second)
        // into the middle of large arrays; another thread writes before the
        // input window and before the output window while it runs. On a
        // loaded machine the writer may come too late: the call is tried again.
        for (int attempt = 1; ; attempt++) {
            if (callWithWriterDuringIt()) return;
            assertTrue(attempt < 5, "the writer never ran while the call did");
        }
    }

    /** One call with the writer; false when the writer did not write during the call. */
    private static boolean callWithWriterDuringIt() throws Exception {
        int length = 4 * MIB;
        byte[] in = pattern(6 * MIB, 3);
        byte[] out = new byte[10 * MIB];
        int inOff = MIB;
        int outOff = 5 * MIB;
        byte[] expected = platformEcb(in, inOff, length);

        CountDownLatch calling = new CountDownLatch(1);
        long[] writtenAt = new long[1];
        Thread writer = new Thread(() -> {
            try {
                calling.await();
                Thread.sleep(20);
            } catch (InterruptedException e) {
                return;
            }
            Arrays.fill(out, 0, 4096, (byte) 0x5A);
            Arrays.fill(out, outOff - 4096, outOff, (byte) 0x5B);
            Arrays.fill(in, 0, 4096, (byte) 0x5C);
            writtenAt[0] = System.nanoTime();
        });
        writer.start();
        session.encryptInit(CKM_DES3_ECB, null, key);
        long calledAt = System.nanoTime();
        calling.countDown();
        int n = session.encrypt(in, inOff, length, out, outOff);
        long returnedAt = System.nanoTime();
        writer.join();

        assertEquals(length, n);
        assertArrayEquals(expected, Arrays.copyOfRange(out, outOff, outOff + length));
        // The room behind the output holds what it held: nothing was written there.
        for (int i = outOff + length; i < out.length; i++) assertEquals(0, out[i], "room byte " + i);
        if (writtenAt[0] < calledAt || writtenAt[0] >= returnedAt) return false;
        for (int i = 0; i < 4096; i++) {
            assertEquals((byte) 0x5A, out[i], "output array byte " + i);
            assertEquals((byte) 0x5B, out[outOff - 4096 + i], "output array byte " + (outOff - 4096 + i));
            assertEquals((byte) 0x5C, in[i], "input array byte " + i);
        }
        return true;
    }

    @Test
    void oneArrayAsInputAndOutputEndsHoldingTheOutput() throws Exception {
        for (int size : new int[] {64, 4096, 2 * MIB}) {
            byte[] buf = pattern(size + 16, 3);
            byte[] expected = platformEcb(buf, 8, size);
            byte[] head = Arrays.copyOf(buf, 8);
            session.encryptInit(CKM_DES3_ECB, null, key);
            assertEquals(size, session.encrypt(buf, 8, size, buf, 8));
            assertArrayEquals(expected, Arrays.copyOfRange(buf, 8, 8 + size), size + " bytes in place");
            assertArrayEquals(head, Arrays.copyOf(buf, 8), "the bytes before the windows");
        }
    }
}
