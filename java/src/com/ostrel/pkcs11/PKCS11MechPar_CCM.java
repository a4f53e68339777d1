package com.ostrel.pkcs11;

/**
 * CK_CCM_PARAMS, the parameter of CKM_AES_CCM: the length of the whole message, the nonce,
 * the additional authenticated data and the MAC length.
 */
public class PKCS11MechPar_CCM {
    private final int dataLength;
    private final byte[] nonce;
    private final byte[] aad;
    private final int macLength;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param dataLength the length of the plaintext (when encrypting) or of the ciphertext without the MAC;
     *     not negative
     * @param nonce the nonce, 7 to 13 bytes; never null
     * @param aad the additional authenticated data, or null for none
     * @param macLength the MAC length in bytes (4 to 16, even); not negative
     */
    public PKCS11MechPar_CCM(int dataLength, byte[] nonce, byte[] aad, int macLength) {
        this.dataLength = dataLength;
        this.nonce = nonce;
        this.aad = aad;
        this.macLength = macLength;
    }

    /**
     * Returns the message length.
     *
     * @return the message length
     */
    public int getDataLength() {
        return dataLength;
    }

    /**
     * Returns the nonce.
     *
     * @return the nonce
     */
    public byte[] getNonce() {
        return nonce;
    }

    /**
     * Returns the additional data.
     *
     * @return the additional data, or null
     */
    public byte[] getAad() {
        return aad;
    }

    /**
     * Returns the MAC length in bytes.
     *
     * @return the MAC length in bytes
     */
    public int getMacLength() {
        return macLength;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_CCM("
                + "dataLength=" + dataLength + ", "
                + "nonce=" + (nonce == null ? "null" : nonce.length + " bytes") + ", "
                + "aad=" + (aad == null ? "null" : aad.length + " bytes") + ", "
                + "macLength=" + macLength + ")";
    }
}
