package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11SessionInfo;

/**
 * A session with a token: login, PINs, cryptographic operations, objects and keys.
 *
 * <p>Sessions come from {@link NativePKCS11Slot#openSession}. Each method makes one Cryptoki
 * call on the session's handle (two where it first asks the module for a length). The session
 * is {@link AutoCloseable}: try-with-resources closes it, and the module destroys its session
 * objects with it.
 *
 * <p><b>Windows.</b> Byte arrays travel as windows: {@code (array, offset, length)} for input,
 * {@code (array, offset)} for output, whose room runs to the end of the array. A null array or
 * a negative offset or length raises {@code CKR_DATA_INVALID (0x20)}; a window that runs past the end of its array raises
 * {@code CKR_BUFFER_TOO_SMALL (0x150)}. The bridge does not ask the module for output lengths:
 * an output window with too little room gets the module's own {@code CKR_BUFFER_TOO_SMALL}.
 * The data methods return the number of bytes the module wrote; bytes outside the window are
 * never touched.
 *
 * <p><b>Output only on success.</b> An output array is written only when the module answers
 * {@code CKR_OK}, and then only the bytes the module reported, from the output offset on; the
 * rest of the room keeps what it held. After any failure (any exception, including a module
 * that reports more output than the room holds) the output array holds exactly what it held
 * before the call: a decryption the module refuses, such as an AEAD decryption whose tag does
 * not verify ({@code CKR_ENCRYPTED_DATA_INVALID}), leaves no plaintext in it, and a
 * {@link #verifyRecover} whose signature does not verify leaves no data. Nothing is read from
 * the output room: the module never sees what the array held there.
 *
 * <p><b>Large windows.</b> From 64 KiB on, an input window is handed to the module in place: the
 * array is pinned for the duration of the module call (no copy of the caller's data is made),
 * as the JDK's own wrapper does. While an array is pinned the garbage collector may have to
 * wait, so for a module whose calls can block for long (a remote token, a smart card) start
 * the VM with {@code -Dcom.ostrel.pkcs11.copyWindows=true}: large input windows are then
 * copied like small ones, at the cost of one copy of the data per call. The property is read
 * once, at the first large window. Output always goes through memory of the bridge's (so that
 * a failed call leaves the array alone); for large windows that memory is kept between calls
 * for reuse, at most 16 MiB for the whole process, and wiped after each call, as every copy
 * of a window is.
 *
 * <p><b>Mechanisms.</b> A mechanism is its type ({@code CKM_} of
 * {@link com.ostrel.pkcs11.PKCS11Constants}) and a parameter object of the class the type takes:
 * null for none, a {@code byte[]} for an IV or other bytes, an {@code Integer} for a length, a
 * {@code PKCS11MechPar_} object, a {@code NativePKCS11Object} for a key, a {@code BigInteger}
 * for a public value. A type outside the bridge's table raises "unknown mechanism type!"; a
 * parameter kind it does not encode, "parameter encoding not yet implemented!"; a parameter of
 * the wrong class or size, {@code CKR_MECHANISM_PARAM_INVALID (0x71)}.
 *
 * <p><b>Templates.</b> Templates are two parallel arrays: attribute types ({@code CKA_}) and
 * values ({@code Boolean}, {@code Integer}, {@code String}, {@code byte[]},
 * {@code java.util.Date}, {@code BigInteger}); a type of -1 or a null value skips the element,
 * and two null arrays are the empty template. Arrays of different lengths raise
 * {@code CKR_TEMPLATE_INCONSISTENT (0xD1)}; a type outside the bridge's table,
 * {@code CKR_ATTRIBUTE_TYPE_INVALID (0x12)}; a value of the wrong class for its type,
 * {@code CKR_ATTRIBUTE_VALUE_INVALID (0x13)}.
 *
 * <p><b>Failures.</b> Every method raises {@link PKCS11Exception}: with the module's return
 * value unchanged when the Cryptoki call fails (for example {@code CKR_SESSION_HANDLE_INVALID}
 * for a closed session, {@code CKR_OPERATION_NOT_INITIALIZED} for data without an init,
 * {@code CKR_USER_NOT_LOGGED_IN} for private objects), or with the codes and messages above
 * and those each method lists. A session whose slot or module object is missing raises
 * "obj is null"; a module object with no function list (its binding closed), "no module bound (the
 * binding was closed): bind the module again". A key argument
 * whose handle is 0 ends the call without a module call and without an exception.
 *
 * <p><b>Threads.</b> Any number of threads may call at once. Operations belong to the session
 * in the module, so an operation started by one thread is continued by whichever thread calls
 * next on the session: give each thread its own session for concurrent operations.
 */
public class NativePKCS11Session implements AutoCloseable {
    static {
        BridgeLibrary.ensureLoaded();
    }

    // True only in an object whose class is NativePKCS11Session itself, not a subclass: the
    // bridge then reads its fields below without asking the VM for the object's class.
    private final boolean exactClass = getClass() == NativePKCS11Session.class;

    /** The slot the session was opened on; the bridge reads the module through it. */
    protected final NativePKCS11Slot slot;
    /** The Cryptoki session handle, bit for bit. */
    protected final int sessionID;

    /**
     * Wraps a session handle; {@link NativePKCS11Slot#openSession} makes these.
     *
     * @param slot the slot the session belongs to
     * @param sessionID the Cryptoki session handle
     */
    public NativePKCS11Session(NativePKCS11Slot slot, int sessionID) {
        this.slot = slot;
        this.sessionID = sessionID;
    }

    /**
     * The slot the session belongs to.
     *
     * @return the slot
     */
    public NativePKCS11Slot getSlot() { return slot; }

    /**
     * The session's Cryptoki handle.
     *
     * @return the handle, bit for bit
     */
    public int getSessionID() { return sessionID; }

    @Override
    public String toString() { return "NativePKCS11Session[0x" + Integer.toHexString(sessionID) + "]"; }

    // Session lifecycle, login, PINs and operation state

    /**
     * Closes the session (C_CloseSession); the module destroys its session objects.
     *
     * @throws PKCS11Exception with the module's code, such as CKR_SESSION_HANDLE_INVALID for a
     *         session closed before
     */
    @Override
    public native void close() throws PKCS11Exception;

    /**
     * The session's state and flags (C_GetSessionInfo).
     *
     * @return the state, flags and device error of the session
     * @throws PKCS11Exception with the module's code
     */
    public native PKCS11SessionInfo getInfo() throws PKCS11Exception;

    /**
     * Logs in (C_Login). The PIN's bytes are wiped from native memory when the call ends.
     *
     * @param securityOfficer true for the security officer (CKU_SO), false for the user (CKU_USER)
     * @param pin the PIN, at most 50 bytes in modified UTF-8
     * @throws PKCS11Exception "login(): pin is null" for a null PIN; "buffer too small for
     *         string!" for a longer one; the module's code, such as CKR_PIN_INCORRECT or
     *         CKR_USER_ALREADY_LOGGED_IN
     */
    public native void login(boolean securityOfficer, String pin) throws PKCS11Exception;

    /**
     * Logs out (C_Logout).
     *
     * @throws PKCS11Exception with the module's code, such as CKR_USER_NOT_LOGGED_IN
     */
    public native void logout() throws PKCS11Exception;

    /**
     * Sets the user's PIN (C_InitPIN), in a R/W session logged in as the security officer.
     *
     * @param pin the new user PIN, at most 50 bytes in modified UTF-8
     * @throws PKCS11Exception "initPIN(): pin is null" for a null PIN; "buffer too small for
     *         string!" for a longer one; the module's code
     */
    public native void initPIN(String pin) throws PKCS11Exception;

    /**
     * Changes the PIN of the user logged in, or of the user when none is (C_SetPIN).
     *
     * @param oldPin the current PIN, at most 50 bytes in modified UTF-8
     * @param newPin the new PIN, at most 50 bytes in modified UTF-8
     * @throws PKCS11Exception "setPIN(): oldPin is null" or "setPIN(): newPin is null";
     *         "buffer too small for string!" for a longer PIN; the module's code
     */
    public native void setPIN(String oldPin, String newPin) throws PKCS11Exception;

    /**
     * Saves the state of the session's operations (C_GetOperationState).
     *
     * @return the module's opaque state, to give to {@link #setOperationState}: exactly the
     *         bytes the module's second answer reports
     * @throws PKCS11Exception with the module's code (many modules answer
     *         CKR_FUNCTION_NOT_SUPPORTED or CKR_STATE_UNSAVEABLE); CKR_BUFFER_TOO_SMALL when
     *         the state grew between the two calls; "getOperationState(): NewByteArray()
     *         failed" when the length query claims more than 256 MiB
     */
    public native byte[] getOperationState() throws PKCS11Exception;

    /**
     * Restores a saved operation state (C_SetOperationState).
     *
     * @param state a state from {@link #getOperationState}
     * @param encryptionKey the key of the restored encryption or decryption, or null
     * @param authenticationKey the key of the restored signature, MAC or verification, or null
     * @throws PKCS11Exception "setOperationState(): state is null" for a null state; the
     *         module's code
     */
    public native void setOperationState(byte[] state, NativePKCS11Object encryptionKey,
                                         NativePKCS11Object authenticationKey) throws PKCS11Exception;

    // Starting operations

    /**
     * Starts an encryption (C_EncryptInit). Where the module writes into the parameter (the
     * 24-byte IV of the SKIPJACK, BATON and JUNIPER mechanisms, the IV of a PBE parameter), the
     * Java parameter object receives what it wrote.
     *
     * @param mechanism the mechanism type
     * @param parameter its parameter, or null (see the class description)
     * @param key the encryption key
     * @throws PKCS11Exception for the mechanism, as the class description says; the module's
     *         code, such as CKR_KEY_TYPE_INCONSISTENT or CKR_OPERATION_ACTIVE
     */
    public native void encryptInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    /**
     * Starts a decryption (C_DecryptInit).
     *
     * @param mechanism the mechanism type
     * @param parameter its parameter, or null (see the class description)
     * @param key the decryption key
     * @throws PKCS11Exception for the mechanism, as the class description says; the module's code
     */
    public native void decryptInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    /**
     * Starts a signature or MAC (C_SignInit).
     *
     * @param mechanism the mechanism type
     * @param parameter its parameter, or null (see the class description)
     * @param key the signing key
     * @throws PKCS11Exception for the mechanism, as the class description says; the module's code
     */
    public native void signInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    /**
     * Starts a signature from which the data can be recovered (C_SignRecoverInit).
     *
     * @param mechanism the mechanism type
     * @param parameter its parameter, or null (see the class description)
     * @param key the signing key
     * @throws PKCS11Exception for the mechanism, as the class description says; the module's code
     */
    public native void signRecoverInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    /**
     * Starts a verification of a signature or MAC (C_VerifyInit).
     *
     * @param mechanism the mechanism type
     * @param parameter its parameter, or null (see the class description)
     * @param key the verification key
     * @throws PKCS11Exception for the mechanism, as the class description says; the module's code
     */
    public native void verifyInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    /**
     * Starts a verification that recovers the signed data (C_VerifyRecoverInit).
     *
     * @param mechanism the mechanism type
     * @param parameter its parameter, or null (see the class description)
     * @param key the verification key
     * @throws PKCS11Exception for the mechanism, as the class description says; the module's code
     */
    public native void verifyRecoverInit(int mechanism, Object parameter, NativePKCS11Object key) throws PKCS11Exception;

    /**
     * Starts a digest (C_DigestInit).
     *
     * @param mechanism the mechanism type, such as CKM_SHA_1
     * @param parameter its parameter, or null (see the class description)
     * @throws PKCS11Exception for the mechanism, as the class description says; the module's code
     */
    public native void digestInit(int mechanism, Object parameter) throws PKCS11Exception;

    /**
     * Adds a secret key's value to the digest under way (C_DigestKey).
     *
     * @param key the key to digest
     * @throws PKCS11Exception with the module's code, such as CKR_KEY_INDIGESTIBLE
     */
    public native void digestKey(NativePKCS11Object key) throws PKCS11Exception;

    // Data through an operation

    /**
     * Encrypts data in one part (C_Encrypt), ending the encryption.
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the output goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int encrypt(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Encrypts one more part of the data (C_EncryptUpdate).
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the output goes; the room runs to the end of {@code out}
     * @return the number of bytes written (0 when the module keeps the part for later)
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int encryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Ends a multi-part encryption (C_EncryptFinal).
     *
     * @param out the output array; unchanged when the call fails
     * @param outOff where the last part goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the window, as the class description says; the module's code
     */
    public native int encryptFinal(byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Decrypts data in one part (C_Decrypt), ending the decryption.
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the output goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the windows, as the class description says; the module's
     *         code, such as CKR_ENCRYPTED_DATA_LEN_RANGE
     */
    public native int decrypt(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Decrypts one more part of the data (C_DecryptUpdate).
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the output goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int decryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Ends a multi-part decryption (C_DecryptFinal).
     *
     * @param out the output array; unchanged when the call fails
     * @param outOff where the last part goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the window, as the class description says; the module's code
     */
    public native int decryptFinal(byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Digests data in one part (C_Digest), ending the digest.
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the digest goes; the room runs to the end of {@code out}
     * @return the digest's length
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int digest(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Digests one more part of the data (C_DigestUpdate).
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @throws PKCS11Exception for the window, as the class description says; the module's code
     */
    public native void digestUpdate(byte[] in, int inOff, int inLen) throws PKCS11Exception;

    /**
     * Ends a multi-part digest (C_DigestFinal).
     *
     * @param out the output array; unchanged when the call fails
     * @param outOff where the digest goes; the room runs to the end of {@code out}
     * @return the digest's length
     * @throws PKCS11Exception for the window, as the class description says; the module's code
     */
    public native int digestFinal(byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Signs data in one part (C_Sign), ending the signature.
     *
     * @param in the input array
     * @param inOff where the data starts
     * @param inLen the data's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the signature goes; the room runs to the end of {@code out}
     * @return the signature's length
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int sign(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Signs one more part of the data (C_SignUpdate).
     *
     * @param in the input array
     * @param inOff where the data starts
     * @param inLen the data's length
     * @throws PKCS11Exception for the window, as the class description says; the module's code
     */
    public native void signUpdate(byte[] in, int inOff, int inLen) throws PKCS11Exception;

    /**
     * Ends a multi-part signature (C_SignFinal).
     *
     * @param out the output array; unchanged when the call fails
     * @param outOff where the signature goes; the room runs to the end of {@code out}
     * @return the signature's length
     * @throws PKCS11Exception for the window, as the class description says; the module's code
     */
    public native int signFinal(byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Signs data so that it can be recovered from the signature (C_SignRecover).
     *
     * @param in the input array
     * @param inOff where the data starts
     * @param inLen the data's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the signature goes; the room runs to the end of {@code out}
     * @return the signature's length
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int signRecover(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Verifies one more part of the data (C_VerifyUpdate).
     *
     * @param in the input array
     * @param inOff where the data starts
     * @param inLen the data's length
     * @throws PKCS11Exception for the window, as the class description says; the module's code
     */
    public native void verifyUpdate(byte[] in, int inOff, int inLen) throws PKCS11Exception;

    /**
     * Digests and encrypts one more part (C_DigestEncryptUpdate).
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the ciphertext goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int digestEncryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Decrypts and digests one more part (C_DecryptDigestUpdate).
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the plaintext goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int decryptDigestUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Signs and encrypts one more part (C_SignEncryptUpdate).
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the ciphertext goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int signEncryptUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Decrypts and verifies one more part (C_DecryptVerifyUpdate).
     *
     * @param in the input array
     * @param inOff where the input starts
     * @param inLen the input's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the plaintext goes; the room runs to the end of {@code out}
     * @return the number of bytes written
     * @throws PKCS11Exception for the windows, as the class description says; the module's code
     */
    public native int decryptVerifyUpdate(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;

    // Verification: an invalid signature is an answer (false, or -1), not an exception

    /**
     * Verifies a signature over data in one part (C_Verify), ending the verification.
     *
     * @param data the data array
     * @param dataOff where the data starts
     * @param dataLen the data's length
     * @param signature the signature array
     * @param sigOff where the signature starts
     * @param sigLen the signature's length
     * @return true for a valid signature; false when the module answers CKR_SIGNATURE_INVALID
     * @throws PKCS11Exception for the windows, as the class description says; any other code of
     *         the module, such as CKR_SIGNATURE_LEN_RANGE
     */
    public native boolean verify(byte[] data, int dataOff, int dataLen, byte[] signature, int sigOff, int sigLen) throws PKCS11Exception;

    /**
     * Ends a multi-part verification (C_VerifyFinal).
     *
     * @param signature the signature array
     * @param sigOff where the signature starts
     * @param sigLen the signature's length
     * @return true for a valid signature; false when the module answers CKR_SIGNATURE_INVALID
     * @throws PKCS11Exception for the window, as the class description says; any other code of
     *         the module
     */
    public native boolean verifyFinal(byte[] signature, int sigOff, int sigLen) throws PKCS11Exception;

    /**
     * Verifies a signature and recovers the signed data (C_VerifyRecover).
     *
     * @param signature the signature array
     * @param sigOff where the signature starts
     * @param sigLen the signature's length
     * @param out the output array; unchanged when the call fails
     * @param outOff where the recovered data goes; the room runs to the end of {@code out}
     * @return the recovered data's length; -1 when the module answers CKR_SIGNATURE_INVALID
     * @throws PKCS11Exception for the windows, as the class description says; any other code of
     *         the module
     */
    public native int verifyRecover(byte[] signature, int sigOff, int sigLen, byte[] out, int outOff) throws PKCS11Exception;

    // Random numbers and parallel functions

    /**
     * Mixes seed material into the token's random number generator (C_SeedRandom).
     *
     * @param seed the seed array
     * @param seedOff where the seed starts
     * @param seedLen the seed's length
     * @throws PKCS11Exception for the window, as the class description says; the module's
     *         code, such as CKR_RANDOM_SEED_NOT_SUPPORTED
     */
    public native void seedRandom(byte[] seed, int seedOff, int seedLen) throws PKCS11Exception;

    /**
     * Fills a window with random bytes from the token (C_GenerateRandom).
     *
     * @param out the output array; unchanged when the call fails
     * @param outOff where the bytes go
     * @param outLen how many bytes
     * @throws PKCS11Exception for the window, as the class description says; the module's
     *         code, in which case {@code out} is unchanged
     */
    public native void generateRandom(byte[] out, int outOff, int outLen) throws PKCS11Exception;

    /**
     * Whether a function runs in parallel with the application (C_GetFunctionStatus).
     *
     * @return true when one does; false when the module answers CKR_FUNCTION_NOT_PARALLEL, as
     *         every module of today does
     * @throws PKCS11Exception any other code of the module
     */
    public native boolean getFunctionStatus() throws PKCS11Exception;

    /**
     * Cancels a function running in parallel (C_CancelFunction).
     *
     * @throws PKCS11Exception with the module's code, CKR_FUNCTION_NOT_PARALLEL from modules
     *         that run nothing in parallel
     */
    public native void cancelFunction() throws PKCS11Exception;

    // Objects: templates are parallel arrays of attribute types and values

    /**
     * Creates an object from a template (C_CreateObject).
     *
     * @param types the template's attribute types
     * @param values the template's values
     * @return the new object, belonging to this session
     * @throws PKCS11Exception for the template, as the class description says; the module's
     *         code, such as CKR_TEMPLATE_INCOMPLETE or CKR_SESSION_READ_ONLY
     */
    public native NativePKCS11Object createObject(int[] types, Object[] values) throws PKCS11Exception;

    /**
     * Starts a search for the objects that match a template (C_FindObjectsInit).
     *
     * @param types the template's attribute types; null with {@code values} null matches every object
     * @param values the template's values
     * @throws PKCS11Exception for the template, as the class description says; the module's
     *         code, such as CKR_OPERATION_ACTIVE while another search runs
     */
    public native void findObjectsInit(int[] types, Object[] values) throws PKCS11Exception;

    /**
     * The next object of the search (C_FindObjects, one object at a time).
     *
     * @return the next object, or null at the end of the search
     * @throws PKCS11Exception with the module's code, such as CKR_OPERATION_NOT_INITIALIZED
     */
    public native NativePKCS11Object findObject() throws PKCS11Exception;

    /**
     * Ends the search (C_FindObjectsFinal).
     *
     * @throws PKCS11Exception with the module's code
     */
    public native void findObjectsFinal() throws PKCS11Exception;

    // Keys

    /**
     * Generates a secret key (C_GenerateKey). Where the module writes into the parameter (the
     * IV of a PBE parameter, the 24-byte IV of the SKIPJACK, BATON and JUNIPER mechanisms), the
     * Java parameter object receives what it wrote.
     *
     * @param mechanism the key generation mechanism, such as CKM_DES3_KEY_GEN
     * @param parameter its parameter, or null (see the class description)
     * @param types the new key's attribute types
     * @param values the new key's values
     * @return the new key
     * @throws PKCS11Exception for the mechanism and the template, as the class description
     *         says; the module's code
     */
    public native NativePKCS11Object generateKey(int mechanism, Object parameter, int[] types, Object[] values) throws PKCS11Exception;

    /**
     * Generates a key pair (C_GenerateKeyPair).
     *
     * @param mechanism the key pair generation mechanism, such as CKM_RSA_PKCS_KEY_PAIR_GEN
     * @param parameter its parameter, or null (see the class description)
     * @param publicTypes the public key's attribute types
     * @param publicValues the public key's values
     * @param privateTypes the private key's attribute types
     * @param privateValues the private key's values
     * @return two {@link NativePKCS11Object}s: {private key, public key}
     * @throws PKCS11Exception for the mechanism and the templates, as the class description
     *         says; the module's code
     */
    public native PKCS11Object[] generateKeyPair(int mechanism, Object parameter, int[] publicTypes, Object[] publicValues,
                                                 int[] privateTypes, Object[] privateValues) throws PKCS11Exception;

    /**
     * Wraps (encrypts) a key with another (C_WrapKey).
     *
     * @param mechanism the wrapping mechanism
     * @param parameter its parameter, or null (see the class description)
     * @param wrappingKey the key that wraps
     * @param key the key to wrap
     * @param out the output array; unchanged when the call fails
     * @param outOff where the wrapped key goes; the room runs to the end of {@code out}
     * @return the wrapped key's length
     * @throws PKCS11Exception for the mechanism and the window, as the class description says;
     *         the module's code, such as CKR_KEY_NOT_WRAPPABLE
     */
    public native int wrapKey(int mechanism, Object parameter, NativePKCS11Object wrappingKey, NativePKCS11Object key,
                              byte[] out, int outOff) throws PKCS11Exception;

    /**
     * Unwraps (decrypts) a wrapped key into a new key object (C_UnwrapKey).
     *
     * @param mechanism the unwrapping mechanism
     * @param parameter its parameter, or null (see the class description)
     * @param unwrappingKey the key that unwraps
     * @param wrapped the wrapped key's array
     * @param wrappedOff where the wrapped key starts
     * @param wrappedLen the wrapped key's length
     * @param types the new key's attribute types
     * @param values the new key's values
     * @return the new key
     * @throws PKCS11Exception for the mechanism, the window and the template, as the class
     *         description says; the module's code
     */
    public native NativePKCS11Object unwrapKey(int mechanism, Object parameter, NativePKCS11Object unwrappingKey,
                                               byte[] wrapped, int wrappedOff, int wrappedLen,
                                               int[] types, Object[] values) throws PKCS11Exception;

    /**
     * Derives a key from a base key (C_DeriveKey).
     *
     * @param mechanism the derivation mechanism, such as CKM_DH_PKCS_DERIVE
     * @param parameter its parameter (the other party's public value as a {@code BigInteger}
     *        for Diffie-Hellman), or null
     * @param baseKey the base key
     * @param types the new key's attribute types
     * @param values the new key's values
     * @return the new key
     * @throws PKCS11Exception for the mechanism and the template, as the class description
     *         says; the module's code
     */
    public native NativePKCS11Object deriveKey(int mechanism, Object parameter, NativePKCS11Object baseKey,
                                               int[] types, Object[] values) throws PKCS11Exception;
}
