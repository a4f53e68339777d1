package com.ostrel.pkcs11;

/** CK_RC5_MAC_GENERAL_PARAMS: word size, rounds and the MAC length. */
public class PKCS11MechPar_RC5_GENMAC extends PKCS11MechPar_RC5 {
    public int macLength;

    public PKCS11MechPar_RC5_GENMAC(int wordSize, int rounds, int macLength) {
        super(wordSize, rounds);
        this.macLength = macLength;
    }
}
