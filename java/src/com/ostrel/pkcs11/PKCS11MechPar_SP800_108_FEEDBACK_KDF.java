package com.ostrel.pkcs11;

import java.util.Arrays;

/**
 * CK_SP800_108_FEEDBACK_KDF_PARAMS, the parameter of CKM_SP800_108_FEEDBACK_KDF: the PRF, the
 * pieces of its input and the IV that starts the feedback chain. The bridge derives the one key
 * of the {@code deriveKey} call: additional derived keys are not passed.
 */
public class PKCS11MechPar_SP800_108_FEEDBACK_KDF {
    private final int prfType;
    private final PKCS11MechPar_PRF_DATA_PARAM[] dataParams;
    private final byte[] iv;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param prfType the PRF, such as {@code PKCS11Constants.CKM_SHA256_HMAC}
     * @param dataParams the pieces of the PRF input, in order; never null
     * @param iv the IV, or null for none
     */
    public PKCS11MechPar_SP800_108_FEEDBACK_KDF(int prfType, PKCS11MechPar_PRF_DATA_PARAM[] dataParams, byte[] iv) {
        this.prfType = prfType;
        this.dataParams = dataParams;
        this.iv = iv;
    }

    /**
     * Returns the PRF.
     *
     * @return the PRF's mechanism type
     */
    public int getPrfType() {
        return prfType;
    }

    /**
     * Returns the pieces of the PRF input.
     *
     * @return the array given to the constructor
     */
    public PKCS11MechPar_PRF_DATA_PARAM[] getDataParams() {
        return dataParams;
    }

    /**
     * Returns the IV.
     *
     * @return the array given to the constructor, or null
     */
    public byte[] getIv() {
        return iv;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_SP800_108_FEEDBACK_KDF(prfType=0x" + Integer.toHexString(prfType) + ", dataParams="
                + Arrays.toString(dataParams) + ", iv=" + (iv == null ? "null" : iv.length + " bytes") + ")";
    }
}
