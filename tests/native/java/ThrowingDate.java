package com.ostrel.pkcs11.testfixtures;

import java.util.Date;

/** A date whose time cannot be read: getTime() throws. */
public class ThrowingDate extends Date {
    private static final long serialVersionUID = 1L;

    @Override
    public long getTime() {
        throw new IllegalStateException("getTime() refused");
    }
}
