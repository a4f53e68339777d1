package com.ostrel.pkcs11;

/** General information about a Cryptoki module (CK_INFO). Versions are major * 256 + minor. */
public final class PKCS11Info {
    private final int cryptokiVersion;
    private final String manufacturerID;
    private final int flags;
    private final String libraryDescription;
    private final int libraryVersion;

    /**
     * Makes the object from its values (the bridge calls this with the module's answer).
     *
     * @param cryptokiVersion the Cryptoki version the module implements, as major * 256 + minor
     * @param manufacturerID the manufacturer, trailing blanks trimmed
     * @param flags the flags, bit for bit
     * @param libraryDescription the library description, trailing blanks trimmed
     * @param libraryVersion the library version, as major * 256 + minor
     */
    public PKCS11Info(int cryptokiVersion, String manufacturerID, int flags,
                      String libraryDescription, int libraryVersion) {
        this.cryptokiVersion = cryptokiVersion;
        this.manufacturerID = manufacturerID;
        this.flags = flags;
        this.libraryDescription = libraryDescription;
        this.libraryVersion = libraryVersion;
    }

    /** @return the Cryptoki version the module implements, as major * 256 + minor */
    public int getCryptokiVersion() { return cryptokiVersion; }
    /** @return the manufacturer, trailing blanks trimmed */
    public String getManufacturerID() { return manufacturerID; }
    /** @return the flags, bit for bit */
    public int getFlags() { return flags; }
    /** @return the library description, trailing blanks trimmed */
    public String getLibraryDescription() { return libraryDescription; }
    /** @return the library version, as major * 256 + minor */
    public int getLibraryVersion() { return libraryVersion; }

    @Override
    public String toString() {
        return "PKCS11Info[cryptoki " + Versions.toString(cryptokiVersion) + ", manufacturer \""
                + manufacturerID + "\", flags 0x" + Integer.toHexString(flags) + ", library \""
                + libraryDescription + "\" " + Versions.toString(libraryVersion) + "]";
    }
}
