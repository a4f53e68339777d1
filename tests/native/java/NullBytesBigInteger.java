package com.ostrel.pkcs11.testfixtures;

import java.math.BigInteger;

/** A number whose toByteArray() returns null. */
public class NullBytesBigInteger extends BigInteger {
    private static final long serialVersionUID = 1L;

    public NullBytesBigInteger() {
        super("255");
    }

    @Override
    public byte[] toByteArray() {
        return null;
    }
}
