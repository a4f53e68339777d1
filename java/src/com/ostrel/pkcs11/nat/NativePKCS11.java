package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11Slot;
import java.nio.file.FileSystemException;

/**
 * One bound Cryptoki module: the entry point of the binding.
 *
 * <p>Binding loads the module's shared library, checks that its function list says Cryptoki
 * 2.0 or 2.01, and initialises the module (telling a 2.01 module that the application is
 * multi-threaded). The module stays loaded and initialised until the process ends; it is
 * never finalised. Bind each module once per process and share the object: every method of
 * the binding may be called from any number of threads at once, and the module's own
 * locking orders them.
 *
 * <p>The first use of a class of this package loads the bridge library; see the README's
 * "Using it from Java" for where it is looked for.
 */
public class NativePKCS11 {
    static {
        BridgeLibrary.ensureLoaded();
    }

    // True only in an object whose class is NativePKCS11 itself, not a subclass: the
    // bridge then reads its fields below without asking the VM for the object's class.
    private final boolean exactClass = getClass() == NativePKCS11.class;

    /** Address of the module's CK_FUNCTION_LIST; 0 when no module is bound. */
    protected final long functionList;

    /**
     * Binds the Cryptoki module in a file.
     *
     * <p>When binding fails, the exception is the bridge's own (its message and code as
     * {@link #loadPKCS11Library} describes), and its {@linkplain Throwable#getCause() cause} is a
     * {@link FileSystemException} whose message names the file and, as far as Java can see, the
     * reason: no such file, not readable, a directory, not a shared library for this platform,
     * not a Cryptoki module, a version the bridge does not bind.
     *
     * @param fileName the module's path (at most 200 bytes in modified UTF-8); a bare file name
     *        is looked up on the dynamic loader's search path
     * @throws PKCS11Exception when the module cannot be bound (see {@link #loadPKCS11Library})
     */
    public NativePKCS11(String fileName) throws PKCS11Exception {
        try {
            this.functionList = loadPKCS11Library(fileName);
        } catch (PKCS11Exception e) {
            throw withContext(e, fileName);
        }
    }

    /**
     * Wraps a function list address that {@link #loadPKCS11Library} returned.
     *
     * @param functionList the address of the module's function list; 0 for no module
     */
    protected NativePKCS11(long functionList) {
        this.functionList = functionList;
    }

    /**
     * The address of the bound module's function list.
     *
     * @return the address, or 0 when no module is bound
     */
    public long getFunctionList() {
        return functionList;
    }

    /**
     * Loads a Cryptoki module, checks its function list's version and initialises it.
     *
     * @param fileName the module's path, at most 200 bytes in modified UTF-8
     * @return the address of the module's function list, never 0
     * @throws PKCS11Exception by message: "string is null" for a null name; "buffer too small
     *         for string!" for a name longer than 200 bytes; "LoadLibrary() failed" when the
     *         library cannot be loaded; "GetProcAddress() failed" when it has no
     *         C_GetFunctionList; "C_GetFunctionList() failed" when that fails or gives no list;
     *         "wrong Cryptoki version (M.m)" when the list says a version other than 2.0 or
     *         2.01; or with the module's code when C_Initialize fails (for example
     *         CKR_CRYPTOKI_ALREADY_INITIALIZED when the module is bound a second time). The
     *         library stays loaded even when a later step fails.
     */
    public static native long loadPKCS11Library(String fileName) throws PKCS11Exception;

    /**
     * General information about the module (C_GetInfo).
     *
     * @return the Cryptoki version, manufacturer, flags, description and library version
     * @throws PKCS11Exception with the module's code when C_GetInfo fails, or "functionList is
     *         null" when no module is bound
     */
    public native PKCS11Info getInfo() throws PKCS11Exception;

    /**
     * The module's slots (C_GetSlotList), in the module's order.
     *
     * @param tokenPresent true for the slots with a token in them only
     * @return the slots, as {@link NativePKCS11Slot}s; empty when there are none
     * @throws PKCS11Exception with the module's code when C_GetSlotList fails; by message when
     *         a slot ID does not fit in 32 bits
     */
    public native PKCS11Slot[] getSlotList(boolean tokenPresent) throws PKCS11Exception;

    /**
     * Waits for a slot event (C_WaitForSlotEvent): a token inserted or removed.
     *
     * @param blocking true to wait until an event occurs; false to return at once
     * @return the slot of the event, or null when not blocking and no event is pending
     * @throws PKCS11Exception with the module's code (CKR_FUNCTION_NOT_SUPPORTED from many
     *         modules; CKR_CRYPTOKI_NOT_INITIALIZED when the module is finalised meanwhile)
     */
    public native NativePKCS11Slot waitForSlotEvent(boolean blocking) throws PKCS11Exception;

    /** Adds to a binding failure which file it was and, as far as Java can see, why. */
    private static PKCS11Exception withContext(PKCS11Exception e, String fileName) {
        if (fileName == null) return e;
        String message = e.getMessage();
        String reason;
        if (e.hasErrorCode()) {
            reason = "the module loaded, but its C_Initialize failed with " + message;
        } else if ("LoadLibrary() failed".equals(message)) {
            reason = ModuleFile.whyNotLoadable(fileName);
        } else if ("GetProcAddress() failed".equals(message)) {
            reason = "a shared library without C_GetFunctionList: not a Cryptoki module";
        } else if ("C_GetFunctionList() failed".equals(message)) {
            reason = "the module's C_GetFunctionList failed or gave no function list";
        } else if (message != null && message.startsWith("wrong Cryptoki version")) {
            reason = "its function list says a version the bridge does not bind (2.0 and 2.01 only);"
                    + " bind it through the 2.01 adapter";
        } else if ("buffer too small for string!".equals(message)) {
            reason = "the path is longer than the 200 bytes the bridge takes";
        } else {
            return e;
        }
        try {
            e.initCause(new FileSystemException(fileName, null, reason));
        } catch (IllegalStateException alreadySet) {
            // The cause was set elsewhere: keep it.
        }
        return e;
    }

    /**
     * Binds a Cryptoki module by its path, choosing how by itself.
     *
     * @param modulePath the module's path
     * @return the binding
     * @throws PKCS11Exception when the module cannot be bound
     */
    public static NativePKCS11 bind(String modulePath) throws PKCS11Exception {
        return bind(modulePath, null);
    }

    /**
     * Binds a Cryptoki module by its path, with an initialisation string, choosing how by itself.
     *
     * @param modulePath the module's path
     * @param initString the module's initialisation string, or null for none
     * @return the binding
     * @throws PKCS11Exception when the module cannot be bound
     */
    public static NativePKCS11 bind(String modulePath, String initString) throws PKCS11Exception {
        // Provisional: replaced by the binding-by-path work.
        return new NativePKCS11(modulePath);
    }
}
