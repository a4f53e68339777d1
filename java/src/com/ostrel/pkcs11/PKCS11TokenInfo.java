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

    /**
     * Makes the object from its values (the bridge calls this with the module's answer).
     *
     * @param label the token label, trailing blanks trimmed
     * @param manufacturerID the manufacturer, trailing blanks trimmed
     * @param model the model, trailing blanks trimmed
     * @param serialNumber the serial number, trailing blanks trimmed
     * @param flags the flags, bit for bit
     * @param maxSessionCount the most sessions the token allows at once (0 for no limit, -1 when unknown)
     * @param sessionCount the number of sessions open now (-1 when unknown)
     * @param maxRwSessionCount the most R/W sessions the token allows at once (0 for no limit, -1 when unknown)
     * @param rwSessionCount the number of R/W sessions open now (-1 when unknown)
     * @param maxPinLen the longest PIN, in bytes
     * @param minPinLen the shortest PIN, in bytes
     * @param totalPublicMemory the memory for public objects, in bytes (-1 when unknown)
     * @param freePublicMemory the free memory for public objects, in bytes (-1 when unknown)
     * @param totalPrivateMemory the memory for private objects, in bytes (-1 when unknown)
     * @param freePrivateMemory the free memory for private objects, in bytes (-1 when unknown)
     * @param hardwareVersion the hardware version, as major * 256 + minor
     * @param firmwareVersion the firmware version, as major * 256 + minor
     * @param utcTime the token's clock as the 16 characters YYYYMMDDhhmmss00, or null when the token has no clock
     */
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

    /** @return the token label, trailing blanks trimmed */
    public String getLabel() { return label; }
    /** @return the manufacturer, trailing blanks trimmed */
    public String getManufacturerID() { return manufacturerID; }
    /** @return the model, trailing blanks trimmed */
    public String getModel() { return model; }
    /** @return the serial number, trailing blanks trimmed */
    public String getSerialNumber() { return serialNumber; }
    /** @return the flags, bit for bit */
    public int getFlags() { return flags; }
    /** @return the most sessions the token allows at once (0 for no limit, -1 when unknown) */
    public int getMaxSessionCount() { return maxSessionCount; }
    /** @return the number of sessions open now (-1 when unknown) */
    public int getSessionCount() { return sessionCount; }
    /** @return the most R/W sessions the token allows at once (0 for no limit, -1 when unknown) */
    public int getMaxRwSessionCount() { return maxRwSessionCount; }
    /** @return the number of R/W sessions open now (-1 when unknown) */
    public int getRwSessionCount() { return rwSessionCount; }
    /** @return the longest PIN, in bytes */
    public int getMaxPinLen() { return maxPinLen; }
    /** @return the shortest PIN, in bytes */
    public int getMinPinLen() { return minPinLen; }
    /** @return the memory for public objects, in bytes (-1 when unknown) */
    public int getTotalPublicMemory() { return totalPublicMemory; }
    /** @return the free memory for public objects, in bytes (-1 when unknown) */
    public int getFreePublicMemory() { return freePublicMemory; }
    /** @return the memory for private objects, in bytes (-1 when unknown) */
    public int getTotalPrivateMemory() { return totalPrivateMemory; }
    /** @return the free memory for private objects, in bytes (-1 when unknown) */
    public int getFreePrivateMemory() { return freePrivateMemory; }
    /** @return the hardware version, as major * 256 + minor */
    public int getHardwareVersion() { return hardwareVersion; }
    /** @return the firmware version, as major * 256 + minor */
    public int getFirmwareVersion() { return firmwareVersion; }
    /** @return the token's clock as the 16 characters YYYYMMDDhhmmss00, or null when the token has no clock */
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
