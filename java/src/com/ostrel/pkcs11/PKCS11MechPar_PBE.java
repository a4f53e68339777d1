package com.ostrel.pkcs11;

/**
 * CK_PBE_PARAMS. After a successful generateKey or encryptInit the module's
 * 8-byte initialisation vector is written back into {@code iv}, which must
 * hold at least 8 bytes.
 */
public class PKCS11MechPar_PBE {
    public byte[] iv;
    public byte[] password;
    public byte[] salt;
    public int iterations;

    public PKCS11MechPar_PBE(byte[] iv, byte[] password, byte[] salt, int iterations) {
        this.iv = iv;
        this.password = password;
        this.salt = salt;
        this.iterations = iterations;
    }
}
