package com.ostrel.pkcs11;

/** Information about a session (CK_SESSION_INFO without its slot ID). */
public final class PKCS11SessionInfo {
    private final int state;
    private final int flags;
    private final int deviceError;

    /**
     * Makes the object from its values (the bridge calls this with the module's answer).
     *
     * @param state the session state (CKS_ value: read-only or R/W, public, user or SO functions)
     * @param flags the flags, bit for bit
     * @param deviceError the device error code the module reports, or 0
     */
    public PKCS11SessionInfo(int state, int flags, int deviceError) {
        this.state = state;
        this.flags = flags;
        this.deviceError = deviceError;
    }

    /** @return the session state (CKS_ value: read-only or R/W, public, user or SO functions) */
    public int getState() { return state; }
    /** @return the flags, bit for bit */
    public int getFlags() { return flags; }
    /** @return the device error code the module reports, or 0 */
    public int getDeviceError() { return deviceError; }

    @Override
    public String toString() {
        return "PKCS11SessionInfo[state " + state + ", flags 0x" + Integer.toHexString(flags)
                + ", device error " + deviceError + "]";
    }
}
