package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11Slot;
import java.nio.file.FileSystemException;

/**
 * One bound Cryptoki module: the entry point of the binding.
 *
 * <p>{@link #bind(String, String)} binds any module by its path, through a private instance of
 * the 2.01 adapter (directly where the adapter does not take it: a 2.0 list), and initialises it
 * (telling the module that the application is multi-threaded). Several modules may be bound at
 * once, each through its own adapter instance. The constructor binds a module the bridge takes
 * as it is (2.0 or 2.01, or the adapter itself set up by {@code PKCS11_ADAPTER_MODULE}).
 *
 * <p>A module stays bound until {@link #close()} finalises it (C_Finalize), which waits for the
 * calls in flight and refuses new ones; then it may be bound again. Every method of the binding
 * may be called from any number of threads at once, and the module's own locking orders them.
 *
 * <p>The first use of a class of this package loads the bridge library; the
 * {@linkplain com.ostrel.pkcs11.nat package description} says where it is looked for.
 */
public class NativePKCS11 implements AutoCloseable {
    static {
        BridgeLibrary.ensureLoaded();
    }

    // True only in an object whose class is NativePKCS11 itself, not a subclass: the
    // bridge then reads its fields below without asking the VM for the object's class.
    private final boolean exactClass = getClass() == NativePKCS11.class;

    /**
     * Address of the module's CK_FUNCTION_LIST; 0 when no module is bound, and from
     * {@link #close()} on. The bridge reads it on every call, from this object and through the
     * slots, sessions and objects of the binding.
     */
    protected volatile long functionList;

    /** The path the module was bound from, for messages; null when unknown. */
    private final String modulePath;

    /** The module's binding by path, shared with other bindings of it; null for the constructors'. */
    private final ModuleBinding.Bound bound;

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
        this.modulePath = fileName;
        this.bound = null;
    }

    /**
     * Wraps a function list address that {@link #loadPKCS11Library} returned.
     *
     * @param functionList the address of the module's function list; 0 for no module
     */
    protected NativePKCS11(long functionList) {
        this.functionList = functionList;
        this.modulePath = null;
        this.bound = null;
    }

    private NativePKCS11(ModuleBinding.Bound bound, String modulePath) {
        this.functionList = bound.functionList;
        this.modulePath = modulePath;
        this.bound = bound;
    }

    /**
     * The address of the bound module's function list.
     *
     * @return the address, or 0 when no module is bound or the binding is closed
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
        } else if (BridgeMessages.LOAD_FAILED.equals(message)) {
            reason = ModuleFile.whyNotLoadable(fileName);
        } else if (BridgeMessages.NO_GET_FUNCTION_LIST.equals(message)) {
            reason = "a shared library without C_GetFunctionList: not a Cryptoki module";
        } else if (BridgeMessages.GET_FUNCTION_LIST_FAILED.equals(message)) {
            reason = "the module's C_GetFunctionList failed or gave no function list";
        } else if (message != null && message.startsWith(BridgeMessages.prefix(BridgeMessages.WRONG_VERSION_FORMAT))) {
            reason = "its function list says a version the bridge does not bind (2.0 and 2.01 only);"
                    + " bind it through the 2.01 adapter";
        } else if (BridgeMessages.STRING_TOO_LONG.equals(message)) {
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
     * Binds a Cryptoki module by its path, choosing how by itself: the same as
     * {@link #bind(String, String) bind(modulePath, null)}.
     *
     * @param modulePath the module's path; a bare file name is looked up on the dynamic loader's
     *        search path
     * @return the binding, initialised; {@link #close() close} it when done
     * @throws PKCS11Exception when the module cannot be bound; see {@link #bind(String, String)}
     */
    public static NativePKCS11 bind(String modulePath) throws PKCS11Exception {
        return bind(modulePath, null);
    }

    /**
     * Binds a Cryptoki module by its path, with an initialisation string, choosing how by itself.
     *
     * <p>A module is bound through a private instance of the 2.01 adapter made for this binding
     * alone (which presents a 2.x list from 2.01 on, or a 3.x one, as 2.01, and counts the calls
     * in flight so that {@link #close()} can wait for them), or directly where the adapter does
     * not take it (a 2.0 list, or no adapter library at hand) and no initialisation string is
     * given. The adapter instance is a copy of the adapter library in a new folder only this user
     * can enter, with the module's path and the string beside it (so nothing another user could
     * change is read, no environment variable is read or set, and {@code PKCS11_ADAPTER_MODULE}
     * may name another module meanwhile). The adapter takes the module's "PKCS 11" interface
     * where the module offers C_GetInterface, else its C_GetFunctionList. The adapter library is
     * found as {@code com.ostrel.pkcs11.adapter} names it, else beside the bridge, else inside
     * the jar.
     *
     * <p>Several modules may be bound at once. Binding a module that is bound already (and not
     * closed), by the same path or by another that names the same file (a symbolic link and its
     * target are one module), gives a new binding that shares it; the module is finalised when the
     * last of them is closed. Such a binding with another initialisation string is refused: a
     * module is initialised once per process. A module that another part of the process
     * initialised already (the JDK's PKCS #11 provider, NSS, another binding: its C_Initialize
     * answers CKR_CRYPTOKI_ALREADY_INITIALIZED) is used as it is, and {@link #close()} never
     * finalises it.
     *
     * @param modulePath the module's path; a bare file name is looked up on the dynamic loader's
     *        search path
     * @param initString the module's initialisation string, passed as C_Initialize's
     *        {@code pReserved} (NSS's software token needs {@code configdir='sql:DIR'}); null for
     *        none
     * @return the binding, initialised; {@link #close() close} it when done
     * @throws PKCS11Exception whose message starts "cannot bind PATH: " and says why in words a
     *         person can act on: no such file, not a shared library or built for another
     *         architecture, not a Cryptoki module, the module needs an initialisation string, it
     *         refused C_Initialize (with the code), it is bound already with another
     *         initialisation string, the adapter library was not found. When the bridge raised
     *         the failure, its exception is the {@linkplain Throwable#getCause() cause}, unchanged,
     *         and
     *         {@link PKCS11Exception#getErrorCode()} and {@link PKCS11Exception#hasErrorCode()}
     *         answer as the bridge's exception does (the module's code for a refused
     *         C_Initialize)
     */
    public static NativePKCS11 bind(String modulePath, String initString) throws PKCS11Exception {
        return new NativePKCS11(ModuleBinding.bind(modulePath, initString), modulePath);
    }

    /**
     * Ends the binding. From the moment close is called, every new call on this binding, its
     * slots, sessions and objects is refused with a {@link PKCS11Exception} ("functionList is
     * null"), and {@link #getFunctionList()} answers 0, whatever binding of the module comes
     * after. Calls that other threads have in flight are waited for: the module is finalised only
     * once they have left it (a call that had read the binding just before close, and reaches
     * the module only after, is refused with {@code CKR_CRYPTOKI_NOT_INITIALIZED}). Closing a
     * closed binding does nothing.
     *
     * <p>What close finalises. A binding {@link #bind(String, String)} made finalises the module
     * (C_Finalize) when it is the last open binding of it; then the same module may be bound
     * again. A module that another part of the process had initialised before it was bound (the
     * JDK's PKCS #11 provider, NSS, another binding) is never finalised here: only the sessions
     * opened through this binding are closed. A binding made by the constructor finalises the
     * module it bound. Where a module is bound directly rather than through the adapter (a 2.0
     * list, or the constructor given the module itself), the calls in flight are not waited for:
     * close such a binding only once no other thread calls through it.
     *
     * <p>C_Finalize is reached through the adapter library (the bridge has no native method for
     * it): the first close loads a private copy of it, found as {@link #bind(String, String)}
     * finds it.
     *
     * @throws PKCS11Exception when the module's C_Finalize fails (with its code; the binding then
     *         stays open), or the adapter library cannot be loaded
     */
    @Override
    public void close() throws PKCS11Exception {
        synchronized (this) {
            long list = functionList;
            if (list == 0) return;
            functionList = 0;
            try {
                if (bound != null) {
                    ModuleBinding.unbind(bound, () -> finalizeModule(list));
                } else {
                    finalizeModule(list);
                }
            } catch (PKCS11Exception | RuntimeException e) {
                functionList = list;
                throw e;
            }
        }
    }

    /** C_Finalize through the module's list (the adapter's, which first waits for the calls in flight). */
    private void finalizeModule(long list) throws PKCS11Exception {
        String failure = ModuleLifecycle.ensureLoaded();
        if (failure != null) {
            throw new PKCS11Exception("cannot close the binding of " + describe()
                    + ": C_Finalize is reached through the adapter library, which could not be loaded: " + failure);
        }
        int rv = (int) ModuleLifecycle.finalizeModule(list);
        if (rv != 0 && rv != PKCS11Constants.CKR_CRYPTOKI_NOT_INITIALIZED) {
            throw new PKCS11Exception("C_Finalize of " + describe() + " failed with "
                    + PKCS11Exception.describe(rv) + "; the binding stays open", new PKCS11Exception(rv));
        }
    }

    private String describe() {
        return modulePath != null ? modulePath : "the module";
    }
}
