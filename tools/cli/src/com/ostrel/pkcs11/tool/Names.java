package com.ostrel.pkcs11.tool;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.Versions;
import java.util.Locale;

/** Names and readable forms of Cryptoki values: flags, mechanism types, counters, versions, times. */
final class Names {
    private Names() {}

    /** CK_UNAVAILABLE_INFORMATION as it reaches Java: the low 32 bits of ~0. */
    static final int UNAVAILABLE = -1;
    /** CK_EFFECTIVELY_INFINITE, for the maximum session counts. */
    static final int EFFECTIVELY_INFINITE = 0;

    /** One named flag bit. */
    private static final class Flag {
        final int bit;
        final String name;

        Flag(int bit, String name) {
            this.bit = bit;
            this.name = name;
        }
    }

    private static Flag f(int bit, String name) {
        return new Flag(bit, name);
    }

    // Flag names are shown without their CKF_ prefix; they stand under a "flags" heading.

    private static final Flag[] SLOT_FLAGS = {
        f(0x1, "TOKEN_PRESENT"), f(0x2, "REMOVABLE_DEVICE"), f(0x4, "HW_SLOT"),
    };

    private static final Flag[] TOKEN_FLAGS = {
        f(0x1, "RNG"), f(0x2, "WRITE_PROTECTED"), f(0x4, "LOGIN_REQUIRED"),
        f(0x8, "USER_PIN_INITIALIZED"), f(0x20, "RESTORE_KEY_NOT_NEEDED"), f(0x40, "CLOCK_ON_TOKEN"),
        f(0x100, "PROTECTED_AUTHENTICATION_PATH"), f(0x200, "DUAL_CRYPTO_OPERATIONS"),
        f(0x400, "TOKEN_INITIALIZED"), f(0x800, "SECONDARY_AUTHENTICATION"),
        f(0x10000, "USER_PIN_COUNT_LOW"), f(0x20000, "USER_PIN_FINAL_TRY"), f(0x40000, "USER_PIN_LOCKED"),
        f(0x80000, "USER_PIN_TO_BE_CHANGED"), f(0x100000, "SO_PIN_COUNT_LOW"), f(0x200000, "SO_PIN_FINAL_TRY"),
        f(0x400000, "SO_PIN_LOCKED"), f(0x800000, "SO_PIN_TO_BE_CHANGED"), f(0x1000000, "ERROR_STATE"),
    };

    private static final Flag[] MECHANISM_FLAGS = {
        f(0x1, "HW"), f(0x100, "ENCRYPT"), f(0x200, "DECRYPT"), f(0x400, "DIGEST"), f(0x800, "SIGN"),
        f(0x1000, "SIGN_RECOVER"), f(0x2000, "VERIFY"), f(0x4000, "VERIFY_RECOVER"), f(0x8000, "GENERATE"),
        f(0x10000, "GENERATE_KEY_PAIR"), f(0x20000, "WRAP"), f(0x40000, "UNWRAP"), f(0x80000, "DERIVE"),
        f(0x100000, "EC_F_P"), f(0x200000, "EC_F_2M"), f(0x400000, "EC_ECPARAMETERS"),
        f(0x800000, "EC_NAMEDCURVE"), f(0x1000000, "EC_UNCOMPRESS"), f(0x2000000, "EC_COMPRESS"),
        f(0x80000000, "EXTENSION"),
    };

    private static final Flag[] SESSION_FLAGS = {
        f(0x2, "RW_SESSION"), f(0x4, "SERIAL_SESSION"),
    };

    /** CK_INFO.flags: no bit is defined. */
    private static final Flag[] INFO_FLAGS = {};

    private static String flagNames(Flag[] table, int flags) {
        StringBuilder names = new StringBuilder();
        int rest = flags;
        for (Flag flag : table) {
            if ((flags & flag.bit) != 0) {
                if (names.length() > 0) names.append(' ');
                names.append(flag.name);
                rest &= ~flag.bit;
            }
        }
        if (rest != 0) {
            if (names.length() > 0) names.append(' ');
            names.append("+").append(hex(rest));
        }
        return names.length() == 0 ? "(none)" : names.toString();
    }

    static String slotFlags(int flags) { return flagNames(SLOT_FLAGS, flags); }

    static String tokenFlags(int flags) { return flagNames(TOKEN_FLAGS, flags); }

    static String mechanismFlags(int flags) { return flagNames(MECHANISM_FLAGS, flags); }

    static String infoFlags(int flags) { return flagNames(INFO_FLAGS, flags); }

    static String sessionFlags(int flags) { return flagNames(SESSION_FLAGS, flags); }

    /**
     * Mechanism names the host's table does not hold: standard mechanisms outside the bridge's
     * tables, and a few that stand here as well. The host's table is asked first.
     */
    private static final Object[][] MORE_MECHANISMS = {
        {0x7, "CKM_RIPEMD128_RSA_PKCS"}, {0x8, "CKM_RIPEMD160_RSA_PKCS"},
        {0xA, "CKM_RSA_X9_31_KEY_PAIR_GEN"}, {0xB, "CKM_RSA_X9_31"}, {0xC, "CKM_SHA1_RSA_X9_31"},
        {0xD, "CKM_RSA_PKCS_PSS"}, {0xE, "CKM_SHA1_RSA_PKCS_PSS"},
        {0x13, "CKM_DSA_SHA224"}, {0x14, "CKM_DSA_SHA256"}, {0x15, "CKM_DSA_SHA384"}, {0x16, "CKM_DSA_SHA512"},
        {0x30, "CKM_X9_42_DH_KEY_PAIR_GEN"}, {0x31, "CKM_X9_42_DH_DERIVE"},
        {0x32, "CKM_X9_42_DH_HYBRID_DERIVE"}, {0x33, "CKM_X9_42_MQV_DERIVE"},
        {0x41, "CKM_SHA384_RSA_PKCS"}, {0x42, "CKM_SHA512_RSA_PKCS"}, {0x43, "CKM_SHA256_RSA_PKCS_PSS"},
        {0x44, "CKM_SHA384_RSA_PKCS_PSS"}, {0x45, "CKM_SHA512_RSA_PKCS_PSS"}, {0x46, "CKM_SHA224_RSA_PKCS"},
        {0x47, "CKM_SHA224_RSA_PKCS_PSS"},
        {0x137, "CKM_DES3_CMAC_GENERAL"}, {0x138, "CKM_DES3_CMAC"},
        {0x140, "CKM_CDMF_KEY_GEN"}, {0x141, "CKM_CDMF_ECB"}, {0x142, "CKM_CDMF_CBC"}, {0x143, "CKM_CDMF_MAC"},
        {0x144, "CKM_CDMF_MAC_GENERAL"}, {0x145, "CKM_CDMF_CBC_PAD"},
        {0x150, "CKM_DES_OFB64"}, {0x151, "CKM_DES_OFB8"}, {0x152, "CKM_DES_CFB64"}, {0x153, "CKM_DES_CFB8"},
        {0x201, "CKM_MD2_HMAC"}, {0x202, "CKM_MD2_HMAC_GENERAL"},
        {0x230, "CKM_RIPEMD128"}, {0x231, "CKM_RIPEMD128_HMAC"}, {0x232, "CKM_RIPEMD128_HMAC_GENERAL"},
        {0x240, "CKM_RIPEMD160"}, {0x241, "CKM_RIPEMD160_HMAC"}, {0x242, "CKM_RIPEMD160_HMAC_GENERAL"},
        {0x252, "CKM_SHA256_HMAC_GENERAL"}, {0x255, "CKM_SHA224"}, {0x256, "CKM_SHA224_HMAC"},
        {0x257, "CKM_SHA224_HMAC_GENERAL"}, {0x260, "CKM_SHA384"}, {0x261, "CKM_SHA384_HMAC"},
        {0x262, "CKM_SHA384_HMAC_GENERAL"}, {0x270, "CKM_SHA512"}, {0x271, "CKM_SHA512_HMAC"},
        {0x272, "CKM_SHA512_HMAC_GENERAL"},
        {0x300, "CKM_CAST_KEY_GEN"}, {0x301, "CKM_CAST_ECB"}, {0x302, "CKM_CAST_CBC"}, {0x303, "CKM_CAST_MAC"},
        {0x304, "CKM_CAST_MAC_GENERAL"}, {0x305, "CKM_CAST_CBC_PAD"},
        {0x310, "CKM_CAST3_KEY_GEN"}, {0x311, "CKM_CAST3_ECB"}, {0x312, "CKM_CAST3_CBC"},
        {0x313, "CKM_CAST3_MAC"}, {0x314, "CKM_CAST3_MAC_GENERAL"}, {0x315, "CKM_CAST3_CBC_PAD"},
        {0x320, "CKM_CAST5_KEY_GEN"}, {0x321, "CKM_CAST5_ECB"}, {0x322, "CKM_CAST5_CBC"},
        {0x323, "CKM_CAST5_MAC"}, {0x324, "CKM_CAST5_MAC_GENERAL"}, {0x325, "CKM_CAST5_CBC_PAD"},
        {0x333, "CKM_RC5_MAC"}, {0x334, "CKM_RC5_MAC_GENERAL"}, {0x335, "CKM_RC5_CBC_PAD"},
        {0x340, "CKM_IDEA_KEY_GEN"}, {0x341, "CKM_IDEA_ECB"}, {0x342, "CKM_IDEA_CBC"}, {0x343, "CKM_IDEA_MAC"},
        {0x344, "CKM_IDEA_MAC_GENERAL"}, {0x345, "CKM_IDEA_CBC_PAD"},
        {0x363, "CKM_CONCATENATE_DATA_AND_BASE"},
        {0x372, "CKM_SSL3_KEY_AND_MAC_DERIVE"}, {0x373, "CKM_SSL3_MASTER_KEY_DERIVE_DH"},
        {0x374, "CKM_TLS_PRE_MASTER_KEY_GEN"}, {0x375, "CKM_TLS_MASTER_KEY_DERIVE"},
        {0x376, "CKM_TLS_KEY_AND_MAC_DERIVE"}, {0x377, "CKM_TLS_MASTER_KEY_DERIVE_DH"}, {0x378, "CKM_TLS_PRF"},
        {0x380, "CKM_SSL3_MD5_MAC"}, {0x381, "CKM_SSL3_SHA1_MAC"},
        {0x390, "CKM_MD5_KEY_DERIVATION"}, {0x391, "CKM_MD2_KEY_DERIVATION"}, {0x392, "CKM_SHA1_KEY_DERIVATION"},
        {0x393, "CKM_SHA256_KEY_DERIVATION"}, {0x394, "CKM_SHA384_KEY_DERIVATION"},
        {0x395, "CKM_SHA512_KEY_DERIVATION"}, {0x396, "CKM_SHA224_KEY_DERIVATION"},
        {0x3A0, "CKM_PBE_MD2_DES_CBC"}, {0x3A2, "CKM_PBE_MD5_CAST_CBC"}, {0x3A3, "CKM_PBE_MD5_CAST3_CBC"},
        {0x3A4, "CKM_PBE_MD5_CAST5_CBC"}, {0x3A5, "CKM_PBE_SHA1_CAST5_CBC"}, {0x3A6, "CKM_PBE_SHA1_RC4_128"},
        {0x3A7, "CKM_PBE_SHA1_RC4_40"}, {0x3A9, "CKM_PBE_SHA1_DES2_EDE_CBC"},
        {0x3AA, "CKM_PBE_SHA1_RC2_128_CBC"}, {0x3AB, "CKM_PBE_SHA1_RC2_40_CBC"}, {0x3B0, "CKM_PKCS5_PBKD2"},
        {0x3C0, "CKM_PBA_SHA1_WITH_SHA1_HMAC"},
        {0x400, "CKM_KEY_WRAP_LYNKS"}, {0x401, "CKM_KEY_WRAP_SET_OAEP"},
        {0x1000, "CKM_SKIPJACK_KEY_GEN"}, {0x1001, "CKM_SKIPJACK_ECB64"}, {0x1003, "CKM_SKIPJACK_OFB64"},
        {0x1004, "CKM_SKIPJACK_CFB64"}, {0x1005, "CKM_SKIPJACK_CFB32"}, {0x1006, "CKM_SKIPJACK_CFB16"},
        {0x1007, "CKM_SKIPJACK_CFB8"}, {0x1008, "CKM_SKIPJACK_WRAP"}, {0x1009, "CKM_SKIPJACK_PRIVATE_WRAP"},
        {0x100A, "CKM_SKIPJACK_RELAYX"}, {0x1010, "CKM_KEA_KEY_PAIR_GEN"}, {0x1020, "CKM_FORTEZZA_TIMESTAMP"},
        {0x1030, "CKM_BATON_KEY_GEN"}, {0x1031, "CKM_BATON_ECB128"}, {0x1032, "CKM_BATON_ECB96"},
        {0x1033, "CKM_BATON_CBC128"}, {0x1034, "CKM_BATON_COUNTER"}, {0x1035, "CKM_BATON_SHUFFLE"},
        {0x1036, "CKM_BATON_WRAP"},
        {0x1043, "CKM_ECDSA_SHA224"}, {0x1044, "CKM_ECDSA_SHA256"}, {0x1045, "CKM_ECDSA_SHA384"},
        {0x1046, "CKM_ECDSA_SHA512"}, {0x1050, "CKM_ECDH1_DERIVE"}, {0x1051, "CKM_ECDH1_COFACTOR_DERIVE"},
        {0x1052, "CKM_ECMQV_DERIVE"}, {0x1055, "CKM_EC_EDWARDS_KEY_PAIR_GEN"},
        {0x1056, "CKM_EC_MONTGOMERY_KEY_PAIR_GEN"}, {0x1057, "CKM_EDDSA"},
        {0x1060, "CKM_JUNIPER_KEY_GEN"}, {0x1061, "CKM_JUNIPER_ECB128"}, {0x1062, "CKM_JUNIPER_CBC128"},
        {0x1063, "CKM_JUNIPER_COUNTER"}, {0x1064, "CKM_JUNIPER_SHUFFLE"}, {0x1065, "CKM_JUNIPER_WRAP"},
        {0x1070, "CKM_FASTHASH"},
        {0x1083, "CKM_AES_MAC"}, {0x1084, "CKM_AES_MAC_GENERAL"}, {0x1085, "CKM_AES_CBC_PAD"},
        {0x1086, "CKM_AES_CTR"}, {0x1087, "CKM_AES_GCM"}, {0x1088, "CKM_AES_CCM"}, {0x1089, "CKM_AES_CTS"},
        {0x108A, "CKM_AES_CMAC"}, {0x108B, "CKM_AES_CMAC_GENERAL"},
        {0x1100, "CKM_DES_ECB_ENCRYPT_DATA"}, {0x1101, "CKM_DES_CBC_ENCRYPT_DATA"},
        {0x1102, "CKM_DES3_ECB_ENCRYPT_DATA"}, {0x1103, "CKM_DES3_CBC_ENCRYPT_DATA"},
        {0x1104, "CKM_AES_ECB_ENCRYPT_DATA"}, {0x1105, "CKM_AES_CBC_ENCRYPT_DATA"},
        {0x2000, "CKM_DSA_PARAMETER_GEN"}, {0x2001, "CKM_DH_PKCS_PARAMETER_GEN"},
        {0x2002, "CKM_X9_42_DH_PARAMETER_GEN"}, {0x2109, "CKM_AES_KEY_WRAP"}, {0x210A, "CKM_AES_KEY_WRAP_PAD"},
        // Standard mechanisms the bridge does not encode, named for the listing.
        {0x48, "CKM_SHA512_224"}, {0x49, "CKM_SHA512_224_HMAC"}, {0x4A, "CKM_SHA512_224_HMAC_GENERAL"},
        {0x4B, "CKM_SHA512_224_KEY_DERIVATION"}, {0x4C, "CKM_SHA512_256"}, {0x4D, "CKM_SHA512_256_HMAC"},
        {0x4E, "CKM_SHA512_256_HMAC_GENERAL"}, {0x4F, "CKM_SHA512_256_KEY_DERIVATION"}, {0x50, "CKM_SHA512_T"},
        {0x51, "CKM_SHA512_T_HMAC"}, {0x52, "CKM_SHA512_T_HMAC_GENERAL"}, {0x53, "CKM_SHA512_T_KEY_DERIVATION"},
        {0x3D0, "CKM_WTLS_PRE_MASTER_KEY_GEN"}, {0x3D1, "CKM_WTLS_MASTER_KEY_DERIVE"},
        {0x3D2, "CKM_WTLS_MASTER_KEY_DERIVE_DH_ECC"}, {0x3D3, "CKM_WTLS_PRF"},
        {0x3D4, "CKM_WTLS_SERVER_KEY_AND_MAC_DERIVE"}, {0x3D5, "CKM_WTLS_CLIENT_KEY_AND_MAC_DERIVE"},
        {0x3D6, "CKM_TLS10_MAC_SERVER"}, {0x3D7, "CKM_TLS10_MAC_CLIENT"}, {0x3D8, "CKM_TLS12_MAC"},
        {0x3D9, "CKM_TLS12_KDF"}, {0x560, "CKM_ARIA_KEY_GEN"}, {0x561, "CKM_ARIA_ECB"}, {0x562, "CKM_ARIA_CBC"},
        {0x563, "CKM_ARIA_MAC"}, {0x564, "CKM_ARIA_MAC_GENERAL"}, {0x565, "CKM_ARIA_CBC_PAD"},
        {0x566, "CKM_ARIA_ECB_ENCRYPT_DATA"}, {0x567, "CKM_ARIA_CBC_ENCRYPT_DATA"},
        {0x1053, "CKM_ECDH_AES_KEY_WRAP"}, {0x1054, "CKM_RSA_AES_KEY_WRAP"}, {0x1071, "CKM_AES_XTS"},
        {0x1072, "CKM_AES_XTS_KEY_GEN"}, {0x108E, "CKM_AES_GMAC"}, {0x1090, "CKM_BLOWFISH_KEY_GEN"},
        {0x1091, "CKM_BLOWFISH_CBC"}, {0x1092, "CKM_TWOFISH_KEY_GEN"}, {0x1093, "CKM_TWOFISH_CBC"},
        {0x1094, "CKM_BLOWFISH_CBC_PAD"}, {0x1095, "CKM_TWOFISH_CBC_PAD"}, {0x1200, "CKM_GOSTR3410_KEY_PAIR_GEN"},
        {0x1201, "CKM_GOSTR3410"}, {0x1202, "CKM_GOSTR3410_WITH_GOSTR3411"}, {0x1203, "CKM_GOSTR3410_KEY_WRAP"},
        {0x1204, "CKM_GOSTR3410_DERIVE"}, {0x1210, "CKM_GOSTR3411"}, {0x1211, "CKM_GOSTR3411_HMAC"},
        {0x1220, "CKM_GOST28147_KEY_GEN"}, {0x1221, "CKM_GOST28147_ECB"}, {0x1222, "CKM_GOST28147"},
        {0x1223, "CKM_GOST28147_MAC"}, {0x1224, "CKM_GOST28147_KEY_WRAP"},
        {0x2003, "CKM_DSA_PROBABLISTIC_PARAMETER_GEN"}, {0x2004, "CKM_DSA_SHAWE_TAYLOR_PARAMETER_GEN"},
        {0x2104, "CKM_AES_OFB"}, {0x2105, "CKM_AES_CFB64"}, {0x2106, "CKM_AES_CFB8"}, {0x2107, "CKM_AES_CFB128"},
        {0x2108, "CKM_AES_CFB1"},
    };

    /** "CKM_SHA_1", "CKM_VENDOR_DEFINED+0x12", or "unknown". */
    static String mechanism(int type) {
        String name = PKCS11Constants.mechanismName(type);
        if (name != null) return name;
        for (Object[] row : MORE_MECHANISMS) {
            if ((Integer) row[0] == type) return (String) row[1];
        }
        if ((type & 0x80000000) != 0) return "CKM_VENDOR_DEFINED+" + hex(type & 0x7FFFFFFF);
        return "unknown";
    }

    private static final String[] OBJECT_CLASSES = {"CKO_DATA", "CKO_CERTIFICATE", "CKO_PUBLIC_KEY",
        "CKO_PRIVATE_KEY", "CKO_SECRET_KEY", "CKO_HW_FEATURE", "CKO_DOMAIN_PARAMETERS", "CKO_MECHANISM",
        "CKO_OTP_KEY", "CKO_PROFILE"};

    /** "CKO_PRIVATE_KEY", or the class in hex where it has no name here. */
    static String objectClass(int value) {
        return value >= 0 && value < OBJECT_CLASSES.length ? OBJECT_CLASSES[value] : hex(value);
    }

    /** "0x1F": the bits of an int, unsigned, in upper-case hex. */
    static String hex(int value) {
        return "0x" + Integer.toHexString(value).toUpperCase();
    }

    /** "0x0000001F": eight hex digits, for columns. */
    static String hex8(int value) {
        return String.format(Locale.ROOT, "0x%08X", value);
    }

    /** A counter or size: "n/a" for CK_UNAVAILABLE_INFORMATION, else unsigned decimal. */
    static String count(int value) {
        return value == UNAVAILABLE ? "n/a" : Integer.toUnsignedString(value);
    }

    /** A maximum session count: CK_EFFECTIVELY_INFINITE reads as "no limit". */
    static String maxCount(int value) {
        return value == EFFECTIVELY_INFINITE ? "no limit" : count(value);
    }

    /** The Cryptoki version: the minor in two digits, as the standard writes it ("2.01", "2.40"). */
    static String cryptokiVersion(int version) {
        return String.format(Locale.ROOT, "%d.%02d", Versions.major(version), Versions.minor(version));
    }

    /** A library, hardware or firmware version, as the module reports it ("2.6"). */
    static String version(int version) {
        return Versions.toString(version);
    }

    /** A token's utcTime "YYYYMMDDhhmmssxx" as "YYYY-MM-DD hh:mm:ss UTC"; other text is shown as it came. */
    static String utcTime(String time) {
        if (time == null || time.isEmpty()) return "n/a";
        if (time.length() >= 14 && time.substring(0, 14).chars().allMatch(Character::isDigit)) {
            return time.substring(0, 4) + "-" + time.substring(4, 6) + "-" + time.substring(6, 8) + " "
                    + time.substring(8, 10) + ":" + time.substring(10, 12) + ":" + time.substring(12, 14) + " UTC";
        }
        return "\"" + time + "\"";
    }

    /** Lower-case hex of bytes. */
    static String hexBytes(byte[] bytes, int length) {
        StringBuilder text = new StringBuilder(length * 2);
        for (int i = 0; i < length; i++) text.append(String.format(Locale.ROOT, "%02x", bytes[i] & 0xFF));
        return text.toString();
    }

    /** A text field of the module; an empty one shows as "(empty)". */
    static String text(String value) {
        if (value == null) return "n/a";
        return value.isEmpty() ? "(empty)" : value;
    }
}
