package com.ostrel.pkcs11;

/**
 * CK_GCM_PARAMS, the parameter of CKM_AES_GCM: the initialisation vector,
 * the additional authenticated data and the tag length in bits. The module
 * is also given the IV's length in bits.
 */
public class PKCS11MechPar_GCM {
    private final byte[] iv;
    private final byte[] aad;
    private final int tagBits;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param iv the initialisation vector (12 bytes is the usual length); never null
     * @param aad the additional authenticated data, or null for none
     * @param tagBits the tag length in bits (128 for a 16-byte tag); not negative
     */
    public PKCS11MechPar_GCM(byte[] iv, byte[] aad, int tagBits) {
        this.iv = iv;
        this.aad = aad;
        this.tagBits = tagBits;
    }

    /**
     * Returns the initialisation vector.
     *
     * @return the array given to the constructor
     */
    public byte[] getIv() {
        return iv;
    }

    /**
     * Returns the additional authenticated data.
     *
     * @return the array given to the constructor, or null
     */
    public byte[] getAad() {
        return aad;
    }

    /**
     * Returns the tag length.
     *
     * @return the tag length in bits
     */
    public int getTagBits() {
        return tagBits;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_GCM(iv=" + (iv == null ? "null" : iv.length + " bytes") + ", aad="
                + (aad == null ? "null" : aad.length + " bytes") + ", tagBits=" + tagBits + ")";
    }
}
