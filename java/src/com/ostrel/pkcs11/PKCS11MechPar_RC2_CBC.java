package com.ostrel.pkcs11;

/** CK_RC2_CBC_PARAMS: effective bits and an 8-byte initialisation vector. */
public class PKCS11MechPar_RC2_CBC extends PKCS11MechPar_RC2 {
    public byte[] iv;

    public PKCS11MechPar_RC2_CBC(int bits, byte[] iv) {
        super(bits);
        this.iv = iv;
    }
}
