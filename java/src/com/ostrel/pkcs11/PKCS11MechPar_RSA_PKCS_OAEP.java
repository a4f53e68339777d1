package com.ostrel.pkcs11;

/**
 * CK_RSA_PKCS_OAEP_PARAMS, the parameter of CKM_RSA_PKCS_OAEP: the hash, the
 * mask generation function and the encoding parameter's source and data.
 */
public class PKCS11MechPar_RSA_PKCS_OAEP {
    private final int hashAlg;
    private final int mgf;
    private final int source;
    private final byte[] sourceData;

    /**
     * Makes the parameter. The array is kept, not copied.
     *
     * @param hashAlg the hash mechanism, for example {@code PKCS11Constants.CKM_SHA256}
     * @param mgf the mask generation function, for example {@code PKCS11Constants.CKG_MGF1_SHA256}
     * @param source the source of the encoding parameter: {@code PKCS11Constants.CKZ_DATA_SPECIFIED}, or 0
     * @param sourceData the encoding parameter (the label), or null for none
     */
    public PKCS11MechPar_RSA_PKCS_OAEP(int hashAlg, int mgf, int source, byte[] sourceData) {
        this.hashAlg = hashAlg;
        this.mgf = mgf;
        this.source = source;
        this.sourceData = sourceData;
    }

    /**
     * Returns the hash mechanism.
     *
     * @return the hash mechanism type
     */
    public int getHashAlg() {
        return hashAlg;
    }

    /**
     * Returns the mask generation function.
     *
     * @return the CKG_MGF1_* value
     */
    public int getMgf() {
        return mgf;
    }

    /**
     * Returns the source of the encoding parameter.
     *
     * @return the CKZ_* value
     */
    public int getSource() {
        return source;
    }

    /**
     * Returns the encoding parameter.
     *
     * @return the array given to the constructor, or null
     */
    public byte[] getSourceData() {
        return sourceData;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_RSA_PKCS_OAEP(hashAlg=0x" + Integer.toHexString(hashAlg) + ", mgf=0x"
                + Integer.toHexString(mgf) + ", source=" + source + ", sourceData="
                + (sourceData == null ? "null" : sourceData.length + " bytes") + ")";
    }
}
