package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechanismInfo;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;

/**
 * A slot of a bound module: its information, its token's, its mechanisms, token
 * initialisation and sessions.
 *
 * <p>Slots come from {@link NativePKCS11#getSlotList} and {@link NativePKCS11#waitForSlotEvent}.
 * Every method raises {@link PKCS11Exception} with the module's return value unchanged when
 * its Cryptoki call fails (for example {@code CKR_SLOT_ID_INVALID},
 * {@code CKR_TOKEN_NOT_PRESENT}), or as it lists; a slot whose module object is missing raises
 * "obj is null". Any number of threads may call at once.
 */
public class NativePKCS11Slot implements PKCS11Slot {
    static {
        BridgeLibrary.ensureLoaded();
    }

    // True only in an object whose class is NativePKCS11Slot itself, not a subclass: the
    // bridge then reads its fields below without asking the VM for the object's class.
    private final boolean exactClass = getClass() == NativePKCS11Slot.class;

    /** The module the slot belongs to. */
    protected final NativePKCS11 pkcs11;
    /** The Cryptoki slot ID, bit for bit. */
    protected final int slotID;

    /**
     * Wraps a slot ID; the module's slot methods make these.
     *
     * @param pkcs11 the module the slot belongs to
     * @param slotID the Cryptoki slot ID
     */
    public NativePKCS11Slot(NativePKCS11 pkcs11, int slotID) {
        this.pkcs11 = pkcs11;
        this.slotID = slotID;
    }

    /**
     * The module the slot belongs to.
     *
     * @return the module
     */
    public NativePKCS11 getPKCS11() { return pkcs11; }

    @Override
    public int getSlotID() { return slotID; }

    @Override
    public String toString() { return "NativePKCS11Slot[0x" + Integer.toHexString(slotID) + "]"; }

    /**
     * The slot's information (C_GetSlotInfo).
     *
     * @return the description, manufacturer, flags and versions of the slot
     * @throws PKCS11Exception with the module's code
     */
    public native PKCS11SlotInfo getInfo() throws PKCS11Exception;

    /**
     * The information of the token in the slot (C_GetTokenInfo).
     *
     * @return the label, flags, counters, sizes and versions of the token
     * @throws PKCS11Exception with the module's code, such as CKR_TOKEN_NOT_PRESENT
     */
    public native PKCS11TokenInfo getTokenInfo() throws PKCS11Exception;

    /**
     * The mechanism types the slot's token supports (C_GetMechanismList: a length query,
     * then the list).
     *
     * @return the types, duplicates removed, in the module's order
     * @throws PKCS11Exception CKR_BUFFER_TOO_SMALL when the list grew between the two calls;
     *         the module's code
     */
    public native int[] getMechanismList() throws PKCS11Exception;

    /**
     * What the token does with one mechanism (C_GetMechanismInfo).
     *
     * @param mechanism the mechanism type
     * @return its key sizes and flags
     * @throws PKCS11Exception with the module's code, such as CKR_MECHANISM_INVALID
     */
    public native PKCS11MechanismInfo getMechanismInfo(int mechanism) throws PKCS11Exception;

    /**
     * Initialises the token (C_InitToken): every object is destroyed and the user PIN reset.
     * The PIN's bytes are wiped from native memory when the call ends.
     *
     * @param pin the security officer's PIN, at most 50 bytes in modified UTF-8
     * @param label the new label, at most 32 bytes in modified UTF-8, padded with blanks
     * @throws PKCS11Exception "initToken(): pin is null" or "initToken(): label is null";
     *         "buffer too small for string!" for a longer PIN or label; the module's code, such
     *         as CKR_PIN_INCORRECT or CKR_SESSION_EXISTS
     */
    public native void initToken(String pin, String label) throws PKCS11Exception;

    /**
     * Opens a session with the token (C_OpenSession).
     *
     * @param flags CKF_SERIAL_SESSION (which Cryptoki requires), with CKF_RW_SESSION for a
     *        R/W session
     * @param callback must be null: notification callbacks are not supported
     * @param reserved ignored; pass null
     * @return the new session
     * @throws PKCS11Exception "Sorry, callbacks not supported!" for a callback; the module's
     *         code, such as CKR_SESSION_PARALLEL_NOT_SUPPORTED without CKF_SERIAL_SESSION, or
     *         CKR_TOKEN_WRITE_PROTECTED for a R/W session on a write-protected token
     */
    public native NativePKCS11Session openSession(int flags, Object callback, Object reserved) throws PKCS11Exception;

    /**
     * Closes every session of the application with the token (C_CloseAllSessions).
     *
     * @throws PKCS11Exception with the module's code
     */
    public native void closeAllSessions() throws PKCS11Exception;
}
