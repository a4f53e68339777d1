package com.ostrel.pkcs11;

/**
 * CK_DES_CBC_ENCRYPT_DATA_PARAMS, the parameter of CKM_DES_CBC_ENCRYPT_DATA and
 * CKM_DES3_CBC_ENCRYPT_DATA: the derived key is the data encrypted in CBC mode with the base key.
 */
public class PKCS11MechPar_DES_CBC_ENCRYPT_DATA {
    private final byte[] iv;
    private final byte[] data;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param iv the initialisation vector, exactly 8 bytes
     * @param data the data, a multiple of 8 bytes; never null
     */
    public PKCS11MechPar_DES_CBC_ENCRYPT_DATA(byte[] iv, byte[] data) {
        this.iv = iv;
        this.data = data;
    }

    /**
     * Returns the initialisation vector.
     *
     * @return the initialisation vector
     */
    public byte[] getIv() {
        return iv;
    }

    /**
     * Returns the data.
     *
     * @return the data
     */
    public byte[] getData() {
        return data;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_DES_CBC_ENCRYPT_DATA("
                + "iv=" + (iv == null ? "null" : iv.length + " bytes") + ", "
                + "data=" + (data == null ? "null" : data.length + " bytes") + ")";
    }
}
