package com.ostrel.pkcs11.nat;

/**
 * Loads the native bridge once. The system property
 * {@code com.ostrel.pkcs11.library} names the library file; without it the
 * library "pkcs11" is found on java.library.path.
 */
final class BridgeLibrary {
    static final String PROPERTY = "com.ostrel.pkcs11.library";

    private BridgeLibrary() {}

    static {
        String path = System.getProperty(PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("pkcs11");
        }
    }

    /** Touching this method runs the static initialiser above exactly once. */
    static void ensureLoaded() {}
}
