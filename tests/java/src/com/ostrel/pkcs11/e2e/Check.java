package com.ostrel.pkcs11.e2e;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import java.nio.charset.StandardCharsets;
import java.util.HexFormat;
import org.junit.jupiter.api.function.Executable;

/** Assertions on what the bridge raised, and byte helpers. */
final class Check {
    private Check() {}

    /** The call raises a PKCS11Exception with this return value. */
    static PKCS11Exception assertCode(int expected, Executable call) {
        PKCS11Exception e = assertThrows(PKCS11Exception.class, call);
        assertTrue(e.hasErrorCode(), () -> "raised by message: " + e.getMessage());
        assertEquals(PKCS11Exception.describe(expected), PKCS11Exception.describe(e.getErrorCode()));
        return e;
    }

    /** The call raises a PKCS11Exception with this message of the bridge. */
    static void assertMessage(String expected, Executable call) {
        PKCS11Exception e = assertThrows(PKCS11Exception.class, call);
        assertFalse(e.hasErrorCode(), () -> "raised by code: " + e.getMessage());
        assertEquals(expected, e.getMessage());
    }

    static byte[] hex(String digits) {
        return HexFormat.of().parseHex(digits.replace(" ", ""));
    }

    static String hex(byte[] bytes) {
        return HexFormat.of().formatHex(bytes);
    }

    static byte[] ascii(String text) {
        return text.getBytes(StandardCharsets.US_ASCII);
    }

    /** n bytes of a known pattern: seed, seed + 7, seed + 14, ... */
    static byte[] pattern(int n, int seed) {
        byte[] bytes = new byte[n];
        for (int i = 0; i < n; i++) bytes[i] = (byte) (seed + 7 * i);
        return bytes;
    }

    /** The first n bytes of an array. */
    static byte[] head(byte[] bytes, int n) {
        return java.util.Arrays.copyOf(bytes, n);
    }

    /** A copy with one bit flipped. */
    static byte[] flipped(byte[] bytes, int index) {
        byte[] copy = bytes.clone();
        copy[index] ^= 0x01;
        return copy;
    }
}
