package com.ostrel.pkcs11;

/** CK_RC5_CBC_PARAMS: word size, rounds and an initialisation vector. */
public class PKCS11MechPar_RC5_CBC extends PKCS11MechPar_RC5 {
    /** The initialisation vector, as long as the block (twice the word size). */
    public byte[] iv;

    /**
     * Makes the parameter; the bridge reads its fields when it encodes the mechanism.
     *
     * @param wordSize the word size, in bytes
     * @param rounds the number of rounds
     * @param iv the initialisation vector, as long as the block (twice the word size)
     */
    public PKCS11MechPar_RC5_CBC(int wordSize, int rounds, byte[] iv) {
        super(wordSize, rounds);
        this.iv = iv;
    }
}
