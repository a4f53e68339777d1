package com.ostrel.pkcs11.provider;

/**
 * Cryptoki values the provider uses that the host layer's constants do not have: the mechanism
 * flags of CK_MECHANISM_INFO.
 */
final class Mechanisms {
    private Mechanisms() {}

    // CK_MECHANISM_INFO flags
    static final int CKF_ENCRYPT = 0x100;
    static final int CKF_DECRYPT = 0x200;
    static final int CKF_DIGEST = 0x400;
    static final int CKF_SIGN = 0x800;
    static final int CKF_VERIFY = 0x2000;
    static final int CKF_GENERATE = 0x8000;
    static final int CKF_GENERATE_KEY_PAIR = 0x10000;
    static final int CKF_WRAP = 0x20000;
    static final int CKF_UNWRAP = 0x40000;
    static final int CKF_DERIVE = 0x80000;
}
