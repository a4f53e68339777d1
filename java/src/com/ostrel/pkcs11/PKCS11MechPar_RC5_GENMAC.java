package com.ostrel.pkcs11;

/** CK_RC5_MAC_GENERAL_PARAMS: word size, rounds and the MAC length. */
public class PKCS11MechPar_RC5_GENMAC extends PKCS11MechPar_RC5 {
    /** The length of the MAC, in bytes. */
    public int macLength;

    /**
     * Makes the parameter; the bridge reads its fields when it encodes the mechanism.
     *
     * @param wordSize the word size, in bytes
     * @param rounds the number of rounds
     * @param macLength the length of the MAC, in bytes
     */
    public PKCS11MechPar_RC5_GENMAC(int wordSize, int rounds, int macLength) {
        super(wordSize, rounds);
        this.macLength = macLength;
    }
}
