package com.ostrel.pkcs11;

/**
 * The one exception the bridge raises: either a Cryptoki return value (the module's CK_RV
 * unchanged, or a code the bridge chose) or a message of the bridge.
 *
 * <p>With a code, the message names it ({@code CKR_PIN_INCORRECT (0xA0)}); with a message,
 * {@link #hasErrorCode()} is false and {@link #getErrorCode()} is 0. Where the host layer knows
 * more than the bridge's message says (why a module file would not bind, for example), it adds
 * that as the exception's {@linkplain #getCause() cause} and leaves message and code as they are.
 */
public class PKCS11Exception extends Exception {
    private static final long serialVersionUID = 1L;

    /** The Cryptoki return value; 0 for an exception raised by message. */
    private final int errorCode;
    /** True when the exception carries a return value rather than a message. */
    private final boolean hasErrorCode;

    /**
     * An exception carrying a Cryptoki return value; its message names the code.
     *
     * @param errorCode the return value, bit for bit
     */
    public PKCS11Exception(int errorCode) {
        super(describe(errorCode));
        this.errorCode = errorCode;
        this.hasErrorCode = true;
    }

    /**
     * An exception carrying a message of the bridge and no return value.
     *
     * @param message what went wrong
     */
    public PKCS11Exception(String message) {
        super(message);
        this.errorCode = 0;
        this.hasErrorCode = false;
    }

    /**
     * An exception that says more than one of the bridge's: its own message, and the code (or
     * its absence) of the bridge's exception, which it keeps unchanged as its cause.
     *
     * @param message what went wrong, for a person to act on
     * @param cause the bridge's exception
     */
    public PKCS11Exception(String message, PKCS11Exception cause) {
        super(message, cause);
        this.errorCode = cause.errorCode;
        this.hasErrorCode = cause.hasErrorCode;
    }

    /**
     * The Cryptoki return value.
     *
     * @return the return value, or 0 for an exception raised by message
     */
    public int getErrorCode() {
        return errorCode;
    }

    /**
     * Whether this exception carries a return value rather than a message.
     *
     * @return true for a return value
     */
    public boolean hasErrorCode() {
        return hasErrorCode;
    }

    /**
     * A return value's name and hexadecimal value.
     *
     * @param code a Cryptoki return value
     * @return "CKR_PIN_INCORRECT (0xA0)", "CKR_VENDOR_DEFINED+0x1 (0x80000001)" or "unknown (0x...)"
     */
    public static String describe(int code) {
        return codeName(code) + " (0x" + Integer.toHexString(code).toUpperCase() + ")";
    }

    /**
     * A return value's name.
     *
     * @param code a Cryptoki return value
     * @return its name, "CKR_VENDOR_DEFINED+0x..." for a vendor-defined code, or "unknown"
     */
    public static String codeName(int code) {
        String name = PKCS11Constants.rvName(code);
        if (name != null) return name;
        if ((code & 0x80000000) != 0) {
            return "CKR_VENDOR_DEFINED+0x" + Integer.toHexString(code & 0x7FFFFFFF).toUpperCase();
        }
        return "unknown";
    }
}
