package com.ostrel.pkcs11.tool;

import java.util.regex.Pattern;

/**
 * The unit of a mechanism's key sizes. The standard measures them in bits for the public-key
 * families (RSA, DSA, Diffie-Hellman, elliptic curves, KEA) and for RC2's effective bits, and in
 * bytes for the secret-key ciphers and MACs of variable length (AES, RC4, RC5, CAST, generic
 * secrets, HMAC). Other mechanisms' sizes have no unit the standard fixes, and are shown bare.
 */
final class KeySizes {
    private KeySizes() {}

    private static final Pattern BITS = Pattern.compile(
            "CKM_(.*_)?(RSA|DSA|DH|X9_42_DH|ECDSA|ECDH1|ECMQV|EC|EC_EDWARDS|EC_MONTGOMERY|EDDSA|KEA|RC2)(_.*)?");
    private static final Pattern BYTES = Pattern.compile(
            "CKM_(AES|RC4|RC5|CAST|CAST3|CAST5|CAST128|GENERIC_SECRET|BLOWFISH|TWOFISH|CAMELLIA|ARIA|SEED|CHACHA20)(_.*)?"
            + "|CKM_.*_HMAC(_GENERAL)?|CKM_.*_KEY_DERIVATION");

    /** "bits", "bytes" or null for the key sizes of this mechanism. */
    static String unit(int type) {
        String name = Names.mechanism(type);
        if (BYTES.matcher(name).matches()) return "bytes";
        if (BITS.matcher(name).matches()) return "bits";
        return null;
    }

    /** A key size with the mechanism's unit: "2048 bits", "32 bytes"; "n/a" where unavailable. */
    static String format(int type, int size) {
        String value = Names.count(size);
        String unit = unit(type);
        return unit == null || size == Names.UNAVAILABLE ? value : value + " " + unit;
    }
}
