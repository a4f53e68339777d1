package com.ostrel.pkcs11;

/** Cryptoki versions (CK_VERSION), which travel as major * 256 + minor. */
public final class Versions {
    private Versions() {}

    /**
     * The major version.
     *
     * @param version a version as major * 256 + minor
     * @return the major version, 0 to 255
     */
    public static int major(int version) { return (version >> 8) & 0xFF; }

    /**
     * The minor version.
     *
     * @param version a version as major * 256 + minor
     * @return the minor version, 0 to 255
     */
    public static int minor(int version) { return version & 0xFF; }

    /**
     * A version as text: the minor as the module reports it.
     *
     * @param version a version as major * 256 + minor
     * @return "2.40" for 0x0228, "3.5" for 0x0305
     */
    public static String toString(int version) {
        int minor = minor(version);
        return major(version) + "." + minor;
    }
}
