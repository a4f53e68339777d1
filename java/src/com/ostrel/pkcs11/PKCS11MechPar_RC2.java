package com.ostrel.pkcs11;

/** CK_RC2_PARAMS: the effective number of bits. */
public class PKCS11MechPar_RC2 {
    /** The effective number of bits of the RC2 key. */
    public int bits;

    /**
     * Makes the parameter; the bridge reads its fields when it encodes the mechanism.
     *
     * @param bits the effective number of bits of the RC2 key
     */
    public PKCS11MechPar_RC2(int bits) {
        this.bits = bits;
    }
}
