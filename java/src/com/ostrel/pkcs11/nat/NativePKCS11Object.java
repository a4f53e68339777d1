package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import java.math.BigInteger;
import java.util.Date;

/**
 * An object of a token (a key, a certificate, data), reached through the session it came from.
 *
 * <p>Objects come from the session's object and key methods and from searches. The handle is
 * valid while the session (for session objects) or the token (for token objects) holds it.
 *
 * <p><b>Attributes.</b> The typed readers and writers take attribute types of their own kind:
 * the reader or writer of another kind, or a type outside the bridge's table, raises
 * {@code CKR_ATTRIBUTE_TYPE_INVALID (0x12)} before the module is called;
 * {@link #getByteArrayAttributeValue} reads any type, vendor-defined ones included. Templates
 * are parallel arrays of types and values, as {@link NativePKCS11Session} describes.
 *
 * <p><b>Failures.</b> Every method raises {@link PKCS11Exception}: with the module's return
 * value unchanged when the Cryptoki call fails (for example {@code CKR_OBJECT_HANDLE_INVALID}
 * for a destroyed object, {@code CKR_ATTRIBUTE_SENSITIVE} for a secret value), or as each
 * method lists; an object whose session, slot or module object is missing raises "obj is null".
 * Any number of threads may call at once.
 */
public class NativePKCS11Object implements PKCS11Object {
    static {
        BridgeLibrary.ensureLoaded();
    }

    // True only in an object whose class is NativePKCS11Object itself, not a subclass: the
    // bridge then reads its fields below without asking the VM for the object's class.
    private final boolean exactClass = getClass() == NativePKCS11Object.class;

    /** The session the object is reached through. */
    protected final NativePKCS11Session session;
    /** The Cryptoki object handle, bit for bit. */
    protected final int objectID;

    /**
     * Wraps an object handle; the session's methods make these.
     *
     * @param session the session the object is reached through
     * @param objectID the Cryptoki object handle
     */
    public NativePKCS11Object(NativePKCS11Session session, int objectID) {
        this.session = session;
        this.objectID = objectID;
    }

    /**
     * The session the object is reached through.
     *
     * @return the session
     */
    public NativePKCS11Session getSession() { return session; }

    @Override
    public int getObjectID() { return objectID; }

    @Override
    public String toString() { return "NativePKCS11Object[0x" + Integer.toHexString(objectID) + "]"; }

    /**
     * Copies the object, with the template's attributes changed (C_CopyObject).
     *
     * @param types the attribute types to change in the copy, or null
     * @param values their values, or null
     * @return the copy, in this object's session
     * @throws PKCS11Exception for the template, as {@link NativePKCS11Session} describes; the
     *         module's code, such as CKR_ATTRIBUTE_READ_ONLY
     */
    public native NativePKCS11Object copy(int[] types, Object[] values) throws PKCS11Exception;

    /**
     * Destroys the object (C_DestroyObject).
     *
     * @throws PKCS11Exception with the module's code, such as CKR_OBJECT_HANDLE_INVALID or
     *         CKR_TOKEN_WRITE_PROTECTED
     */
    public native void destroy() throws PKCS11Exception;

    /**
     * The object's size on the token (C_GetObjectSize).
     *
     * @return the size in bytes, or -1 when the module does not say (CK_UNAVAILABLE_INFORMATION)
     * @throws PKCS11Exception with the module's code
     */
    public native int size() throws PKCS11Exception;

    /**
     * Reads a boolean attribute, such as CKA_TOKEN or CKA_SENSITIVE.
     *
     * @param type the attribute type, of the boolean kind
     * @return the attribute's value
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type of another kind; the
     *         module's code
     */
    public native boolean getBoolAttributeValue(int type) throws PKCS11Exception;

    /**
     * Reads an integer attribute, such as CKA_CLASS, CKA_KEY_TYPE or CKA_MODULUS_BITS.
     *
     * @param type the attribute type, of the integer kind
     * @return the attribute's value, its low 32 bits
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type of another kind; the
     *         module's code
     */
    public native int getIntAttributeValue(int type) throws PKCS11Exception;

    /**
     * Reads a text attribute, such as CKA_LABEL or CKA_APPLICATION (a length query, then the value).
     *
     * @param type the attribute type, of the text kind
     * @return the attribute's value; bytes that are not valid modified UTF-8 read as U+FFFD
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type of another kind;
     *         CKR_BUFFER_TOO_SMALL when the value grew between the two calls;
     *         "getStringAttributeValue(): alloca() failed" when the length query claims more
     *         than 256 MiB; the module's code
     */
    public native String getStringAttributeValue(int type) throws PKCS11Exception;

    /**
     * Reads any attribute as bytes (a length query, then the value).
     *
     * @param type any attribute type
     * @return the attribute's value, as the module stores it: exactly as many bytes as the
     *         module's second answer reports
     * @throws PKCS11Exception CKR_BUFFER_TOO_SMALL when the value grew between the two calls;
     *         "NewByteArray() failed" when the length query claims more than 256 MiB (the bound
     *         every attribute reader shares); the module's code, such as
     *         CKR_ATTRIBUTE_TYPE_INVALID or CKR_ATTRIBUTE_SENSITIVE
     */
    public native byte[] getByteArrayAttributeValue(int type) throws PKCS11Exception;

    /**
     * Reads a date attribute, such as CKA_START_DATE.
     *
     * @param type the attribute type, of the date kind
     * @return midnight, local standard time, of the stored day; null for an empty or unreadable date
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type of another kind; the
     *         module's code
     */
    public native Date getDateAttributeValue(int type) throws PKCS11Exception;

    /**
     * Reads a big-integer attribute, such as CKA_MODULUS or CKA_PUBLIC_EXPONENT.
     *
     * @param type the attribute type, of the big-integer kind
     * @return the value as an unsigned big-endian number, of exactly the bytes the module's
     *         second answer reports
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type of another kind; the
     *         module's code
     */
    public native BigInteger getBigIntegerAttributeValue(int type) throws PKCS11Exception;

    /**
     * Reads an attribute as the Java object its kind gives: {@code Boolean}, {@code Integer},
     * {@code String}, {@code byte[]}, {@code Date} or {@code BigInteger}.
     *
     * @param type an attribute type of the bridge's table
     * @return the attribute's value
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type outside the table; the
     *         module's code
     */
    public native Object getAttributeValue(int type) throws PKCS11Exception;

    /**
     * Writes one attribute (C_SetAttributeValue).
     *
     * @param type an attribute type of the bridge's table
     * @param value a value of the class its kind takes
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type outside the table;
     *         CKR_ATTRIBUTE_VALUE_INVALID for a value of another class; the module's code, such
     *         as CKR_ATTRIBUTE_READ_ONLY
     */
    public native void setAttributeValue(int type, Object value) throws PKCS11Exception;

    /**
     * Writes several attributes in one call (C_SetAttributeValue).
     *
     * @param types the attribute types
     * @param values their values
     * @throws PKCS11Exception for the template, as {@link NativePKCS11Session} describes; the
     *         module's code
     */
    public native void setAttributeValues(int[] types, Object[] values) throws PKCS11Exception;

    /**
     * Writes a boolean attribute (C_SetAttributeValue).
     *
     * @param type the attribute type, of the boolean kind
     * @param value the value
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type of another kind; the
     *         module's code
     */
    public native void setBoolAttributeValue(int type, boolean value) throws PKCS11Exception;

    /**
     * Writes an integer attribute (C_SetAttributeValue).
     *
     * @param type the attribute type, of the integer kind
     * @param value the value; its 32 bits, zero-extended
     * @throws PKCS11Exception CKR_ATTRIBUTE_TYPE_INVALID for a type of another kind; the
     *         module's code
     */
    public native void setIntAttributeValue(int type, int value) throws PKCS11Exception;
}
