package com.ostrel.pkcs11;

/** CK_RC5_PARAMS: word size and number of rounds. */
public class PKCS11MechPar_RC5 {
    public int wordSize;
    public int rounds;

    public PKCS11MechPar_RC5(int wordSize, int rounds) {
        this.wordSize = wordSize;
        this.rounds = rounds;
    }
}
