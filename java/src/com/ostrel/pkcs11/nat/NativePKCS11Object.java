package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import java.math.BigInteger;
import java.util.Date;

/** An object (key, certificate, data) of a token, valid in its session. */
public class NativePKCS11Object implements PKCS11Object {
    static {
        BridgeLibrary.ensureLoaded();
    }

    protected final NativePKCS11Session session;
    protected final int objectID;

    public NativePKCS11Object(NativePKCS11Session session, int objectID) {
        this.session = session;
        this.objectID = objectID;
    }

    public NativePKCS11Session getSession() { return session; }

    @Override
    public int getObjectID() { return objectID; }

    @Override
    public String toString() { return "NativePKCS11Object[0x" + Integer.toHexString(objectID) + "]"; }

    public native NativePKCS11Object copy(int[] types, Object[] values) throws PKCS11Exception;

    public native void destroy() throws PKCS11Exception;

    public native int size() throws PKCS11Exception;

    public native boolean getBoolAttributeValue(int type) throws PKCS11Exception;

    public native int getIntAttributeValue(int type) throws PKCS11Exception;

    public native String getStringAttributeValue(int type) throws PKCS11Exception;

    public native byte[] getByteArrayAttributeValue(int type) throws PKCS11Exception;

    /** Midnight, local standard time, of the stored day; null for an empty or unreadable date. */
    public native Date getDateAttributeValue(int type) throws PKCS11Exception;

    public native BigInteger getBigIntegerAttributeValue(int type) throws PKCS11Exception;

    public native Object getAttributeValue(int type) throws PKCS11Exception;

    public native void setAttributeValue(int type, Object value) throws PKCS11Exception;

    public native void setAttributeValues(int[] types, Object[] values) throws PKCS11Exception;

    public native void setBoolAttributeValue(int type, boolean value) throws PKCS11Exception;

    public native void setIntAttributeValue(int type, int value) throws PKCS11Exception;
}
