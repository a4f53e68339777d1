package com.ostrel.pkcs11;

/**
 * CK_PKCS5_PBKD2_PARAMS2, the parameter of CKM_PKCS5_PBKD2 (PBKDF2 of PKCS #5), in the form
 * that carries the password length as a value. The key length comes from the template
 * (CKA_VALUE_LEN). The earlier form, CK_PKCS5_PBKD2_PARAMS, which passes the password length
 * through a pointer, is made by the constructor that says so.
 */
public class PKCS11MechPar_PKCS5_PBKD2 {
    private final int saltSource;
    private final byte[] saltSourceData;
    private final int iterations;
    private final int prf;
    private final byte[] prfData;
    private final byte[] password;
    private final boolean passwordLengthByPointer;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param saltSource {@code PKCS11Constants.CKZ_SALT_SPECIFIED}
     * @param saltSourceData the salt, or null
     * @param iterations the iteration count; not negative
     * @param prf the pseudo-random function, such as {@code PKCS11Constants.CKP_PKCS5_PBKD2_HMAC_SHA256}
     * @param prfData data of the pseudo-random function, or null for none
     * @param password the password as UTF-8 bytes; never null. The array is kept, not copied:
     *     the caller may clear it once the key is derived
     */
    public PKCS11MechPar_PKCS5_PBKD2(int saltSource, byte[] saltSourceData, int iterations, int prf,
            byte[] prfData, byte[] password) {
        this.saltSource = saltSource;
        this.saltSourceData = saltSourceData;
        this.iterations = iterations;
        this.prf = prf;
        this.prfData = prfData;
        this.password = password;
        this.passwordLengthByPointer = false;
    }

    /**
     * Makes the parameter in either of the two forms the standard has given it. A module that
     * reads the earlier CK_PKCS5_PBKD2_PARAMS (NSS's software token up to at least 3.87 does)
     * takes the password length through a pointer; given the length as a value, such a module
     * reads memory at that number and may crash the process. The arrays are kept, not copied.
     *
     * @param saltSource {@code PKCS11Constants.CKZ_SALT_SPECIFIED}
     * @param saltSourceData the salt, or null
     * @param iterations the iteration count; not negative
     * @param prf the pseudo-random function, such as {@code PKCS11Constants.CKP_PKCS5_PBKD2_HMAC_SHA256}
     * @param prfData data of the pseudo-random function, or null for none
     * @param password the password as UTF-8 bytes; never null
     * @param passwordLengthByPointer true for the earlier form (the length through a pointer),
     *     false for CK_PKCS5_PBKD2_PARAMS2 (the length as a value)
     */
    public PKCS11MechPar_PKCS5_PBKD2(int saltSource, byte[] saltSourceData, int iterations, int prf,
            byte[] prfData, byte[] password, boolean passwordLengthByPointer) {
        this.saltSource = saltSource;
        this.saltSourceData = saltSourceData;
        this.iterations = iterations;
        this.prf = prf;
        this.prfData = prfData;
        this.password = password;
        this.passwordLengthByPointer = passwordLengthByPointer;
    }

    /**
     * Tells whether the password length travels through a pointer (the earlier form).
     *
     * @return true for the earlier CK_PKCS5_PBKD2_PARAMS form, false for CK_PKCS5_PBKD2_PARAMS2
     */
    public boolean isPasswordLengthByPointer() {
        return passwordLengthByPointer;
    }

    /**
     * Returns the salt source.
     *
     * @return the salt source
     */
    public int getSaltSource() {
        return saltSource;
    }

    /**
     * Returns the salt.
     *
     * @return the salt, or null
     */
    public byte[] getSaltSourceData() {
        return saltSourceData;
    }

    /**
     * Returns the iteration count.
     *
     * @return the iteration count
     */
    public int getIterations() {
        return iterations;
    }

    /**
     * Returns the pseudo-random function.
     *
     * @return the pseudo-random function
     */
    public int getPrf() {
        return prf;
    }

    /**
     * Returns the data of the pseudo-random function.
     *
     * @return the data of the pseudo-random function, or null
     */
    public byte[] getPrfData() {
        return prfData;
    }

    /**
     * Returns the password bytes.
     *
     * @return the password bytes
     */
    public byte[] getPassword() {
        return password;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_PKCS5_PBKD2("
                + "saltSource=0x" + Integer.toHexString(saltSource) + ", "
                + "saltSourceData=" + (saltSourceData == null ? "null" : saltSourceData.length + " bytes") + ", "
                + "iterations=" + iterations + ", "
                + "prf=0x" + Integer.toHexString(prf) + ", "
                + "prfData=" + (prfData == null ? "null" : prfData.length + " bytes") + ", "
                + "password=" + (password == null ? "null" : password.length + " bytes") + ", "
                + "passwordLengthByPointer=" + passwordLengthByPointer + ")";
    }
}
