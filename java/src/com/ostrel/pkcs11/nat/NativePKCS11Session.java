package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11SessionInfo;

/**
 * A session with a token. Byte arrays travel as windows: (array, offset,
 * length) for input, (array, offset) for output, whose room runs to the end
 * of the array; the data methods return the number of bytes written.
 */
public class NativePKCS11Session implements AutoCloseable {
    static {
        BridgeLibrary.ensureLoaded();
    }

    protected final NativePKCS11Slot slot;
    protected final int sessionID;

    public NativePKCS11Session(NativePKCS11Slot slot, int sessionID) {
        this.slot = slot;
        this.sessionID = sessionID;
    }

    public NativePKCS11Slot getSlot() { return slot; }

    public int getSessionID() { return sessionID; }

    @Override
    public String toString() { return "NativePKCS11Session[0x" + Integer.toHexString(sessionID) + "]"; }

    // Session lifecycle, login, PINs and operation state

    @Override
    public native void close() throws PKCS11Exception;

    public native PKCS11SessionInfo getInfo() throws PKCS11Exception;

    public native void login(boolean securityOfficer, String pin) throws PKCS11Exception;

    public native void logout() throws PKCS11Exception;

    public native void initPIN(String pin) throws PKCS11Exception;

    public native void setPIN(String oldPin, String newPin) throws PKCS11Exception;

    public native byte[] getOperationState() throws PKCS11Exception;

    public native void setOperationState(byte[] state, NativePKCS11Object encryptionKey,
                                         NativePKCS11Object authenticationKey) throws PKCS11Exception;

    // Starting operations

    public native void encryptInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    public native void decryptInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    public native void signInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    public native void signRecoverInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    public native void verifyInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    public native void verifyRecoverInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    public native void digestInit(int mechanism, Object parameter) throws PKCS11Exception;

    public native void digestKey(NativePKCS11Object key) throws PKCS11Exception;

    // Data through an operation

    public native int encrypt(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native int encryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native int encryptFinal(byte[] out, int outOff) throws PKCS11Exception;

    public native int decrypt(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native int decryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native int decryptFinal(byte[] out, int outOff) throws PKCS11Exception;

    public native int digest(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native void digestUpdate(byte[] in, int inOff, int inLen) throws PKCS11Exception;

    public native int digestFinal(byte[] out, int outOff) throws PKCS11Exception;

    public native int sign(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native void signUpdate(byte[] in, int inOff, int inLen) throws PKCS11Exception;

    public native int signFinal(byte[] out, int outOff) throws PKCS11Exception;

    public native int signRecover(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native void verifyUpdate(byte[] in, int inOff, int inLen) throws PKCS11Exception;

    public native int digestEncryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native int decryptDigestUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native int signEncryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    public native int decryptVerifyUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    // Verification: an invalid signature is an answer (false, or -1), not an exception

    public native boolean verify(byte[] data, int dataOff, int dataLen, byte[] signature, int sigOff, int sigLen) throws PKCS11Exception;

    public native boolean verifyFinal(byte[] signature, int sigOff, int sigLen) throws PKCS11Exception;

    public native int verifyRecover(byte[] signature, int sigOff, int sigLen, byte[] out, int outOff) throws PKCS11Exception;

    // Random numbers and parallel functions

    public native void seedRandom(byte[] seed, int seedOff, int seedLen) throws PKCS11Exception;

    public native void generateRandom(byte[] out, int outOff, int outLen) throws PKCS11Exception;

    public native boolean getFunctionStatus() throws PKCS11Exception;

    public native void cancelFunction() throws PKCS11Exception;

    // Objects: templates are parallel arrays of attribute types and values

    public native NativePKCS11Object createObject(int[] types, Object[] values) throws PKCS11Exception;

    public native void findObjectsInit(int[] types, Object[] values) throws PKCS11Exception;

    /** The next object of the search, or null at its end. */
    public native NativePKCS11Object findObject() throws PKCS11Exception;

    public native void findObjectsFinal() throws PKCS11Exception;

    // Keys

    public native NativePKCS11Object generateKey(int mechanism, Object parameter, int[] types, Object[] values) throws PKCS11Exception;

    /** Returns {private key, public key}. */
    public native PKCS11Object[] generateKeyPair(int mechanism, Object parameter, int[] publicTypes, Object[] publicValues,
                                                 int[] privateTypes, Object[] privateValues) throws PKCS11Exception;

    public native int wrapKey(int mechanism, Object parameter, NativePKCS11Object wrappingKey, NativePKCS11Object key,
                              byte[] out, int outOff) throws PKCS11Exception;

    public native NativePKCS11Object unwrapKey(int mechanism, Object parameter, NativePKCS11Object unwrappingKey,
                                               byte[] wrapped, int wrappedOff, int wrappedLen,
                                               int[] types, Object[] values) throws PKCS11Exception;

    public native NativePKCS11Object deriveKey(int mechanism, Object parameter, NativePKCS11Object baseKey,
                                               int[] types, Object[] values) throws PKCS11Exception;
}
