package com.ostrel.pkcs11.nat;

/**
 * C_Finalize of a bound module, for {@link NativePKCS11#close()}.
 *
 * <p>The bridge's native methods are a fixed set without C_Finalize, so this one native method
 * lives in the adapter library, which binding by path uses anyway: a private copy of it (found
 * by {@link AdapterLibrary}) is loaded into the JVM the first time a binding is closed. The
 * function reads no state of the adapter: it calls the C_Finalize entry of the function list it
 * is given, whether the module was bound directly or through a copy of the adapter.
 */
final class ModuleLifecycle {
    private ModuleLifecycle() {}

    private static boolean loaded;

    /**
     * Loads the library that holds {@link #finalizeModule}, once.
     *
     * @return null when it is loaded, else why it could not be
     */
    static synchronized String ensureLoaded() {
        if (loaded) return null;
        AdapterLibrary.Found found;
        try {
            found = AdapterLibrary.find();
        } catch (TrustedPath.Refused e) {
            return e.getMessage();
        }
        String failure = BridgeLibrary.loadCopy(found.source, AdapterLibrary.FILE);
        if (failure != null) return found.place + ": " + failure;
        loaded = true;
        return null;
    }

    /**
     * Calls the module's C_Finalize with a null argument.
     *
     * @param functionList the address of the module's function list, not 0
     * @return the module's CK_RV (CKR_FUNCTION_NOT_SUPPORTED where the list has no C_Finalize)
     */
    static native long finalizeModule(long functionList);
}
