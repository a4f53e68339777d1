package com.ostrel.pkcs11;

/**
 * The one exception the bridge raises: either a Cryptoki return value (the
 * module's CK_RV, or a code the bridge chose) or a message of the bridge.
 */
public class PKCS11Exception extends Exception {
    private static final long serialVersionUID = 1L;

    private final int errorCode;
    private final boolean hasErrorCode;

    public PKCS11Exception(int errorCode) {
        super(describe(errorCode));
        this.errorCode = errorCode;
        this.hasErrorCode = true;
    }

    public PKCS11Exception(String message) {
        super(message);
        this.errorCode = 0;
        this.hasErrorCode = false;
    }

    /** The Cryptoki return value, or 0 for an exception raised by message. */
    public int getErrorCode() {
        return errorCode;
    }

    /** True when this exception carries a return value rather than a message. */
    public boolean hasErrorCode() {
        return hasErrorCode;
    }

    /** "CKR_PIN_INCORRECT (0xA0)", or "CKR_VENDOR_DEFINED+0x1 (0x80000001)", or "unknown (0x...)". */
    public static String describe(int code) {
        return codeName(code) + " (0x" + Integer.toHexString(code).toUpperCase() + ")";
    }

    /** The name of a return value, or "unknown". */
    public static String codeName(int code) {
        String name = PKCS11Constants.rvName(code);
        if (name != null) return name;
        if ((code & 0x80000000) != 0) {
            return "CKR_VENDOR_DEFINED+0x" + Integer.toHexString(code & 0x7FFFFFFF).toUpperCase();
        }
        return "unknown";
    }
}
