package com.ostrel.pkcs11.testfixtures;

import java.math.BigInteger;

/** A number whose size cannot be asked: bitLength() throws. */
public class SizingFailsBigInteger extends BigInteger {
    private static final long serialVersionUID = 1L;

    public SizingFailsBigInteger() {
        super("255");
    }

    @Override
    public int bitLength() {
        throw new IllegalStateException("bitLength() refused");
    }
}
