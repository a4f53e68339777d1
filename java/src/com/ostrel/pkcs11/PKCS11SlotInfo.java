package com.ostrel.pkcs11;

/** Information about a slot (CK_SLOT_INFO). Versions are major * 256 + minor. */
public final class PKCS11SlotInfo {
    private final String slotDescription;
    private final String manufacturerID;
    private final int flags;
    private final int hardwareVersion;
    private final int firmwareVersion;

    public PKCS11SlotInfo(String slotDescription, String manufacturerID, int flags,
                          int hardwareVersion, int firmwareVersion) {
        this.slotDescription = slotDescription;
        this.manufacturerID = manufacturerID;
        this.flags = flags;
        this.hardwareVersion = hardwareVersion;
        this.firmwareVersion = firmwareVersion;
    }

    public String getSlotDescription() { return slotDescription; }
    public String getManufacturerID() { return manufacturerID; }
    public int getFlags() { return flags; }
    public int getHardwareVersion() { return hardwareVersion; }
    public int getFirmwareVersion() { return firmwareVersion; }

    @Override
    public String toString() {
        return "PKCS11SlotInfo[\"" + slotDescription + "\", manufacturer \"" + manufacturerID
                + "\", flags 0x" + Integer.toHexString(flags) + ", hardware "
                + Versions.toString(hardwareVersion) + ", firmware " + Versions.toString(firmwareVersion) + "]";
    }
}
