package com.ostrel.pkcs11;

/** Information about a mechanism (CK_MECHANISM_INFO). */
public final class PKCS11MechanismInfo {
    private final int minKeySize;
    private final int maxKeySize;
    private final int flags;

    public PKCS11MechanismInfo(int minKeySize, int maxKeySize, int flags) {
        this.minKeySize = minKeySize;
        this.maxKeySize = maxKeySize;
        this.flags = flags;
    }

    public int getMinKeySize() { return minKeySize; }
    public int getMaxKeySize() { return maxKeySize; }
    public int getFlags() { return flags; }

    @Override
    public String toString() {
        return "PKCS11MechanismInfo[key size " + Integer.toUnsignedString(minKeySize) + ".."
                + Integer.toUnsignedString(maxKeySize) + ", flags 0x" + Integer.toHexString(flags) + "]";
    }
}
