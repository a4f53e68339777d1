package com.ostrel.pkcs11;

/** CK_RC2_PARAMS: the effective number of bits. */
public class PKCS11MechPar_RC2 {
    public int bits;

    public PKCS11MechPar_RC2(int bits) {
        this.bits = bits;
    }
}
