package com.ostrel.pkcs11;

/** Information about a slot (CK_SLOT_INFO). Versions are major * 256 + minor. */
public final class PKCS11SlotInfo {
    private final String slotDescription;
    private final String manufacturerID;
    private final int flags;
    private final int hardwareVersion;
    private final int firmwareVersion;

    /**
     * Makes the object from its values (the bridge calls this with the module's answer).
     *
     * @param slotDescription the slot description, trailing blanks trimmed
     * @param manufacturerID the manufacturer, trailing blanks trimmed
     * @param flags the flags, bit for bit
     * @param hardwareVersion the hardware version, as major * 256 + minor
     * @param firmwareVersion the firmware version, as major * 256 + minor
     */
    public PKCS11SlotInfo(String slotDescription, String manufacturerID, int flags,
                          int hardwareVersion, int firmwareVersion) {
        this.slotDescription = slotDescription;
        this.manufacturerID = manufacturerID;
        this.flags = flags;
        this.hardwareVersion = hardwareVersion;
        this.firmwareVersion = firmwareVersion;
    }

    /** @return the slot description, trailing blanks trimmed */
    public String getSlotDescription() { return slotDescription; }
    /** @return the manufacturer, trailing blanks trimmed */
    public String getManufacturerID() { return manufacturerID; }
    /** @return the flags, bit for bit */
    public int getFlags() { return flags; }
    /** @return the hardware version, as major * 256 + minor */
    public int getHardwareVersion() { return hardwareVersion; }
    /** @return the firmware version, as major * 256 + minor */
    public int getFirmwareVersion() { return firmwareVersion; }

    @Override
    public String toString() {
        return "PKCS11SlotInfo[\"" + slotDescription + "\", manufacturer \"" + manufacturerID
                + "\", flags 0x" + Integer.toHexString(flags) + ", hardware "
                + Versions.toString(hardwareVersion) + ", firmware " + Versions.toString(firmwareVersion) + "]";
    }
}
