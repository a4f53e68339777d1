package com.ostrel.pkcs11;

/** CK_RC5_PARAMS: word size and number of rounds. */
public class PKCS11MechPar_RC5 {
    /** The word size, in bytes. */
    public int wordSize;
    /** The number of rounds. */
    public int rounds;

    /**
     * Makes the parameter; the bridge reads its fields when it encodes the mechanism.
     *
     * @param wordSize the word size, in bytes
     * @param rounds the number of rounds
     */
    public PKCS11MechPar_RC5(int wordSize, int rounds) {
        this.wordSize = wordSize;
        this.rounds = rounds;
    }
}
