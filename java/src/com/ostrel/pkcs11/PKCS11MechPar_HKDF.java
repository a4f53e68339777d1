package com.ostrel.pkcs11;

import com.ostrel.pkcs11.nat.NativePKCS11Object;

/**
 * CK_HKDF_PARAMS, the parameter of CKM_HKDF_DERIVE and CKM_HKDF_DATA (RFC 5869): extract,
 * expand or both, with the hash, the salt as data or as a key, and the info.
 */
public class PKCS11MechPar_HKDF {
    private final boolean extract;
    private final boolean expand;
    private final int prfHashMechanism;
    private final int saltType;
    private final byte[] salt;
    private final NativePKCS11Object saltKey;
    private final byte[] info;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param extract whether the extract step runs
     * @param expand whether the expand step runs
     * @param prfHashMechanism the hash, such as {@code PKCS11Constants.CKM_SHA256}
     * @param saltType {@code PKCS11Constants.CKF_HKDF_SALT_NULL}, {@code CKF_HKDF_SALT_DATA} or
     *     {@code CKF_HKDF_SALT_KEY}
     * @param salt the salt for CKF_HKDF_SALT_DATA, or null
     * @param saltKey the key holding the salt for CKF_HKDF_SALT_KEY, or null
     * @param info the info of the expand step, or null for none
     */
    public PKCS11MechPar_HKDF(boolean extract, boolean expand, int prfHashMechanism, int saltType, byte[] salt,
            NativePKCS11Object saltKey, byte[] info) {
        this.extract = extract;
        this.expand = expand;
        this.prfHashMechanism = prfHashMechanism;
        this.saltType = saltType;
        this.salt = salt;
        this.saltKey = saltKey;
        this.info = info;
    }

    /**
     * Tells whether the extract step runs.
     *
     * @return whether the extract step runs
     */
    public boolean isExtract() {
        return extract;
    }

    /**
     * Tells whether the expand step runs.
     *
     * @return whether the expand step runs
     */
    public boolean isExpand() {
        return expand;
    }

    /**
     * Returns the hash mechanism.
     *
     * @return the hash mechanism
     */
    public int getPrfHashMechanism() {
        return prfHashMechanism;
    }

    /**
     * Returns the salt type.
     *
     * @return the salt type
     */
    public int getSaltType() {
        return saltType;
    }

    /**
     * Returns the salt.
     *
     * @return the salt, or null
     */
    public byte[] getSalt() {
        return salt;
    }

    /**
     * Returns the salt key.
     *
     * @return the salt key, or null
     */
    public NativePKCS11Object getSaltKey() {
        return saltKey;
    }

    /**
     * Returns the info.
     *
     * @return the info, or null
     */
    public byte[] getInfo() {
        return info;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_HKDF("
                + "extract=" + extract + ", "
                + "expand=" + expand + ", "
                + "prfHashMechanism=0x" + Integer.toHexString(prfHashMechanism) + ", "
                + "saltType=0x" + Integer.toHexString(saltType) + ", "
                + "salt=" + (salt == null ? "null" : salt.length + " bytes") + ", "
                + "saltKey=" + saltKey + ", "
                + "info=" + (info == null ? "null" : info.length + " bytes") + ")";
    }
}
