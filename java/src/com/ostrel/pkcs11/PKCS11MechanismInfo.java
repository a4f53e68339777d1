package com.ostrel.pkcs11;

/** Information about a mechanism (CK_MECHANISM_INFO). */
public final class PKCS11MechanismInfo {
    private final int minKeySize;
    private final int maxKeySize;
    private final int flags;

    /**
     * Makes the object from its values (the bridge calls this with the module's answer).
     *
     * @param minKeySize the smallest key size (bits or bytes, as the mechanism defines)
     * @param maxKeySize the largest key size (bits or bytes, as the mechanism defines)
     * @param flags the flags, bit for bit
     */
    public PKCS11MechanismInfo(int minKeySize, int maxKeySize, int flags) {
        this.minKeySize = minKeySize;
        this.maxKeySize = maxKeySize;
        this.flags = flags;
    }

    /** @return the smallest key size (bits or bytes, as the mechanism defines) */
    public int getMinKeySize() { return minKeySize; }
    /** @return the largest key size (bits or bytes, as the mechanism defines) */
    public int getMaxKeySize() { return maxKeySize; }
    /** @return the flags, bit for bit */
    public int getFlags() { return flags; }

    @Override
    public String toString() {
        return "PKCS11MechanismInfo[key size " + Integer.toUnsignedString(minKeySize) + ".."
                + Integer.toUnsignedString(maxKeySize) + ", flags 0x" + Integer.toHexString(flags) + "]";
    }
}
