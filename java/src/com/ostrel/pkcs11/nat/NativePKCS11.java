package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11Slot;

/** One bound Cryptoki module. */
public class NativePKCS11 {
    static {
        BridgeLibrary.ensureLoaded();
    }

    /** Address of the module's CK_FUNCTION_LIST; 0 when no module is bound. */
    protected final long functionList;

    /**
     * Loads the Cryptoki module file, checks that its function list says 2.0
     * or 2.01, and initialises it. The module stays loaded until the process ends.
     */
    public NativePKCS11(String fileName) throws PKCS11Exception {
        this.functionList = loadPKCS11Library(fileName);
    }

    /** Wraps a function list address that loadPKCS11Library returned. */
    protected NativePKCS11(long functionList) {
        this.functionList = functionList;
    }

    public long getFunctionList() {
        return functionList;
    }

    public static native long loadPKCS11Library(String fileName) throws PKCS11Exception;

    public native PKCS11Info getInfo() throws PKCS11Exception;

    public native PKCS11Slot[] getSlotList(boolean tokenPresent) throws PKCS11Exception;

    /** Null when non-blocking and no event is pending. */
    public native NativePKCS11Slot waitForSlotEvent(boolean blocking) throws PKCS11Exception;
}
