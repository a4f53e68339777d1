package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** The token's random number generator, and the functions for parallel operations. */
class RandomTest {
    @ClassSession(login = false)
    private static NativePKCS11Session session;

    @Test
    void randomBytesFillExactlyTheWindow() throws Exception {
        byte[] seed = Check.ascii("some seed material");
        byte[] seedCopy = seed.clone();
        session.seedRandom(seed, 2, 10);
        assertArrayEquals(seedCopy, seed);

        byte[] first = new byte[48];
        byte[] second = new byte[48];
        session.generateRandom(first, 8, 32);
        session.generateRandom(second, 8, 32);
        byte[] zeros = new byte[8];
        for (byte[] draw : new byte[][] {first, second}) {
            assertArrayEquals(zeros, Arrays.copyOfRange(draw, 0, 8), "before the window");
            assertArrayEquals(zeros, Arrays.copyOfRange(draw, 40, 48), "after the window");
            assertFalse(Arrays.equals(new byte[32], Arrays.copyOfRange(draw, 8, 40)), "not all zero");
        }
        assertFalse(Arrays.equals(first, second), "two draws differ");

        byte[] untouched = new byte[4];
        session.generateRandom(untouched, 4, 0);
        assertArrayEquals(new byte[4], untouched);
    }

    @Test
    void noFunctionRunsInParallel() throws Exception {
        // CKR_FUNCTION_NOT_PARALLEL is the answer "nothing runs in parallel" for the status, an error for cancel.
        assertFalse(session.getFunctionStatus());
        assertCode(CKR_FUNCTION_NOT_PARALLEL, session::cancelFunction);
        NativePKCS11Session closed = SoftToken.slot().openSession(SoftToken.RW_SESSION, null, null);
        closed.close();
        assertCode(CKR_SESSION_HANDLE_INVALID, closed::getFunctionStatus);
    }
}
