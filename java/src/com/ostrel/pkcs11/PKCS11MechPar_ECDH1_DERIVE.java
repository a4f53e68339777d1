package com.ostrel.pkcs11;

/**
 * CK_ECDH1_DERIVE_PARAMS, the parameter of CKM_ECDH1_DERIVE and
 * CKM_ECDH1_COFACTOR_DERIVE: the key derivation function, optional shared
 * data and the other party's public value.
 */
public class PKCS11MechPar_ECDH1_DERIVE {
    private final int kdf;
    private final byte[] sharedData;
    private final byte[] publicData;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param kdf the key derivation function: {@code PKCS11Constants.CKD_NULL} for the raw secret,
     *     or a CKD_SHA*_KDF value
     * @param sharedData the shared data of the derivation function, or null for none
     * @param publicData the other party's public point (an uncompressed point, or its DER
     *     encoding, as the module accepts); never null
     */
    public PKCS11MechPar_ECDH1_DERIVE(int kdf, byte[] sharedData, byte[] publicData) {
        this.kdf = kdf;
        this.sharedData = sharedData;
        this.publicData = publicData;
    }

    /**
     * Returns the key derivation function.
     *
     * @return the CKD_* value
     */
    public int getKdf() {
        return kdf;
    }

    /**
     * Returns the shared data.
     *
     * @return the array given to the constructor, or null
     */
    public byte[] getSharedData() {
        return sharedData;
    }

    /**
     * Returns the other party's public value.
     *
     * @return the array given to the constructor
     */
    public byte[] getPublicData() {
        return publicData;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_ECDH1_DERIVE(kdf=0x" + Integer.toHexString(kdf) + ", sharedData="
                + (sharedData == null ? "null" : sharedData.length + " bytes") + ", publicData="
                + (publicData == null ? "null" : publicData.length + " bytes") + ")";
    }
}
