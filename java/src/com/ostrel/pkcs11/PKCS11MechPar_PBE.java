package com.ostrel.pkcs11;

/**
 * CK_PBE_PARAMS. After a successful generateKey or encryptInit the module's
 * 8-byte initialisation vector is written back into {@code iv}, which must
 * hold at least 8 bytes.
 */
public class PKCS11MechPar_PBE {
    /** The initialisation vector: at least 8 bytes, which the module overwrites with the IV it generates. */
    public byte[] iv;
    /** The password bytes. */
    public byte[] password;
    /** The salt bytes. */
    public byte[] salt;
    /** The number of iterations. */
    public int iterations;

    /**
     * Makes the parameter; the bridge reads its fields when it encodes the mechanism.
     *
     * @param iv the initialisation vector: at least 8 bytes, which the module overwrites with the IV it generates
     * @param password the password bytes
     * @param salt the salt bytes
     * @param iterations the number of iterations
     */
    public PKCS11MechPar_PBE(byte[] iv, byte[] password, byte[] salt, int iterations) {
        this.iv = iv;
        this.password = password;
        this.salt = salt;
        this.iterations = iterations;
    }
}
