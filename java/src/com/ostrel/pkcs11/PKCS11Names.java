package com.ostrel.pkcs11;

import java.util.HashMap;
import java.util.Map;
import java.util.TreeMap;

/**
 * The standard names of Cryptoki values, one table per kind: return values ({@code CKR_}),
 * mechanism types ({@code CKM_}), attribute types ({@code CKA_}), object classes ({@code CKO_})
 * and key types ({@code CKK_}).
 *
 * <p>Each kind maps a name to its value, without regard to case, and a value to its name. Where
 * the standard gives one value two names (an older and a later one, such as
 * {@code CKM_ECDSA_KEY_PAIR_GEN} and {@code CKM_EC_KEY_PAIR_GEN}), both names are taken and a value
 * is named by the first one listed here. The tables hold names outside {@link PKCS11Constants}, such as
 * mechanisms the bridge does not encode: a name here says nothing about what the bridge or a token
 * can do.
 */
public final class PKCS11Names {
    private PKCS11Names() {}

    /** A kind of named value, with its table. */
    public enum Kind {
        /** Return values, {@code CKR_}. */
        RETURN_VALUE("return value", Tables.RETURN_VALUES),
        /** Mechanism types, {@code CKM_}. */
        MECHANISM("mechanism", Tables.MECHANISMS),
        /** Attribute types, {@code CKA_}. */
        ATTRIBUTE("attribute", Tables.ATTRIBUTES),
        /** Object classes, the values of {@code CKA_CLASS}: {@code CKO_}. */
        OBJECT_CLASS("object class", Tables.OBJECT_CLASSES),
        /** Key types, the values of {@code CKA_KEY_TYPE}: {@code CKK_}. */
        KEY_TYPE("key type", Tables.KEY_TYPES);

        private final String noun;
        private final Map<String, Integer> byName = new TreeMap<>(String.CASE_INSENSITIVE_ORDER);
        private final Map<Integer, String> byValue = new HashMap<>();

        Kind(String noun, Entry[] table) {
            this.noun = noun;
            for (Entry e : table) {
                byName.put(e.name, e.value);
                byValue.putIfAbsent(e.value, e.name);
            }
        }

        /**
         * How a message calls a value of this kind.
         *
         * @return such as "mechanism" or "object class"
         */
        public String noun() {
            return noun;
        }

        /**
         * The value of a name of this kind.
         *
         * @param name a name such as {@code CKA_TOKEN}, in any case
         * @return its value, or null for a name not known here
         */
        public Integer value(String name) {
            return byName.get(name);
        }

        /**
         * The name of a value of this kind.
         *
         * @param value a value; one of 2^31 or more is a negative int
         * @return its first name here, such as {@code CKM_SHA_1}, or null for a value without one
         */
        public String nameOf(int value) {
            return byValue.get(value);
        }
    }

    /** One name and its value. */
    private record Entry(String name, int value) {}

    private static Entry e(String name, int value) {
        return new Entry(name, value);
    }

    /** The tables, apart from {@link Kind} so that its constants can take them. */
    private static final class Tables {
        private Tables() {}

        static final Entry[] RETURN_VALUES = {
            e("CKR_OK", 0x0), e("CKR_CANCEL", 0x1), e("CKR_HOST_MEMORY", 0x2), e("CKR_SLOT_ID_INVALID", 0x3),
            e("CKR_GENERAL_ERROR", 0x5), e("CKR_FUNCTION_FAILED", 0x6), e("CKR_ARGUMENTS_BAD", 0x7),
            e("CKR_NO_EVENT", 0x8), e("CKR_NEED_TO_CREATE_THREADS", 0x9), e("CKR_CANT_LOCK", 0xA),
            e("CKR_ATTRIBUTE_READ_ONLY", 0x10), e("CKR_ATTRIBUTE_SENSITIVE", 0x11),
            e("CKR_ATTRIBUTE_TYPE_INVALID", 0x12), e("CKR_ATTRIBUTE_VALUE_INVALID", 0x13),
            e("CKR_ACTION_PROHIBITED", 0x1B), e("CKR_DATA_INVALID", 0x20), e("CKR_DATA_LEN_RANGE", 0x21),
            e("CKR_DEVICE_ERROR", 0x30), e("CKR_DEVICE_MEMORY", 0x31), e("CKR_DEVICE_REMOVED", 0x32),
            e("CKR_ENCRYPTED_DATA_INVALID", 0x40), e("CKR_ENCRYPTED_DATA_LEN_RANGE", 0x41),
            e("CKR_AEAD_DECRYPT_FAILED", 0x42), e("CKR_FUNCTION_CANCELED", 0x50),
            e("CKR_FUNCTION_NOT_PARALLEL", 0x51), e("CKR_FUNCTION_NOT_SUPPORTED", 0x54),
            e("CKR_KEY_HANDLE_INVALID", 0x60), e("CKR_KEY_SIZE_RANGE", 0x62), e("CKR_KEY_TYPE_INCONSISTENT", 0x63),
            e("CKR_KEY_NOT_NEEDED", 0x64), e("CKR_KEY_CHANGED", 0x65), e("CKR_KEY_NEEDED", 0x66),
            e("CKR_KEY_INDIGESTIBLE", 0x67), e("CKR_KEY_FUNCTION_NOT_PERMITTED", 0x68),
            e("CKR_KEY_NOT_WRAPPABLE", 0x69), e("CKR_KEY_UNEXTRACTABLE", 0x6A), e("CKR_MECHANISM_INVALID", 0x70),
            e("CKR_MECHANISM_PARAM_INVALID", 0x71), e("CKR_OBJECT_HANDLE_INVALID", 0x82),
            e("CKR_OPERATION_ACTIVE", 0x90), e("CKR_OPERATION_NOT_INITIALIZED", 0x91), e("CKR_PIN_INCORRECT", 0xA0),
            e("CKR_PIN_INVALID", 0xA1), e("CKR_PIN_LEN_RANGE", 0xA2), e("CKR_PIN_EXPIRED", 0xA3),
            e("CKR_PIN_LOCKED", 0xA4), e("CKR_SESSION_CLOSED", 0xB0), e("CKR_SESSION_COUNT", 0xB1),
            e("CKR_SESSION_HANDLE_INVALID", 0xB3), e("CKR_SESSION_PARALLEL_NOT_SUPPORTED", 0xB4),
            e("CKR_SESSION_READ_ONLY", 0xB5), e("CKR_SESSION_EXISTS", 0xB6), e("CKR_SESSION_READ_ONLY_EXISTS", 0xB7),
            e("CKR_SESSION_READ_WRITE_SO_EXISTS", 0xB8), e("CKR_SIGNATURE_INVALID", 0xC0),
            e("CKR_SIGNATURE_LEN_RANGE", 0xC1), e("CKR_TEMPLATE_INCOMPLETE", 0xD0),
            e("CKR_TEMPLATE_INCONSISTENT", 0xD1), e("CKR_TOKEN_NOT_PRESENT", 0xE0),
            e("CKR_TOKEN_NOT_RECOGNIZED", 0xE1), e("CKR_TOKEN_WRITE_PROTECTED", 0xE2),
            e("CKR_UNWRAPPING_KEY_HANDLE_INVALID", 0xF0), e("CKR_UNWRAPPING_KEY_SIZE_RANGE", 0xF1),
            e("CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT", 0xF2), e("CKR_USER_ALREADY_LOGGED_IN", 0x100),
            e("CKR_USER_NOT_LOGGED_IN", 0x101), e("CKR_USER_PIN_NOT_INITIALIZED", 0x102),
            e("CKR_USER_TYPE_INVALID", 0x103), e("CKR_USER_ANOTHER_ALREADY_LOGGED_IN", 0x104),
            e("CKR_USER_TOO_MANY_TYPES", 0x105), e("CKR_WRAPPED_KEY_INVALID", 0x110),
            e("CKR_WRAPPED_KEY_LEN_RANGE", 0x112), e("CKR_WRAPPING_KEY_HANDLE_INVALID", 0x113),
            e("CKR_WRAPPING_KEY_SIZE_RANGE", 0x114), e("CKR_WRAPPING_KEY_TYPE_INCONSISTENT", 0x115),
            e("CKR_RANDOM_SEED_NOT_SUPPORTED", 0x120), e("CKR_RANDOM_NO_RNG", 0x121),
            e("CKR_DOMAIN_PARAMS_INVALID", 0x130), e("CKR_CURVE_NOT_SUPPORTED", 0x140),
            e("CKR_BUFFER_TOO_SMALL", 0x150), e("CKR_SAVED_STATE_INVALID", 0x160),
            e("CKR_INFORMATION_SENSITIVE", 0x170), e("CKR_STATE_UNSAVEABLE", 0x180),
            e("CKR_CRYPTOKI_NOT_INITIALIZED", 0x190), e("CKR_CRYPTOKI_ALREADY_INITIALIZED", 0x191),
            e("CKR_MUTEX_BAD", 0x1A0), e("CKR_MUTEX_NOT_LOCKED", 0x1A1), e("CKR_NEW_PIN_MODE", 0x1B0),
            e("CKR_NEXT_OTP", 0x1B1), e("CKR_EXCEEDED_MAX_ITERATIONS", 0x1B5), e("CKR_FIPS_SELF_TEST_FAILED", 0x1B6),
            e("CKR_LIBRARY_LOAD_FAILED", 0x1B7), e("CKR_PIN_TOO_WEAK", 0x1B8), e("CKR_PUBLIC_KEY_INVALID", 0x1B9),
            e("CKR_FUNCTION_REJECTED", 0x200), e("CKR_TOKEN_RESOURCE_EXCEEDED", 0x201),
            e("CKR_OPERATION_CANCEL_FAILED", 0x202), e("CKR_KEY_EXHAUSTED", 0x203), e("CKR_PENDING", 0x204),
            e("CKR_SESSION_ASYNC_NOT_SUPPORTED", 0x205), e("CKR_SEED_RANDOM_REQUIRED", 0x206),
            e("CKR_OPERATION_NOT_VALIDATED", 0x207), e("CKR_TOKEN_NOT_INITIALIZED", 0x208),
            e("CKR_PARAMETER_SET_NOT_SUPPORTED", 0x209),
        };

        // The bridge's mechanisms first, then standard mechanisms outside its tables.
        static final Entry[] MECHANISMS = {
            e("CKM_RSA_PKCS_KEY_PAIR_GEN", 0x0), e("CKM_RSA_PKCS", 0x1), e("CKM_RSA_9796", 0x2),
            e("CKM_RSA_X_509", 0x3), e("CKM_MD2_RSA_PKCS", 0x4), e("CKM_MD5_RSA_PKCS", 0x5),
            e("CKM_SHA1_RSA_PKCS", 0x6), e("CKM_RSA_PKCS_OAEP", 0x9), e("CKM_SHA256_RSA_PKCS", 0x40),
            e("CKM_DSA_KEY_PAIR_GEN", 0x10), e("CKM_DSA", 0x11), e("CKM_DSA_SHA1", 0x12),
            e("CKM_DH_PKCS_KEY_PAIR_GEN", 0x20), e("CKM_DH_PKCS_DERIVE", 0x21), e("CKM_RC2_KEY_GEN", 0x100),
            e("CKM_RC2_ECB", 0x101), e("CKM_RC2_CBC", 0x102), e("CKM_RC2_MAC", 0x103),
            e("CKM_RC2_MAC_GENERAL", 0x104), e("CKM_RC2_CBC_PAD", 0x105), e("CKM_RC4_KEY_GEN", 0x110),
            e("CKM_RC4", 0x111), e("CKM_DES_KEY_GEN", 0x120), e("CKM_DES_ECB", 0x121), e("CKM_DES_CBC", 0x122),
            e("CKM_DES_MAC", 0x123), e("CKM_DES_MAC_GENERAL", 0x124), e("CKM_DES_CBC_PAD", 0x125),
            e("CKM_DES2_KEY_GEN", 0x130), e("CKM_DES3_KEY_GEN", 0x131), e("CKM_DES3_ECB", 0x132),
            e("CKM_DES3_CBC", 0x133), e("CKM_DES3_MAC", 0x134), e("CKM_DES3_MAC_GENERAL", 0x135),
            e("CKM_DES3_CBC_PAD", 0x136), e("CKM_MD2", 0x200), e("CKM_MD5", 0x210), e("CKM_MD5_HMAC", 0x211),
            e("CKM_MD5_HMAC_GENERAL", 0x212), e("CKM_SHA_1", 0x220), e("CKM_SHA_1_HMAC", 0x221),
            e("CKM_SHA_1_HMAC_GENERAL", 0x222), e("CKM_SHA256", 0x250), e("CKM_SHA256_HMAC", 0x251),
            e("CKM_RC5_KEY_GEN", 0x330), e("CKM_RC5_ECB", 0x331), e("CKM_RC5_CBC", 0x332),
            e("CKM_GENERIC_SECRET_KEY_GEN", 0x350), e("CKM_CONCATENATE_BASE_AND_KEY", 0x360),
            e("CKM_CONCATENATE_BASE_AND_DATA", 0x362), e("CKM_XOR_BASE_AND_DATA", 0x364),
            e("CKM_EXTRACT_KEY_FROM_KEY", 0x365), e("CKM_SSL3_PRE_MASTER_KEY_GEN", 0x370),
            e("CKM_SSL3_MASTER_KEY_DERIVE", 0x371), e("CKM_PBE_MD5_DES_CBC", 0x3A1),
            e("CKM_PBE_SHA1_DES3_EDE_CBC", 0x3A8), e("CKM_SKIPJACK_CBC64", 0x1002), e("CKM_KEA_KEY_DERIVE", 0x1011),
            e("CKM_ECDSA_KEY_PAIR_GEN", 0x1040), e("CKM_ECDSA", 0x1041), e("CKM_ECDSA_SHA1", 0x1042),
            e("CKM_AES_KEY_GEN", 0x1080), e("CKM_AES_ECB", 0x1081), e("CKM_AES_CBC", 0x1082),
            e("CKM_RSA_PKCS_PSS", 0xD), e("CKM_SHA1_RSA_PKCS_PSS", 0xE), e("CKM_DSA_SHA224", 0x13),
            e("CKM_DSA_SHA256", 0x14), e("CKM_DSA_SHA384", 0x15), e("CKM_DSA_SHA512", 0x16),
            e("CKM_SHA384_RSA_PKCS", 0x41), e("CKM_SHA512_RSA_PKCS", 0x42), e("CKM_SHA256_RSA_PKCS_PSS", 0x43),
            e("CKM_SHA384_RSA_PKCS_PSS", 0x44), e("CKM_SHA512_RSA_PKCS_PSS", 0x45), e("CKM_SHA224_RSA_PKCS", 0x46),
            e("CKM_SHA224_RSA_PKCS_PSS", 0x47), e("CKM_DES3_CMAC_GENERAL", 0x137), e("CKM_DES3_CMAC", 0x138),
            e("CKM_SHA256_HMAC_GENERAL", 0x252), e("CKM_SHA224", 0x255), e("CKM_SHA224_HMAC", 0x256),
            e("CKM_SHA224_HMAC_GENERAL", 0x257), e("CKM_SHA384", 0x260), e("CKM_SHA384_HMAC", 0x261),
            e("CKM_SHA384_HMAC_GENERAL", 0x262), e("CKM_SHA512", 0x270), e("CKM_SHA512_HMAC", 0x271),
            e("CKM_SHA512_HMAC_GENERAL", 0x272), e("CKM_EC_KEY_PAIR_GEN", 0x1040), e("CKM_ECDSA_SHA224", 0x1043),
            e("CKM_ECDSA_SHA256", 0x1044), e("CKM_ECDSA_SHA384", 0x1045), e("CKM_ECDSA_SHA512", 0x1046),
            e("CKM_ECDH1_DERIVE", 0x1050), e("CKM_ECDH1_COFACTOR_DERIVE", 0x1051),
            e("CKM_EC_EDWARDS_KEY_PAIR_GEN", 0x1055), e("CKM_EDDSA", 0x1057), e("CKM_AES_MAC", 0x1083),
            e("CKM_AES_MAC_GENERAL", 0x1084), e("CKM_AES_CBC_PAD", 0x1085), e("CKM_AES_CTR", 0x1086),
            e("CKM_AES_GCM", 0x1087), e("CKM_AES_CMAC", 0x108A), e("CKM_AES_CMAC_GENERAL", 0x108B),
            e("CKM_DES_ECB_ENCRYPT_DATA", 0x1100), e("CKM_DES_CBC_ENCRYPT_DATA", 0x1101),
            e("CKM_DES3_ECB_ENCRYPT_DATA", 0x1102), e("CKM_DES3_CBC_ENCRYPT_DATA", 0x1103),
            e("CKM_AES_ECB_ENCRYPT_DATA", 0x1104), e("CKM_AES_CBC_ENCRYPT_DATA", 0x1105),
            e("CKM_DSA_PARAMETER_GEN", 0x2000), e("CKM_DH_PKCS_PARAMETER_GEN", 0x2001),
            e("CKM_AES_KEY_WRAP", 0x2109), e("CKM_AES_KEY_WRAP_PAD", 0x210A), e("CKM_AES_KEY_WRAP_KWP", 0x210B),
            e("CKM_FORTEZZA_TIMESTAMP", 0x1020), e("CKM_KEA_KEY_PAIR_GEN", 0x1010), e("CKM_CAST_KEY_GEN", 0x300),
            e("CKM_CAST3_KEY_GEN", 0x310), e("CKM_CAST5_KEY_GEN", 0x320), e("CKM_CAST128_KEY_GEN", 0x320),
            e("CKM_IDEA_KEY_GEN", 0x340), e("CKM_CDMF_KEY_GEN", 0x140), e("CKM_CAST_ECB", 0x301),
            e("CKM_CAST3_ECB", 0x311), e("CKM_CAST5_ECB", 0x321), e("CKM_CAST128_ECB", 0x321),
            e("CKM_IDEA_ECB", 0x341), e("CKM_CDMF_ECB", 0x141), e("CKM_CAST_MAC", 0x303), e("CKM_CAST3_MAC", 0x313),
            e("CKM_CAST5_MAC", 0x323), e("CKM_CAST128_MAC", 0x323), e("CKM_IDEA_MAC", 0x343),
            e("CKM_CDMF_MAC", 0x143), e("CKM_SKIPJACK_KEY_GEN", 0x1000), e("CKM_SKIPJACK_WRAP", 0x1008),
            e("CKM_BATON_KEY_GEN", 0x1030), e("CKM_BATON_WRAP", 0x1036), e("CKM_JUNIPER_KEY_GEN", 0x1060),
            e("CKM_JUNIPER_WRAP", 0x1065), e("CKM_MD2_HMAC", 0x201), e("CKM_MD2_KEY_DERIVATION", 0x391),
            e("CKM_MD5_KEY_DERIVATION", 0x390), e("CKM_SHA1_KEY_DERIVATION", 0x392), e("CKM_FASTHASH", 0x1070),
            e("CKM_KEY_WRAP_LYNKS", 0x400), e("CKM_CAST_MAC_GENERAL", 0x304), e("CKM_CAST3_MAC_GENERAL", 0x314),
            e("CKM_CAST5_MAC_GENERAL", 0x324), e("CKM_CAST128_MAC_GENERAL", 0x324), e("CKM_IDEA_MAC_GENERAL", 0x344),
            e("CKM_CDMF_MAC_GENERAL", 0x144), e("CKM_MD2_HMAC_GENERAL", 0x202), e("CKM_SSL3_MD5_MAC", 0x380),
            e("CKM_SSL3_SHA1_MAC", 0x381), e("CKM_CAST_CBC", 0x302), e("CKM_CAST3_CBC", 0x312),
            e("CKM_CAST5_CBC", 0x322), e("CKM_CAST128_CBC", 0x322), e("CKM_IDEA_CBC", 0x342),
            e("CKM_CDMF_CBC", 0x142), e("CKM_CAST_CBC_PAD", 0x305), e("CKM_CAST3_CBC_PAD", 0x315),
            e("CKM_CAST5_CBC_PAD", 0x325), e("CKM_CAST128_CBC_PAD", 0x325), e("CKM_IDEA_CBC_PAD", 0x345),
            e("CKM_CDMF_CBC_PAD", 0x145), e("CKM_CONCATENATE_DATA_AND_BASE", 0x363), e("CKM_RC5_MAC", 0x333),
            e("CKM_RC5_CBC_PAD", 0x335), e("CKM_RC5_MAC_GENERAL", 0x334), e("CKM_PBE_MD2_DES_CBC", 0x3A0),
            e("CKM_PBE_MD5_CAST_CBC", 0x3A2), e("CKM_PBE_MD5_CAST3_CBC", 0x3A3), e("CKM_PBE_MD5_CAST5_CBC", 0x3A4),
            e("CKM_PBE_MD5_CAST128_CBC", 0x3A4), e("CKM_PBE_SHA1_CAST5_CBC", 0x3A5),
            e("CKM_PBE_SHA1_CAST128_CBC", 0x3A5), e("CKM_PBE_SHA1_RC4_128", 0x3A6), e("CKM_PBE_SHA1_RC4_40", 0x3A7),
            e("CKM_PBE_SHA1_DES2_EDE_CBC", 0x3A9), e("CKM_PBE_SHA1_RC2_128_CBC", 0x3AA),
            e("CKM_PBE_SHA1_RC2_40_CBC", 0x3AB), e("CKM_PBA_SHA1_WITH_SHA1_HMAC", 0x3C0),
            e("CKM_SKIPJACK_ECB64", 0x1001), e("CKM_SKIPJACK_OFB64", 0x1003), e("CKM_SKIPJACK_CFB64", 0x1004),
            e("CKM_SKIPJACK_CFB32", 0x1005), e("CKM_SKIPJACK_CFB16", 0x1006), e("CKM_SKIPJACK_CFB8", 0x1007),
            e("CKM_BATON_ECB128", 0x1031), e("CKM_BATON_ECB96", 0x1032), e("CKM_BATON_CBC128", 0x1033),
            e("CKM_BATON_COUNTER", 0x1034), e("CKM_BATON_SHUFFLE", 0x1035), e("CKM_JUNIPER_ECB128", 0x1061),
            e("CKM_JUNIPER_CBC128", 0x1062), e("CKM_JUNIPER_COUNTER", 0x1063), e("CKM_JUNIPER_SHUFFLE", 0x1064),
            e("CKM_KEY_WRAP_SET_OAEP", 0x401), e("CKM_SKIPJACK_PRIVATE_WRAP", 0x1009),
            e("CKM_SKIPJACK_RELAYX", 0x100A), e("CKM_SSL3_KEY_AND_MAC_DERIVE", 0x372),
            e("CKM_EC_MONTGOMERY_KEY_PAIR_GEN", 0x1056), e("CKM_AES_CCM", 0x1088), e("CKM_AES_CTS", 0x1089),
            e("CKM_AES_XCBC_MAC", 0x108C), e("CKM_AES_XCBC_MAC_96", 0x108D), e("CKM_SHA3_256", 0x2B0),
            e("CKM_SHA3_256_HMAC", 0x2B1), e("CKM_SHA3_256_HMAC_GENERAL", 0x2B2), e("CKM_SHA3_256_KEY_GEN", 0x2B3),
            e("CKM_SHA3_224", 0x2B5), e("CKM_SHA3_224_HMAC", 0x2B6), e("CKM_SHA3_224_HMAC_GENERAL", 0x2B7),
            e("CKM_SHA3_224_KEY_GEN", 0x2B8), e("CKM_SHA3_384", 0x2C0), e("CKM_SHA3_384_HMAC", 0x2C1),
            e("CKM_SHA3_384_HMAC_GENERAL", 0x2C2), e("CKM_SHA3_384_KEY_GEN", 0x2C3), e("CKM_SHA3_512", 0x2D0),
            e("CKM_SHA3_512_HMAC", 0x2D1), e("CKM_SHA3_512_HMAC_GENERAL", 0x2D2), e("CKM_SHA3_512_KEY_GEN", 0x2D3),
            e("CKM_SHA3_256_RSA_PKCS", 0x60), e("CKM_SHA3_384_RSA_PKCS", 0x61), e("CKM_SHA3_512_RSA_PKCS", 0x62),
            e("CKM_SHA3_256_RSA_PKCS_PSS", 0x63), e("CKM_SHA3_384_RSA_PKCS_PSS", 0x64),
            e("CKM_SHA3_512_RSA_PKCS_PSS", 0x65), e("CKM_SHA3_224_RSA_PKCS", 0x66),
            e("CKM_SHA3_224_RSA_PKCS_PSS", 0x67), e("CKM_ECDSA_SHA3_224", 0x1047), e("CKM_ECDSA_SHA3_256", 0x1048),
            e("CKM_ECDSA_SHA3_384", 0x1049), e("CKM_ECDSA_SHA3_512", 0x104A), e("CKM_DSA_SHA3_224", 0x18),
            e("CKM_DSA_SHA3_256", 0x19), e("CKM_DSA_SHA3_384", 0x1A), e("CKM_DSA_SHA3_512", 0x1B),
            e("CKM_SHA256_KEY_DERIVATION", 0x393), e("CKM_SHA384_KEY_DERIVATION", 0x394),
            e("CKM_SHA512_KEY_DERIVATION", 0x395), e("CKM_SHA224_KEY_DERIVATION", 0x396),
            e("CKM_SHA3_256_KEY_DERIVATION", 0x397), e("CKM_SHA3_224_KEY_DERIVATION", 0x398),
            e("CKM_SHA3_384_KEY_DERIVATION", 0x399), e("CKM_SHA3_512_KEY_DERIVATION", 0x39A),
            e("CKM_SSL3_MASTER_KEY_DERIVE_DH", 0x373), e("CKM_TLS_PRE_MASTER_KEY_GEN", 0x374),
            e("CKM_TLS_MASTER_KEY_DERIVE", 0x375), e("CKM_TLS_KEY_AND_MAC_DERIVE", 0x376),
            e("CKM_TLS_MASTER_KEY_DERIVE_DH", 0x377), e("CKM_TLS12_MASTER_KEY_DERIVE", 0x3E0),
            e("CKM_TLS12_KEY_AND_MAC_DERIVE", 0x3E1), e("CKM_TLS12_MASTER_KEY_DERIVE_DH", 0x3E2),
            e("CKM_TLS12_KEY_SAFE_DERIVE", 0x3E3), e("CKM_TLS_MAC", 0x3E4), e("CKM_TLS_KDF", 0x3E5),
            e("CKM_PKCS5_PBKD2", 0x3B0), e("CKM_CAMELLIA_KEY_GEN", 0x550), e("CKM_CAMELLIA_ECB", 0x551),
            e("CKM_CAMELLIA_CBC", 0x552), e("CKM_CAMELLIA_MAC", 0x553), e("CKM_CAMELLIA_MAC_GENERAL", 0x554),
            e("CKM_CAMELLIA_CBC_PAD", 0x555), e("CKM_CAMELLIA_ECB_ENCRYPT_DATA", 0x556),
            e("CKM_CAMELLIA_CBC_ENCRYPT_DATA", 0x557), e("CKM_SEED_KEY_GEN", 0x650), e("CKM_SEED_ECB", 0x651),
            e("CKM_SEED_CBC", 0x652), e("CKM_SEED_MAC", 0x653), e("CKM_SEED_MAC_GENERAL", 0x654),
            e("CKM_SEED_CBC_PAD", 0x655), e("CKM_SEED_ECB_ENCRYPT_DATA", 0x656),
            e("CKM_SEED_CBC_ENCRYPT_DATA", 0x657), e("CKM_CHACHA20_KEY_GEN", 0x1225), e("CKM_CHACHA20", 0x1226),
            e("CKM_POLY1305_KEY_GEN", 0x1227), e("CKM_POLY1305", 0x1228), e("CKM_CHACHA20_POLY1305", 0x4021),
            e("CKM_HKDF_DERIVE", 0x402A), e("CKM_HKDF_DATA", 0x402B), e("CKM_HKDF_KEY_GEN", 0x402C),
            e("CKM_SP800_108_COUNTER_KDF", 0x3AC), e("CKM_SP800_108_FEEDBACK_KDF", 0x3AD),
            e("CKM_SP800_108_DOUBLE_PIPELINE_KDF", 0x3AE), e("CKM_RIPEMD128_RSA_PKCS", 0x7),
            e("CKM_RIPEMD160_RSA_PKCS", 0x8), e("CKM_RSA_X9_31_KEY_PAIR_GEN", 0xA), e("CKM_RSA_X9_31", 0xB),
            e("CKM_SHA1_RSA_X9_31", 0xC), e("CKM_X9_42_DH_KEY_PAIR_GEN", 0x30), e("CKM_X9_42_DH_DERIVE", 0x31),
            e("CKM_X9_42_DH_HYBRID_DERIVE", 0x32), e("CKM_X9_42_MQV_DERIVE", 0x33), e("CKM_DES_OFB64", 0x150),
            e("CKM_DES_OFB8", 0x151), e("CKM_DES_CFB64", 0x152), e("CKM_DES_CFB8", 0x153), e("CKM_RIPEMD128", 0x230),
            e("CKM_RIPEMD128_HMAC", 0x231), e("CKM_RIPEMD128_HMAC_GENERAL", 0x232), e("CKM_RIPEMD160", 0x240),
            e("CKM_RIPEMD160_HMAC", 0x241), e("CKM_RIPEMD160_HMAC_GENERAL", 0x242), e("CKM_TLS_PRF", 0x378),
            e("CKM_ECMQV_DERIVE", 0x1052), e("CKM_X9_42_DH_PARAMETER_GEN", 0x2002), e("CKM_SHA512_224", 0x48),
            e("CKM_SHA512_224_HMAC", 0x49), e("CKM_SHA512_224_HMAC_GENERAL", 0x4A),
            e("CKM_SHA512_224_KEY_DERIVATION", 0x4B), e("CKM_SHA512_256", 0x4C), e("CKM_SHA512_256_HMAC", 0x4D),
            e("CKM_SHA512_256_HMAC_GENERAL", 0x4E), e("CKM_SHA512_256_KEY_DERIVATION", 0x4F),
            e("CKM_SHA512_T", 0x50), e("CKM_SHA512_T_HMAC", 0x51), e("CKM_SHA512_T_HMAC_GENERAL", 0x52),
            e("CKM_SHA512_T_KEY_DERIVATION", 0x53), e("CKM_WTLS_PRE_MASTER_KEY_GEN", 0x3D0),
            e("CKM_WTLS_MASTER_KEY_DERIVE", 0x3D1), e("CKM_WTLS_MASTER_KEY_DERIVE_DH_ECC", 0x3D2),
            e("CKM_WTLS_PRF", 0x3D3), e("CKM_WTLS_SERVER_KEY_AND_MAC_DERIVE", 0x3D4),
            e("CKM_WTLS_CLIENT_KEY_AND_MAC_DERIVE", 0x3D5), e("CKM_TLS10_MAC_SERVER", 0x3D6),
            e("CKM_TLS10_MAC_CLIENT", 0x3D7), e("CKM_TLS12_MAC", 0x3D8), e("CKM_TLS12_KDF", 0x3D9),
            e("CKM_ARIA_KEY_GEN", 0x560), e("CKM_ARIA_ECB", 0x561), e("CKM_ARIA_CBC", 0x562),
            e("CKM_ARIA_MAC", 0x563), e("CKM_ARIA_MAC_GENERAL", 0x564), e("CKM_ARIA_CBC_PAD", 0x565),
            e("CKM_ARIA_ECB_ENCRYPT_DATA", 0x566), e("CKM_ARIA_CBC_ENCRYPT_DATA", 0x567),
            e("CKM_ECDH_AES_KEY_WRAP", 0x1053), e("CKM_RSA_AES_KEY_WRAP", 0x1054), e("CKM_AES_XTS", 0x1071),
            e("CKM_AES_XTS_KEY_GEN", 0x1072), e("CKM_AES_GMAC", 0x108E), e("CKM_BLOWFISH_KEY_GEN", 0x1090),
            e("CKM_BLOWFISH_CBC", 0x1091), e("CKM_TWOFISH_KEY_GEN", 0x1092), e("CKM_TWOFISH_CBC", 0x1093),
            e("CKM_BLOWFISH_CBC_PAD", 0x1094), e("CKM_TWOFISH_CBC_PAD", 0x1095),
            e("CKM_GOSTR3410_KEY_PAIR_GEN", 0x1200), e("CKM_GOSTR3410", 0x1201),
            e("CKM_GOSTR3410_WITH_GOSTR3411", 0x1202), e("CKM_GOSTR3410_KEY_WRAP", 0x1203),
            e("CKM_GOSTR3410_DERIVE", 0x1204), e("CKM_GOSTR3411", 0x1210), e("CKM_GOSTR3411_HMAC", 0x1211),
            e("CKM_GOST28147_KEY_GEN", 0x1220), e("CKM_GOST28147_ECB", 0x1221), e("CKM_GOST28147", 0x1222),
            e("CKM_GOST28147_MAC", 0x1223), e("CKM_GOST28147_KEY_WRAP", 0x1224),
            e("CKM_DSA_PROBABLISTIC_PARAMETER_GEN", 0x2003), e("CKM_DSA_SHAWE_TAYLOR_PARAMETER_GEN", 0x2004),
            e("CKM_AES_OFB", 0x2104), e("CKM_AES_CFB64", 0x2105), e("CKM_AES_CFB8", 0x2106),
            e("CKM_AES_CFB128", 0x2107), e("CKM_AES_CFB1", 0x2108),
        };

        static final Entry[] ATTRIBUTES = {
            e("CKA_CLASS", 0x0), e("CKA_TOKEN", 0x1), e("CKA_PRIVATE", 0x2), e("CKA_LABEL", 0x3),
            e("CKA_APPLICATION", 0x10), e("CKA_VALUE", 0x11), e("CKA_CERTIFICATE_TYPE", 0x80), e("CKA_ISSUER", 0x81),
            e("CKA_SERIAL_NUMBER", 0x82), e("CKA_KEY_TYPE", 0x100), e("CKA_SUBJECT", 0x101), e("CKA_ID", 0x102),
            e("CKA_SENSITIVE", 0x103), e("CKA_ENCRYPT", 0x104), e("CKA_DECRYPT", 0x105), e("CKA_WRAP", 0x106),
            e("CKA_UNWRAP", 0x107), e("CKA_SIGN", 0x108), e("CKA_SIGN_RECOVER", 0x109), e("CKA_VERIFY", 0x10A),
            e("CKA_VERIFY_RECOVER", 0x10B), e("CKA_DERIVE", 0x10C), e("CKA_START_DATE", 0x110),
            e("CKA_END_DATE", 0x111), e("CKA_MODULUS", 0x120), e("CKA_MODULUS_BITS", 0x121),
            e("CKA_PUBLIC_EXPONENT", 0x122), e("CKA_PRIVATE_EXPONENT", 0x123), e("CKA_PRIME_1", 0x124),
            e("CKA_PRIME_2", 0x125), e("CKA_EXPONENT_1", 0x126), e("CKA_EXPONENT_2", 0x127),
            e("CKA_COEFFICIENT", 0x128), e("CKA_PRIME", 0x130), e("CKA_SUBPRIME", 0x131), e("CKA_BASE", 0x132),
            e("CKA_VALUE_BITS", 0x160), e("CKA_VALUE_LEN", 0x161), e("CKA_EXTRACTABLE", 0x162),
            e("CKA_LOCAL", 0x163), e("CKA_NEVER_EXTRACTABLE", 0x164), e("CKA_ALWAYS_SENSITIVE", 0x165),
            e("CKA_MODIFIABLE", 0x170), e("CKA_ECDSA_PARAMS", 0x180), e("CKA_EC_POINT", 0x181),
            e("CKA_OBJECT_ID", 0x12), e("CKA_OWNER", 0x84), e("CKA_ATTR_TYPES", 0x85), e("CKA_TRUSTED", 0x86),
            e("CKA_CERTIFICATE_CATEGORY", 0x87), e("CKA_JAVA_MIDP_SECURITY_DOMAIN", 0x88), e("CKA_URL", 0x89),
            e("CKA_HASH_OF_SUBJECT_PUBLIC_KEY", 0x8A), e("CKA_HASH_OF_ISSUER_PUBLIC_KEY", 0x8B),
            e("CKA_NAME_HASH_ALGORITHM", 0x8C), e("CKA_CHECK_VALUE", 0x90), e("CKA_PUBLIC_KEY_INFO", 0x129),
            e("CKA_PRIME_BITS", 0x133), e("CKA_SUBPRIME_BITS", 0x134), e("CKA_KEY_GEN_MECHANISM", 0x166),
            e("CKA_COPYABLE", 0x171), e("CKA_DESTROYABLE", 0x172), e("CKA_EC_PARAMS", 0x180),
            e("CKA_ALWAYS_AUTHENTICATE", 0x202), e("CKA_WRAP_WITH_TRUSTED", 0x210), e("CKA_HW_FEATURE_TYPE", 0x300),
            e("CKA_RESET_ON_INIT", 0x301), e("CKA_HAS_RESET", 0x302), e("CKA_MECHANISM_TYPE", 0x500),
            e("CKA_ALLOWED_MECHANISMS", 0x40000600),
            // NSS's attribute for the public value beside a private key in its database.
            e("CKA_NETSCAPE_DB", 0xD5A0DB00), e("CKA_NSS_DB", 0xD5A0DB00),
        };

        static final Entry[] OBJECT_CLASSES = {
            e("CKO_DATA", 0x0), e("CKO_CERTIFICATE", 0x1), e("CKO_PUBLIC_KEY", 0x2), e("CKO_PRIVATE_KEY", 0x3),
            e("CKO_SECRET_KEY", 0x4), e("CKO_HW_FEATURE", 0x5), e("CKO_DOMAIN_PARAMETERS", 0x6),
            e("CKO_MECHANISM", 0x7), e("CKO_OTP_KEY", 0x8), e("CKO_PROFILE", 0x9),
            e("CKO_VENDOR_DEFINED", 0x80000000),
        };

        static final Entry[] KEY_TYPES = {
            e("CKK_RSA", 0x0), e("CKK_DSA", 0x1), e("CKK_DH", 0x2), e("CKK_EC", 0x3), e("CKK_ECDSA", 0x3),
            e("CKK_X9_42_DH", 0x4), e("CKK_KEA", 0x5), e("CKK_GENERIC_SECRET", 0x10), e("CKK_RC2", 0x11),
            e("CKK_RC4", 0x12), e("CKK_DES", 0x13), e("CKK_DES2", 0x14), e("CKK_DES3", 0x15), e("CKK_CAST", 0x16),
            e("CKK_CAST3", 0x17), e("CKK_CAST128", 0x18), e("CKK_RC5", 0x19), e("CKK_IDEA", 0x1A),
            e("CKK_SKIPJACK", 0x1B), e("CKK_BATON", 0x1C), e("CKK_JUNIPER", 0x1D), e("CKK_CDMF", 0x1E),
            e("CKK_AES", 0x1F), e("CKK_BLOWFISH", 0x20), e("CKK_TWOFISH", 0x21), e("CKK_CAMELLIA", 0x25),
            e("CKK_ARIA", 0x26), e("CKK_MD5_HMAC", 0x27), e("CKK_SHA_1_HMAC", 0x28), e("CKK_RIPEMD128_HMAC", 0x29),
            e("CKK_RIPEMD160_HMAC", 0x2A), e("CKK_SHA256_HMAC", 0x2B), e("CKK_SHA384_HMAC", 0x2C),
            e("CKK_SHA512_HMAC", 0x2D), e("CKK_SHA224_HMAC", 0x2E), e("CKK_SEED", 0x2F), e("CKK_CHACHA20", 0x33),
            e("CKK_POLY1305", 0x34), e("CKK_SHA3_224_HMAC", 0x36), e("CKK_SHA3_256_HMAC", 0x37),
            e("CKK_SHA3_384_HMAC", 0x38), e("CKK_SHA3_512_HMAC", 0x39), e("CKK_EC_EDWARDS", 0x40),
            e("CKK_EC_MONTGOMERY", 0x41), e("CKK_HKDF", 0x42), e("CKK_VENDOR_DEFINED", 0x80000000),
        };
    }
}
