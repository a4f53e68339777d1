package com.ostrel.pkcs11;

/**
 * CK_RSA_PKCS_PSS_PARAMS, the parameter of CKM_RSA_PKCS_PSS and the
 * CKM_SHA*_RSA_PKCS_PSS signatures: the hash, the mask generation function
 * and the salt length.
 */
public class PKCS11MechPar_RSA_PKCS_PSS {
    private final int hashAlg;
    private final int mgf;
    private final int saltLength;

    /**
     * Makes the parameter.
     *
     * @param hashAlg the hash mechanism, for example {@code PKCS11Constants.CKM_SHA256}
     * @param mgf the mask generation function, for example {@code PKCS11Constants.CKG_MGF1_SHA256}
     * @param saltLength the salt length in bytes
     */
    public PKCS11MechPar_RSA_PKCS_PSS(int hashAlg, int mgf, int saltLength) {
        this.hashAlg = hashAlg;
        this.mgf = mgf;
        this.saltLength = saltLength;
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
     * Returns the salt length.
     *
     * @return the salt length in bytes
     */
    public int getSaltLength() {
        return saltLength;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_RSA_PKCS_PSS(hashAlg=0x" + Integer.toHexString(hashAlg) + ", mgf=0x"
                + Integer.toHexString(mgf) + ", saltLength=" + saltLength + ")";
    }
}
