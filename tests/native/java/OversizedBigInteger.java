package com.ostrel.pkcs11.testfixtures;

import java.math.BigInteger;

/** The number 1 whose toByteArray() returns far more bytes than bitLength() promises. */
public class OversizedBigInteger extends BigInteger {
    private static final long serialVersionUID = 1L;
    private final int byteCount;

    public OversizedBigInteger(int byteCount) {
        super("1");
        this.byteCount = byteCount;
    }

    @Override
    public byte[] toByteArray() {
        byte[] bytes = new byte[byteCount];
        java.util.Arrays.fill(bytes, (byte) 0x7F);
        return bytes;
    }
}
