package com.ostrel.pkcs11;

/** CK_RC2_MAC_GENERAL_PARAMS: effective bits and the MAC length. */
public class PKCS11MechPar_RC2_GENMAC extends PKCS11MechPar_RC2 {
    public int macLength;

    public PKCS11MechPar_RC2_GENMAC(int bits, int macLength) {
        super(bits);
        this.macLength = macLength;
    }
}
