package com.ostrel.pkcs11.testing;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import org.junit.jupiter.api.function.Executable;

/** Assertions on what the bridge raised, shared by the Java test suites. */
public final class Raised {
    private Raised() {}

    /**
     * The call raises a PKCS11Exception with this return value.
     *
     * @param expected the Cryptoki return value
     * @param call what raises it
     * @return the exception raised
     */
    public static PKCS11Exception assertCode(int expected, Executable call) {
        PKCS11Exception e = assertThrows(PKCS11Exception.class, call);
        assertTrue(e.hasErrorCode(), () -> "raised by message: " + e.getMessage());
        assertEquals(PKCS11Exception.describe(expected), PKCS11Exception.describe(e.getErrorCode()));
        return e;
    }

    /**
     * The call raises a PKCS11Exception with this message of the bridge.
     *
     * @param expected the bridge's message
     * @param call what raises it
     */
    public static void assertMessage(String expected, Executable call) {
        PKCS11Exception e = assertThrows(PKCS11Exception.class, call);
        assertFalse(e.hasErrorCode(), () -> "raised by code: " + e.getMessage());
        assertEquals(expected, e.getMessage());
    }
}
