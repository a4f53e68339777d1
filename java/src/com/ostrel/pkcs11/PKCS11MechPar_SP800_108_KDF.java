package com.ostrel.pkcs11;

import java.util.Arrays;

/**
 * CK_SP800_108_KDF_PARAMS, the parameter of CKM_SP800_108_COUNTER_KDF and
 * CKM_SP800_108_DOUBLE_PIPELINE_KDF: the PRF and the pieces of its input. The bridge derives the
 * one key of the {@code deriveKey} call: additional derived keys are not passed.
 */
public class PKCS11MechPar_SP800_108_KDF {
    private final int prfType;
    private final PKCS11MechPar_PRF_DATA_PARAM[] dataParams;

    /**
     * Makes the parameter. The array is kept, not copied.
     *
     * @param prfType the PRF, such as {@code PKCS11Constants.CKM_SHA256_HMAC} or {@code CKM_AES_CMAC}
     * @param dataParams the pieces of the PRF input, in order; never null
     */
    public PKCS11MechPar_SP800_108_KDF(int prfType, PKCS11MechPar_PRF_DATA_PARAM[] dataParams) {
        this.prfType = prfType;
        this.dataParams = dataParams;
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

    @Override
    public String toString() {
        return "PKCS11MechPar_SP800_108_KDF(prfType=0x" + Integer.toHexString(prfType) + ", dataParams="
                + Arrays.toString(dataParams) + ")";
    }
}
