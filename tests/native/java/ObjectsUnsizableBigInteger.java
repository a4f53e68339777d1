package com.ostrel.pkcs11.testfixtures;

import java.math.BigInteger;

/** A value whose encoded size cannot be computed: bitLength() throws. */
public class ObjectsUnsizableBigInteger extends BigInteger {
    private static final long serialVersionUID = 1L;

    public ObjectsUnsizableBigInteger() {
        super("7");
    }

    @Override
    public int bitLength() {
        throw new IllegalStateException("no size");
    }
}
