package com.ostrel.pkcs11.e2e;

import java.nio.charset.StandardCharsets;
import java.util.HexFormat;

/** Byte helpers of the end-to-end tests. */
final class Check {
    private Check() {}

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
