package com.ostrel.pkcs11;

/**
 * Information about a token (CK_TOKEN_INFO). Counters and sizes are the
 * module's values bit for bit; CK_UNAVAILABLE_INFORMATION reads as -1.
 * The UTC time is null unless the token has a clock (CKF_CLOCK_ON_TOKEN).
 */
public final class PKCS11TokenInfo {
    private final String label;
    private final String manufacturerID;
    private final String model;
    private final String serialNumber;
    private final int flags;
    private final int maxSessionCount;
    private final int sessionCount;
    private final int maxRwSessionCount;
    private final int rwSessionCount;
    private final int maxPinLen;
    private final int minPinLen;
    private final int totalPublicMemory;
    private final int freePublicMemory;
    private final int totalPrivateMemory;
    private final int freePrivateMemory;
    private final int hardwareVersion;
    private final int firmwareVersion;
    private final String utcTime;

    public PKCS11TokenInfo(String label, String manufacturerID, String model, String serialNumber,
                           int flags, int maxSessionCount, int sessionCount, int maxRwSessionCount,
                           int rwSessionCount, int maxPinLen, int minPinLen, int totalPublicMemory,
                           int freePublicMemory, int totalPrivateMemory, int freePrivateMemory,
                           int hardwareVersion, int firmwareVersion, String utcTime) {
        this.label = label;
        this.manufacturerID = manufacturerID;
        this.model = model;
        this.serialNumber = serialNumber;
        this.flags = flags;
        this.maxSessionCount = maxSessionCount;
        this.sessionCount = sessionCount;
        this.maxRwSessionCount = maxRwSessionCount;
        this.rwSessionCount = rwSessionCount;
        this.maxPinLen = maxPinLen;
        this.minPinLen = minPinLen;
        this.totalPublicMemory = totalPublicMemory;
        this.freePublicMemory = freePublicMemory;
        this.totalPrivateMemory = totalPrivateMemory;
        this.freePrivateMemory = freePrivateMemory;
        this.hardwareVersion = hardwareVersion;
        this.firmwareVersion = firmwareVersion;
        this.utcTime = utcTime;
    }

    public String getLabel() { return label; }
    public String getManufacturerID() { return manufacturerID; }
    public String getModel() { return model; }
    public String getSerialNumber() { return serialNumber; }
    public int getFlags() { return flags; }
    public int getMaxSessionCount() { return maxSessionCount; }
    public int getSessionCount() { return sessionCount; }
    public int getMaxRwSessionCount() { return maxRwSessionCount; }
    public int getRwSessionCount() { return rwSessionCount; }
    public int getMaxPinLen() { return maxPinLen; }
    public int getMinPinLen() { return minPinLen; }
    public int getTotalPublicMemory() { return totalPublicMemory; }
    public int getFreePublicMemory() { return freePublicMemory; }
    public int getTotalPrivateMemory() { return totalPrivateMemory; }
    public int getFreePrivateMemory() { return freePrivateMemory; }
    public int getHardwareVersion() { return hardwareVersion; }
    public int getFirmwareVersion() { return firmwareVersion; }
    public String getUtcTime() { return utcTime; }

    @Override
    public String toString() {
        return "PKCS11TokenInfo[label \"" + label + "\", manufacturer \"" + manufacturerID + "\", model \""
                + model + "\", serial \"" + serialNumber + "\", flags 0x" + Integer.toHexString(flags)
                + ", sessions " + sessionCount + "/" + maxSessionCount + ", rw sessions " + rwSessionCount
                + "/" + maxRwSessionCount + ", PIN " + minPinLen + ".." + maxPinLen + ", hardware "
                + Versions.toString(hardwareVersion) + ", firmware " + Versions.toString(firmwareVersion)
                + (utcTime == null ? "" : ", time " + utcTime) + "]";
    }
}
