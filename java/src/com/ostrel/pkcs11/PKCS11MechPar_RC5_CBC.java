package com.ostrel.pkcs11;

/** CK_RC5_CBC_PARAMS: word size, rounds and an initialisation vector. */
public class PKCS11MechPar_RC5_CBC extends PKCS11MechPar_RC5 {
    public byte[] iv;

    public PKCS11MechPar_RC5_CBC(int wordSize, int rounds, byte[] iv) {
        super(wordSize, rounds);
        this.iv = iv;
    }
}
