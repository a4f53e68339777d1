package com.ostrel.pkcs11;

/** General information about a Cryptoki module (CK_INFO). Versions are major * 256 + minor. */
public final class PKCS11Info {
    private final int cryptokiVersion;
    private final String manufacturerID;
    private final int flags;
    private final String libraryDescription;
    private final int libraryVersion;

    public PKCS11Info(int cryptokiVersion, String manufacturerID, int flags,
                      String libraryDescription, int libraryVersion) {
        this.cryptokiVersion = cryptokiVersion;
        this.manufacturerID = manufacturerID;
        this.flags = flags;
        this.libraryDescription = libraryDescription;
        this.libraryVersion = libraryVersion;
    }

    public int getCryptokiVersion() { return cryptokiVersion; }
    public String getManufacturerID() { return manufacturerID; }
    public int getFlags() { return flags; }
    public String getLibraryDescription() { return libraryDescription; }
    public int getLibraryVersion() { return libraryVersion; }

    @Override
    public String toString() {
        return "PKCS11Info[cryptoki " + Versions.toString(cryptokiVersion) + ", manufacturer \""
                + manufacturerID + "\", flags 0x" + Integer.toHexString(flags) + ", library \""
                + libraryDescription + "\" " + Versions.toString(libraryVersion) + "]";
    }
}
