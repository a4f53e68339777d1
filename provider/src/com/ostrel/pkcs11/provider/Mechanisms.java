package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import java.util.Map;

/**
 * Cryptoki values the provider uses that the host layer's constants do not have: the mechanism
 * flags of CK_MECHANISM_INFO, and the names of later mechanisms that configurations may give.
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

    static void addNames(Map<String, Integer> names) {
        names.put("CKM_SHA3_256", CKM_SHA3_256);
        names.put("CKM_SHA3_256_HMAC", CKM_SHA3_256_HMAC);
        names.put("CKM_SHA3_224", CKM_SHA3_224);
        names.put("CKM_SHA3_224_HMAC", CKM_SHA3_224_HMAC);
        names.put("CKM_SHA3_384", CKM_SHA3_384);
        names.put("CKM_SHA3_384_HMAC", CKM_SHA3_384_HMAC);
        names.put("CKM_SHA3_512", CKM_SHA3_512);
        names.put("CKM_SHA3_512_HMAC", CKM_SHA3_512_HMAC);
        names.put("CKM_EC_MONTGOMERY_KEY_PAIR_GEN", CKM_EC_MONTGOMERY_KEY_PAIR_GEN);
    }
}
