package com.ostrel.pkcs11;

/** CK_RC2_MAC_GENERAL_PARAMS: effective bits and the MAC length. */
public class PKCS11MechPar_RC2_GENMAC extends PKCS11MechPar_RC2 {
    /** The length of the MAC, in bytes. */
    public int macLength;

    /**
     * Makes the parameter; the bridge reads its fields when it encodes the mechanism.
     *
     * @param bits the effective number of bits of the RC2 key
     * @param macLength the length of the MAC, in bytes
     */
    public PKCS11MechPar_RC2_GENMAC(int bits, int macLength) {
        super(bits);
        this.macLength = macLength;
    }
}
