package com.ostrel.pkcs11;

/** CK_RC2_CBC_PARAMS: effective bits and an 8-byte initialisation vector. */
public class PKCS11MechPar_RC2_CBC extends PKCS11MechPar_RC2 {
    /** The 8-byte initialisation vector. */
    public byte[] iv;

    /**
     * Makes the parameter; the bridge reads its fields when it encodes the mechanism.
     *
     * @param bits the effective number of bits of the RC2 key
     * @param iv the 8-byte initialisation vector
     */
    public PKCS11MechPar_RC2_CBC(int bits, byte[] iv) {
        super(bits);
        this.iv = iv;
    }
}
