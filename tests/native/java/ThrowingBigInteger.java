package com.ostrel.pkcs11.testfixtures;

import java.math.BigInteger;

/** A number whose bytes cannot be had: toByteArray() throws. */
public class ThrowingBigInteger extends BigInteger {
    private static final long serialVersionUID = 1L;

    public ThrowingBigInteger() {
        super("255");
    }

    @Override
    public byte[] toByteArray() {
        throw new IllegalStateException("toByteArray() refused");
    }
}
