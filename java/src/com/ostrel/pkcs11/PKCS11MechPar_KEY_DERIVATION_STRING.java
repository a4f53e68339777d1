package com.ostrel.pkcs11;

/**
 * CK_KEY_DERIVATION_STRING_DATA: the data of CKM_CONCATENATE_BASE_AND_DATA,
 * CKM_CONCATENATE_DATA_AND_BASE, CKM_XOR_BASE_AND_DATA and the ECB derivations by encryption
 * (CKM_AES_ECB_ENCRYPT_DATA and its kin), whose derived key is the data encrypted with the base key.
 */
public class PKCS11MechPar_KEY_DERIVATION_STRING {
    private final byte[] data;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param data the data; never null
     */
    public PKCS11MechPar_KEY_DERIVATION_STRING(byte[] data) {
        this.data = data;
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
        return "PKCS11MechPar_KEY_DERIVATION_STRING("
                + "data=" + (data == null ? "null" : data.length + " bytes") + ")";
    }
}
