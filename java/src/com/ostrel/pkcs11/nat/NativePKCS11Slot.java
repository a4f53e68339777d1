package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechanismInfo;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;

/** A slot of a bound module. */
public class NativePKCS11Slot implements PKCS11Slot {
    static {
        BridgeLibrary.ensureLoaded();
    }

    protected final NativePKCS11 pkcs11;
    protected final int slotID;

    public NativePKCS11Slot(NativePKCS11 pkcs11, int slotID) {
        this.pkcs11 = pkcs11;
        this.slotID = slotID;
    }

    public NativePKCS11 getPKCS11() { return pkcs11; }

    @Override
    public int getSlotID() { return slotID; }

    @Override
    public String toString() { return "NativePKCS11Slot[0x" + Integer.toHexString(slotID) + "]"; }

    public native PKCS11SlotInfo getInfo() throws PKCS11Exception;

    public native PKCS11TokenInfo getTokenInfo() throws PKCS11Exception;

    /** The slot's mechanism types, duplicates removed, in the module's order. */
    public native int[] getMechanismList() throws PKCS11Exception;

    public native PKCS11MechanismInfo getMechanismInfo(int mechanism) throws PKCS11Exception;

    /** Initialises the token: SO PIN and a label of at most 32 bytes (blank-padded). */
    public native void initToken(String pin, String label) throws PKCS11Exception;

    /** Opens a session; flags are CKF_SERIAL_SESSION (required by Cryptoki) and CKF_RW_SESSION. Callbacks are not supported. */
    public native NativePKCS11Session openSession(int flags, Object callback, Object reserved) throws PKCS11Exception;

    public native void closeAllSessions() throws PKCS11Exception;
}
