package com.ostrel.pkcs11;

/** Information about a session (CK_SESSION_INFO without its slot ID). */
public final class PKCS11SessionInfo {
    private final int state;
    private final int flags;
    private final int deviceError;

    public PKCS11SessionInfo(int state, int flags, int deviceError) {
        this.state = state;
        this.flags = flags;
        this.deviceError = deviceError;
    }

    public int getState() { return state; }
    public int getFlags() { return flags; }
    public int getDeviceError() { return deviceError; }

    @Override
    public String toString() {
        return "PKCS11SessionInfo[state " + state + ", flags 0x" + Integer.toHexString(flags)
                + ", device error " + deviceError + "]";
    }
}
