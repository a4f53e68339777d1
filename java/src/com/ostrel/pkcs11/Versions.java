package com.ostrel.pkcs11;

/** Versions travel as major * 256 + minor. */
public final class Versions {
    private Versions() {}

    public static int major(int version) { return (version >> 8) & 0xFF; }
    public static int minor(int version) { return version & 0xFF; }

    /** "2.40" for 0x0228, "3.5" for 0x0305: the minor as the module reports it. */
    public static String toString(int version) {
        int minor = minor(version);
        return major(version) + "." + minor;
    }
}
