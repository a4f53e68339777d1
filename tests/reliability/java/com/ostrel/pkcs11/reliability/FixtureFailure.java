package com.ostrel.pkcs11.reliability;

/** What the hostile fixtures throw when the bridge asks them for a value: it must reach the caller unchanged. */
public final class FixtureFailure extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** How many have been made: a call that succeeds after one was thrown has swallowed it. */
    static long made;

    public FixtureFailure(String what) {
        super(what + " refused by a hostile fixture");
        made++;
    }
}
