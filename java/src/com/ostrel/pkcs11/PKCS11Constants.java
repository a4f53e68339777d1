package com.ostrel.pkcs11;

/**
 * Cryptoki constants as Java ints; {@link PKCS11Names} names them.
 *
 * <p>The groups: return values ({@code CKR_}, the codes a {@link PKCS11Exception} carries);
 * mechanism types ({@code CKM_}); attribute types ({@code CKA_}) and the values of two of them,
 * object classes ({@code CKO_}) and key types ({@code CKK_}); slot flags and session flags
 * ({@code CKF_}); user types ({@code CKU_}); session states ({@code CKS_}); certificate types
 * ({@code CKC_}); and token flags ({@code TOKEN_CKF_}, prefixed
 * because their values overlap the slot flags'). Values are Cryptoki's, bit for bit: a value of
 * 2^31 or more reads as a negative int. A mechanism or attribute type named here may still be
 * refused by the bridge when it is outside the tables it encodes.
 */
public final class PKCS11Constants {
    private PKCS11Constants() {}

    /** Return value 0x0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_OK = 0x0;
    /** Return value 0x1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_CANCEL = 0x1;
    /** Return value 0x2: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_HOST_MEMORY = 0x2;
    /** Return value 0x3: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SLOT_ID_INVALID = 0x3;
    /** Return value 0x5: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_GENERAL_ERROR = 0x5;
    /** Return value 0x6: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_FUNCTION_FAILED = 0x6;
    /** Return value 0x7: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ARGUMENTS_BAD = 0x7;
    /** Return value 0x8: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_NO_EVENT = 0x8;
    /** Return value 0x9: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_NEED_TO_CREATE_THREADS = 0x9;
    /** Return value 0xA: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_CANT_LOCK = 0xA;
    /** Return value 0x10: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ATTRIBUTE_READ_ONLY = 0x10;
    /** Return value 0x11: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ATTRIBUTE_SENSITIVE = 0x11;
    /** Return value 0x12: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ATTRIBUTE_TYPE_INVALID = 0x12;
    /** Return value 0x13: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ATTRIBUTE_VALUE_INVALID = 0x13;
    /** Return value 0x1B: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ACTION_PROHIBITED = 0x1B;
    /** Return value 0x20: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_DATA_INVALID = 0x20;
    /** Return value 0x21: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_DATA_LEN_RANGE = 0x21;
    /** Return value 0x30: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_DEVICE_ERROR = 0x30;
    /** Return value 0x31: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_DEVICE_MEMORY = 0x31;
    /** Return value 0x32: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_DEVICE_REMOVED = 0x32;
    /** Return value 0x40: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ENCRYPTED_DATA_INVALID = 0x40;
    /** Return value 0x41: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_ENCRYPTED_DATA_LEN_RANGE = 0x41;
    /** Return value 0x42: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_AEAD_DECRYPT_FAILED = 0x42;
    /** Return value 0x50: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_FUNCTION_CANCELED = 0x50;
    /** Return value 0x51: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_FUNCTION_NOT_PARALLEL = 0x51;
    /** Return value 0x54: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_FUNCTION_NOT_SUPPORTED = 0x54;
    /** Return value 0x60: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_HANDLE_INVALID = 0x60;
    /** Return value 0x62: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_SIZE_RANGE = 0x62;
    /** Return value 0x63: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_TYPE_INCONSISTENT = 0x63;
    /** Return value 0x64: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_NOT_NEEDED = 0x64;
    /** Return value 0x65: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_CHANGED = 0x65;
    /** Return value 0x66: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_NEEDED = 0x66;
    /** Return value 0x67: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_INDIGESTIBLE = 0x67;
    /** Return value 0x68: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_FUNCTION_NOT_PERMITTED = 0x68;
    /** Return value 0x69: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_NOT_WRAPPABLE = 0x69;
    /** Return value 0x6A: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_UNEXTRACTABLE = 0x6A;
    /** Return value 0x70: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_MECHANISM_INVALID = 0x70;
    /** Return value 0x71: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_MECHANISM_PARAM_INVALID = 0x71;
    /** Return value 0x82: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_OBJECT_HANDLE_INVALID = 0x82;
    /** Return value 0x90: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_OPERATION_ACTIVE = 0x90;
    /** Return value 0x91: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_OPERATION_NOT_INITIALIZED = 0x91;
    /** Return value 0xA0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PIN_INCORRECT = 0xA0;
    /** Return value 0xA1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PIN_INVALID = 0xA1;
    /** Return value 0xA2: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PIN_LEN_RANGE = 0xA2;
    /** Return value 0xA3: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PIN_EXPIRED = 0xA3;
    /** Return value 0xA4: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PIN_LOCKED = 0xA4;
    /** Return value 0xB0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_CLOSED = 0xB0;
    /** Return value 0xB1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_COUNT = 0xB1;
    /** Return value 0xB3: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_HANDLE_INVALID = 0xB3;
    /** Return value 0xB4: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_PARALLEL_NOT_SUPPORTED = 0xB4;
    /** Return value 0xB5: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_READ_ONLY = 0xB5;
    /** Return value 0xB6: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_EXISTS = 0xB6;
    /** Return value 0xB7: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_READ_ONLY_EXISTS = 0xB7;
    /** Return value 0xB8: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_READ_WRITE_SO_EXISTS = 0xB8;
    /** Return value 0xC0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SIGNATURE_INVALID = 0xC0;
    /** Return value 0xC1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SIGNATURE_LEN_RANGE = 0xC1;
    /** Return value 0xD0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_TEMPLATE_INCOMPLETE = 0xD0;
    /** Return value 0xD1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_TEMPLATE_INCONSISTENT = 0xD1;
    /** Return value 0xE0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_TOKEN_NOT_PRESENT = 0xE0;
    /** Return value 0xE1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_TOKEN_NOT_RECOGNIZED = 0xE1;
    /** Return value 0xE2: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_TOKEN_WRITE_PROTECTED = 0xE2;
    /** Return value 0xF0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_UNWRAPPING_KEY_HANDLE_INVALID = 0xF0;
    /** Return value 0xF1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_UNWRAPPING_KEY_SIZE_RANGE = 0xF1;
    /** Return value 0xF2: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT = 0xF2;
    /** Return value 0x100: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_USER_ALREADY_LOGGED_IN = 0x100;
    /** Return value 0x101: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_USER_NOT_LOGGED_IN = 0x101;
    /** Return value 0x102: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_USER_PIN_NOT_INITIALIZED = 0x102;
    /** Return value 0x103: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_USER_TYPE_INVALID = 0x103;
    /** Return value 0x104: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_USER_ANOTHER_ALREADY_LOGGED_IN = 0x104;
    /** Return value 0x105: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_USER_TOO_MANY_TYPES = 0x105;
    /** Return value 0x110: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_WRAPPED_KEY_INVALID = 0x110;
    /** Return value 0x112: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_WRAPPED_KEY_LEN_RANGE = 0x112;
    /** Return value 0x113: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_WRAPPING_KEY_HANDLE_INVALID = 0x113;
    /** Return value 0x114: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_WRAPPING_KEY_SIZE_RANGE = 0x114;
    /** Return value 0x115: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_WRAPPING_KEY_TYPE_INCONSISTENT = 0x115;
    /** Return value 0x120: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_RANDOM_SEED_NOT_SUPPORTED = 0x120;
    /** Return value 0x121: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_RANDOM_NO_RNG = 0x121;
    /** Return value 0x130: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_DOMAIN_PARAMS_INVALID = 0x130;
    /** Return value 0x140: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_CURVE_NOT_SUPPORTED = 0x140;
    /** Return value 0x150: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_BUFFER_TOO_SMALL = 0x150;
    /** Return value 0x160: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SAVED_STATE_INVALID = 0x160;
    /** Return value 0x170: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_INFORMATION_SENSITIVE = 0x170;
    /** Return value 0x180: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_STATE_UNSAVEABLE = 0x180;
    /** Return value 0x190: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_CRYPTOKI_NOT_INITIALIZED = 0x190;
    /** Return value 0x191: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;
    /** Return value 0x1A0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_MUTEX_BAD = 0x1A0;
    /** Return value 0x1A1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_MUTEX_NOT_LOCKED = 0x1A1;
    /** Return value 0x1B0: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_NEW_PIN_MODE = 0x1B0;
    /** Return value 0x1B1: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_NEXT_OTP = 0x1B1;
    /** Return value 0x1B5: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_EXCEEDED_MAX_ITERATIONS = 0x1B5;
    /** Return value 0x1B6: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_FIPS_SELF_TEST_FAILED = 0x1B6;
    /** Return value 0x1B7: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_LIBRARY_LOAD_FAILED = 0x1B7;
    /** Return value 0x1B8: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PIN_TOO_WEAK = 0x1B8;
    /** Return value 0x1B9: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PUBLIC_KEY_INVALID = 0x1B9;
    /** Return value 0x200: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_FUNCTION_REJECTED = 0x200;
    /** Return value 0x201: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_TOKEN_RESOURCE_EXCEEDED = 0x201;
    /** Return value 0x202: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_OPERATION_CANCEL_FAILED = 0x202;
    /** Return value 0x203: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_KEY_EXHAUSTED = 0x203;
    /** Return value 0x204: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PENDING = 0x204;
    /** Return value 0x205: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SESSION_ASYNC_NOT_SUPPORTED = 0x205;
    /** Return value 0x206: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_SEED_RANDOM_REQUIRED = 0x206;
    /** Return value 0x207: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_OPERATION_NOT_VALIDATED = 0x207;
    /** Return value 0x208: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_TOKEN_NOT_INITIALIZED = 0x208;
    /** Return value 0x209: what {@link PKCS11Exception#getErrorCode()} gives for this code. */
    public static final int CKR_PARAMETER_SET_NOT_SUPPORTED = 0x209;

    /** Mechanism type 0x0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RSA_PKCS_KEY_PAIR_GEN = 0x0;
    /** Mechanism type 0x1: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RSA_PKCS = 0x1;
    /** Mechanism type 0x2: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RSA_9796 = 0x2;
    /** Mechanism type 0x3: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RSA_X_509 = 0x3;
    /** Mechanism type 0x4: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD2_RSA_PKCS = 0x4;
    /** Mechanism type 0x5: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD5_RSA_PKCS = 0x5;
    /** Mechanism type 0x6: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA1_RSA_PKCS = 0x6;
    /** Mechanism type 0x9: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RSA_PKCS_OAEP = 0x9;
    /** Mechanism type 0x40: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA256_RSA_PKCS = 0x40;
    /** Mechanism type 0x10: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_KEY_PAIR_GEN = 0x10;
    /** Mechanism type 0x11: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA = 0x11;
    /** Mechanism type 0x12: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA1 = 0x12;
    /** Mechanism type 0x20: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DH_PKCS_KEY_PAIR_GEN = 0x20;
    /** Mechanism type 0x21: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DH_PKCS_DERIVE = 0x21;
    /** Mechanism type 0x100: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC2_KEY_GEN = 0x100;
    /** Mechanism type 0x101: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC2_ECB = 0x101;
    /** Mechanism type 0x102: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC2_CBC = 0x102;
    /** Mechanism type 0x103: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC2_MAC = 0x103;
    /** Mechanism type 0x104: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC2_MAC_GENERAL = 0x104;
    /** Mechanism type 0x105: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC2_CBC_PAD = 0x105;
    /** Mechanism type 0x110: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC4_KEY_GEN = 0x110;
    /** Mechanism type 0x111: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC4 = 0x111;
    /** Mechanism type 0x120: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_KEY_GEN = 0x120;
    /** Mechanism type 0x121: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_ECB = 0x121;
    /** Mechanism type 0x122: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_CBC = 0x122;
    /** Mechanism type 0x123: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_MAC = 0x123;
    /** Mechanism type 0x124: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_MAC_GENERAL = 0x124;
    /** Mechanism type 0x125: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_CBC_PAD = 0x125;
    /** Mechanism type 0x130: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES2_KEY_GEN = 0x130;
    /** Mechanism type 0x131: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_KEY_GEN = 0x131;
    /** Mechanism type 0x132: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_ECB = 0x132;
    /** Mechanism type 0x133: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_CBC = 0x133;
    /** Mechanism type 0x134: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_MAC = 0x134;
    /** Mechanism type 0x135: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_MAC_GENERAL = 0x135;
    /** Mechanism type 0x136: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_CBC_PAD = 0x136;
    /** Mechanism type 0x200: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD2 = 0x200;
    /** Mechanism type 0x210: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD5 = 0x210;
    /** Mechanism type 0x211: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD5_HMAC = 0x211;
    /** Mechanism type 0x212: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD5_HMAC_GENERAL = 0x212;
    /** Mechanism type 0x220: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA_1 = 0x220;
    /** Mechanism type 0x221: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA_1_HMAC = 0x221;
    /** Mechanism type 0x222: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA_1_HMAC_GENERAL = 0x222;
    /** Mechanism type 0x250: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA256 = 0x250;
    /** Mechanism type 0x251: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA256_HMAC = 0x251;
    /** Mechanism type 0x330: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC5_KEY_GEN = 0x330;
    /** Mechanism type 0x331: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC5_ECB = 0x331;
    /** Mechanism type 0x332: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC5_CBC = 0x332;
    /** Mechanism type 0x350: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_GENERIC_SECRET_KEY_GEN = 0x350;
    /** Mechanism type 0x360: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CONCATENATE_BASE_AND_KEY = 0x360;
    /** Mechanism type 0x362: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CONCATENATE_BASE_AND_DATA = 0x362;
    /** Mechanism type 0x364: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_XOR_BASE_AND_DATA = 0x364;
    /** Mechanism type 0x365: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_EXTRACT_KEY_FROM_KEY = 0x365;
    /** Mechanism type 0x370: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SSL3_PRE_MASTER_KEY_GEN = 0x370;
    /** Mechanism type 0x371: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SSL3_MASTER_KEY_DERIVE = 0x371;
    /** Mechanism type 0x3A1: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_MD5_DES_CBC = 0x3A1;
    /** Mechanism type 0x3A8: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_DES3_EDE_CBC = 0x3A8;
    /** Mechanism type 0x1002: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_CBC64 = 0x1002;
    /** Mechanism type 0x1011: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_KEA_KEY_DERIVE = 0x1011;
    /** Mechanism type 0x1040: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_KEY_PAIR_GEN = 0x1040;
    /** Mechanism type 0x1041: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA = 0x1041;
    /** Mechanism type 0x1042: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA1 = 0x1042;
    /** Mechanism type 0x1080: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_KEY_GEN = 0x1080;
    /** Mechanism type 0x1081: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_ECB = 0x1081;
    /** Mechanism type 0x1082: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CBC = 0x1082;
    /** Mechanism type 0xD: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RSA_PKCS_PSS = 0xD;
    /** Mechanism type 0xE: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA1_RSA_PKCS_PSS = 0xE;
    /** Mechanism type 0x13: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA224 = 0x13;
    /** Mechanism type 0x14: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA256 = 0x14;
    /** Mechanism type 0x15: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA384 = 0x15;
    /** Mechanism type 0x16: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA512 = 0x16;
    /** Mechanism type 0x41: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA384_RSA_PKCS = 0x41;
    /** Mechanism type 0x42: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA512_RSA_PKCS = 0x42;
    /** Mechanism type 0x43: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA256_RSA_PKCS_PSS = 0x43;
    /** Mechanism type 0x44: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA384_RSA_PKCS_PSS = 0x44;
    /** Mechanism type 0x45: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA512_RSA_PKCS_PSS = 0x45;
    /** Mechanism type 0x46: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA224_RSA_PKCS = 0x46;
    /** Mechanism type 0x47: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA224_RSA_PKCS_PSS = 0x47;
    /** Mechanism type 0x137: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_CMAC_GENERAL = 0x137;
    /** Mechanism type 0x138: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_CMAC = 0x138;
    /** Mechanism type 0x252: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA256_HMAC_GENERAL = 0x252;
    /** Mechanism type 0x255: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA224 = 0x255;
    /** Mechanism type 0x256: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA224_HMAC = 0x256;
    /** Mechanism type 0x257: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA224_HMAC_GENERAL = 0x257;
    /** Mechanism type 0x260: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA384 = 0x260;
    /** Mechanism type 0x261: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA384_HMAC = 0x261;
    /** Mechanism type 0x262: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA384_HMAC_GENERAL = 0x262;
    /** Mechanism type 0x270: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA512 = 0x270;
    /** Mechanism type 0x271: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA512_HMAC = 0x271;
    /** Mechanism type 0x272: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA512_HMAC_GENERAL = 0x272;
    /** Mechanism type 0x1040: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_EC_KEY_PAIR_GEN = 0x1040;
    /** Mechanism type 0x1043: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA224 = 0x1043;
    /** Mechanism type 0x1044: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA256 = 0x1044;
    /** Mechanism type 0x1045: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA384 = 0x1045;
    /** Mechanism type 0x1046: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA512 = 0x1046;
    /** Mechanism type 0x1050: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDH1_DERIVE = 0x1050;
    /** Mechanism type 0x1051: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDH1_COFACTOR_DERIVE = 0x1051;
    /** Mechanism type 0x1055: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_EC_EDWARDS_KEY_PAIR_GEN = 0x1055;
    /** Mechanism type 0x1057: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_EDDSA = 0x1057;
    /** Mechanism type 0x1083: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_MAC = 0x1083;
    /** Mechanism type 0x1084: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_MAC_GENERAL = 0x1084;
    /** Mechanism type 0x1085: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CBC_PAD = 0x1085;
    /** Mechanism type 0x1086: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CTR = 0x1086;
    /** Mechanism type 0x1087: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_GCM = 0x1087;
    /** Mechanism type 0x108A: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CMAC = 0x108A;
    /** Mechanism type 0x108B: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CMAC_GENERAL = 0x108B;
    /** Mechanism type 0x1100: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_ECB_ENCRYPT_DATA = 0x1100;
    /** Mechanism type 0x1101: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES_CBC_ENCRYPT_DATA = 0x1101;
    /** Mechanism type 0x1102: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_ECB_ENCRYPT_DATA = 0x1102;
    /** Mechanism type 0x1103: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DES3_CBC_ENCRYPT_DATA = 0x1103;
    /** Mechanism type 0x1104: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_ECB_ENCRYPT_DATA = 0x1104;
    /** Mechanism type 0x1105: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CBC_ENCRYPT_DATA = 0x1105;
    /** Mechanism type 0x2000: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_PARAMETER_GEN = 0x2000;
    /** Mechanism type 0x2001: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DH_PKCS_PARAMETER_GEN = 0x2001;
    /** Mechanism type 0x2109: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_KEY_WRAP = 0x2109;
    /** Mechanism type 0x210A: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_KEY_WRAP_PAD = 0x210A;
    /** Mechanism type 0x210B: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_KEY_WRAP_KWP = 0x210B;
    /** Mechanism type 0x3AC: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SP800_108_COUNTER_KDF = 0x3AC;
    /** Mechanism type 0x3AD: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SP800_108_FEEDBACK_KDF = 0x3AD;
    /** Mechanism type 0x3AE: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SP800_108_DOUBLE_PIPELINE_KDF = 0x3AE;
    /** Mechanism type 0x1020: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_FORTEZZA_TIMESTAMP = 0x1020;
    /** Mechanism type 0x1010: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_KEA_KEY_PAIR_GEN = 0x1010;
    /** Mechanism type 0x300: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST_KEY_GEN = 0x300;
    /** Mechanism type 0x310: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST3_KEY_GEN = 0x310;
    /** Mechanism type 0x320: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST5_KEY_GEN = 0x320;
    /** Mechanism type 0x320: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST128_KEY_GEN = 0x320;
    /** Mechanism type 0x340: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_IDEA_KEY_GEN = 0x340;
    /** Mechanism type 0x140: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CDMF_KEY_GEN = 0x140;
    /** Mechanism type 0x301: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST_ECB = 0x301;
    /** Mechanism type 0x311: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST3_ECB = 0x311;
    /** Mechanism type 0x321: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST5_ECB = 0x321;
    /** Mechanism type 0x321: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST128_ECB = 0x321;
    /** Mechanism type 0x341: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_IDEA_ECB = 0x341;
    /** Mechanism type 0x141: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CDMF_ECB = 0x141;
    /** Mechanism type 0x303: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST_MAC = 0x303;
    /** Mechanism type 0x313: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST3_MAC = 0x313;
    /** Mechanism type 0x323: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST5_MAC = 0x323;
    /** Mechanism type 0x323: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST128_MAC = 0x323;
    /** Mechanism type 0x343: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_IDEA_MAC = 0x343;
    /** Mechanism type 0x143: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CDMF_MAC = 0x143;
    /** Mechanism type 0x1000: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_KEY_GEN = 0x1000;
    /** Mechanism type 0x1008: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_WRAP = 0x1008;
    /** Mechanism type 0x1030: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_BATON_KEY_GEN = 0x1030;
    /** Mechanism type 0x1036: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_BATON_WRAP = 0x1036;
    /** Mechanism type 0x1060: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_JUNIPER_KEY_GEN = 0x1060;
    /** Mechanism type 0x1065: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_JUNIPER_WRAP = 0x1065;
    /** Mechanism type 0x201: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD2_HMAC = 0x201;
    /** Mechanism type 0x391: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD2_KEY_DERIVATION = 0x391;
    /** Mechanism type 0x390: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD5_KEY_DERIVATION = 0x390;
    /** Mechanism type 0x392: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA1_KEY_DERIVATION = 0x392;
    /** Mechanism type 0x1070: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_FASTHASH = 0x1070;
    /** Mechanism type 0x400: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_KEY_WRAP_LYNKS = 0x400;
    /** Mechanism type 0x304: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST_MAC_GENERAL = 0x304;
    /** Mechanism type 0x314: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST3_MAC_GENERAL = 0x314;
    /** Mechanism type 0x324: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST5_MAC_GENERAL = 0x324;
    /** Mechanism type 0x324: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST128_MAC_GENERAL = 0x324;
    /** Mechanism type 0x344: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_IDEA_MAC_GENERAL = 0x344;
    /** Mechanism type 0x144: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CDMF_MAC_GENERAL = 0x144;
    /** Mechanism type 0x202: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_MD2_HMAC_GENERAL = 0x202;
    /** Mechanism type 0x380: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SSL3_MD5_MAC = 0x380;
    /** Mechanism type 0x381: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SSL3_SHA1_MAC = 0x381;
    /** Mechanism type 0x302: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST_CBC = 0x302;
    /** Mechanism type 0x312: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST3_CBC = 0x312;
    /** Mechanism type 0x322: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST5_CBC = 0x322;
    /** Mechanism type 0x322: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST128_CBC = 0x322;
    /** Mechanism type 0x342: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_IDEA_CBC = 0x342;
    /** Mechanism type 0x142: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CDMF_CBC = 0x142;
    /** Mechanism type 0x305: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST_CBC_PAD = 0x305;
    /** Mechanism type 0x315: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST3_CBC_PAD = 0x315;
    /** Mechanism type 0x325: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST5_CBC_PAD = 0x325;
    /** Mechanism type 0x325: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAST128_CBC_PAD = 0x325;
    /** Mechanism type 0x345: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_IDEA_CBC_PAD = 0x345;
    /** Mechanism type 0x145: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CDMF_CBC_PAD = 0x145;
    /** Mechanism type 0x363: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CONCATENATE_DATA_AND_BASE = 0x363;
    /** Mechanism type 0x333: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC5_MAC = 0x333;
    /** Mechanism type 0x335: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC5_CBC_PAD = 0x335;
    /** Mechanism type 0x334: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_RC5_MAC_GENERAL = 0x334;
    /** Mechanism type 0x3A0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_MD2_DES_CBC = 0x3A0;
    /** Mechanism type 0x3A2: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_MD5_CAST_CBC = 0x3A2;
    /** Mechanism type 0x3A3: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_MD5_CAST3_CBC = 0x3A3;
    /** Mechanism type 0x3A4: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_MD5_CAST5_CBC = 0x3A4;
    /** Mechanism type 0x3A4: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_MD5_CAST128_CBC = 0x3A4;
    /** Mechanism type 0x3A5: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_CAST5_CBC = 0x3A5;
    /** Mechanism type 0x3A5: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_CAST128_CBC = 0x3A5;
    /** Mechanism type 0x3A6: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_RC4_128 = 0x3A6;
    /** Mechanism type 0x3A7: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_RC4_40 = 0x3A7;
    /** Mechanism type 0x3A9: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_DES2_EDE_CBC = 0x3A9;
    /** Mechanism type 0x3AA: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_RC2_128_CBC = 0x3AA;
    /** Mechanism type 0x3AB: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBE_SHA1_RC2_40_CBC = 0x3AB;
    /** Mechanism type 0x3C0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PBA_SHA1_WITH_SHA1_HMAC = 0x3C0;
    /** Mechanism type 0x1001: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_ECB64 = 0x1001;
    /** Mechanism type 0x1003: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_OFB64 = 0x1003;
    /** Mechanism type 0x1004: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_CFB64 = 0x1004;
    /** Mechanism type 0x1005: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_CFB32 = 0x1005;
    /** Mechanism type 0x1006: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_CFB16 = 0x1006;
    /** Mechanism type 0x1007: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_CFB8 = 0x1007;
    /** Mechanism type 0x1031: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_BATON_ECB128 = 0x1031;
    /** Mechanism type 0x1032: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_BATON_ECB96 = 0x1032;
    /** Mechanism type 0x1033: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_BATON_CBC128 = 0x1033;
    /** Mechanism type 0x1034: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_BATON_COUNTER = 0x1034;
    /** Mechanism type 0x1035: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_BATON_SHUFFLE = 0x1035;
    /** Mechanism type 0x1061: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_JUNIPER_ECB128 = 0x1061;
    /** Mechanism type 0x1062: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_JUNIPER_CBC128 = 0x1062;
    /** Mechanism type 0x1063: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_JUNIPER_COUNTER = 0x1063;
    /** Mechanism type 0x1064: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_JUNIPER_SHUFFLE = 0x1064;
    /** Mechanism type 0x401: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_KEY_WRAP_SET_OAEP = 0x401;
    /** Mechanism type 0x1009: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_PRIVATE_WRAP = 0x1009;
    /** Mechanism type 0x100A: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SKIPJACK_RELAYX = 0x100A;
    /** Mechanism type 0x372: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SSL3_KEY_AND_MAC_DERIVE = 0x372;
    /** Mechanism type 0x1056: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_EC_MONTGOMERY_KEY_PAIR_GEN = 0x1056;
    /** Mechanism type 0x1088: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CCM = 0x1088;
    /** Mechanism type 0x1089: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_CTS = 0x1089;
    /** Mechanism type 0x108C: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_XCBC_MAC = 0x108C;
    /** Mechanism type 0x108D: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_AES_XCBC_MAC_96 = 0x108D;
    /** Mechanism type 0x2B0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_256 = 0x2B0;
    /** Mechanism type 0x2B1: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_256_HMAC = 0x2B1;
    /** Mechanism type 0x2B2: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_256_HMAC_GENERAL = 0x2B2;
    /** Mechanism type 0x2B3: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_256_KEY_GEN = 0x2B3;
    /** Mechanism type 0x2B5: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_224 = 0x2B5;
    /** Mechanism type 0x2B6: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_224_HMAC = 0x2B6;
    /** Mechanism type 0x2B7: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_224_HMAC_GENERAL = 0x2B7;
    /** Mechanism type 0x2B8: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_224_KEY_GEN = 0x2B8;
    /** Mechanism type 0x2C0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_384 = 0x2C0;
    /** Mechanism type 0x2C1: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_384_HMAC = 0x2C1;
    /** Mechanism type 0x2C2: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_384_HMAC_GENERAL = 0x2C2;
    /** Mechanism type 0x2C3: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_384_KEY_GEN = 0x2C3;
    /** Mechanism type 0x2D0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_512 = 0x2D0;
    /** Mechanism type 0x2D1: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_512_HMAC = 0x2D1;
    /** Mechanism type 0x2D2: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_512_HMAC_GENERAL = 0x2D2;
    /** Mechanism type 0x2D3: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_512_KEY_GEN = 0x2D3;
    /** Mechanism type 0x60: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_256_RSA_PKCS = 0x60;
    /** Mechanism type 0x61: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_384_RSA_PKCS = 0x61;
    /** Mechanism type 0x62: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_512_RSA_PKCS = 0x62;
    /** Mechanism type 0x63: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_256_RSA_PKCS_PSS = 0x63;
    /** Mechanism type 0x64: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_384_RSA_PKCS_PSS = 0x64;
    /** Mechanism type 0x65: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_512_RSA_PKCS_PSS = 0x65;
    /** Mechanism type 0x66: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_224_RSA_PKCS = 0x66;
    /** Mechanism type 0x67: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_224_RSA_PKCS_PSS = 0x67;
    /** Mechanism type 0x1047: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA3_224 = 0x1047;
    /** Mechanism type 0x1048: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA3_256 = 0x1048;
    /** Mechanism type 0x1049: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA3_384 = 0x1049;
    /** Mechanism type 0x104A: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_ECDSA_SHA3_512 = 0x104A;
    /** Mechanism type 0x18: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA3_224 = 0x18;
    /** Mechanism type 0x19: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA3_256 = 0x19;
    /** Mechanism type 0x1A: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA3_384 = 0x1A;
    /** Mechanism type 0x1B: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_DSA_SHA3_512 = 0x1B;
    /** Mechanism type 0x393: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA256_KEY_DERIVATION = 0x393;
    /** Mechanism type 0x394: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA384_KEY_DERIVATION = 0x394;
    /** Mechanism type 0x395: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA512_KEY_DERIVATION = 0x395;
    /** Mechanism type 0x396: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA224_KEY_DERIVATION = 0x396;
    /** Mechanism type 0x397: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_256_KEY_DERIVATION = 0x397;
    /** Mechanism type 0x398: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_224_KEY_DERIVATION = 0x398;
    /** Mechanism type 0x399: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_384_KEY_DERIVATION = 0x399;
    /** Mechanism type 0x39A: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SHA3_512_KEY_DERIVATION = 0x39A;
    /** Mechanism type 0x373: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SSL3_MASTER_KEY_DERIVE_DH = 0x373;
    /** Mechanism type 0x374: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS_PRE_MASTER_KEY_GEN = 0x374;
    /** Mechanism type 0x375: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS_MASTER_KEY_DERIVE = 0x375;
    /** Mechanism type 0x376: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS_KEY_AND_MAC_DERIVE = 0x376;
    /** Mechanism type 0x377: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS_MASTER_KEY_DERIVE_DH = 0x377;
    /** Mechanism type 0x3E0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS12_MASTER_KEY_DERIVE = 0x3E0;
    /** Mechanism type 0x3E1: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS12_KEY_AND_MAC_DERIVE = 0x3E1;
    /** Mechanism type 0x3E2: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS12_MASTER_KEY_DERIVE_DH = 0x3E2;
    /** Mechanism type 0x3E3: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS12_KEY_SAFE_DERIVE = 0x3E3;
    /** Mechanism type 0x3E4: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS_MAC = 0x3E4;
    /** Mechanism type 0x3E5: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_TLS_KDF = 0x3E5;
    /** Mechanism type 0x3B0: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_PKCS5_PBKD2 = 0x3B0;
    /** Mechanism type 0x550: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_KEY_GEN = 0x550;
    /** Mechanism type 0x551: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_ECB = 0x551;
    /** Mechanism type 0x552: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_CBC = 0x552;
    /** Mechanism type 0x553: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_MAC = 0x553;
    /** Mechanism type 0x554: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_MAC_GENERAL = 0x554;
    /** Mechanism type 0x555: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_CBC_PAD = 0x555;
    /** Mechanism type 0x556: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_ECB_ENCRYPT_DATA = 0x556;
    /** Mechanism type 0x557: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CAMELLIA_CBC_ENCRYPT_DATA = 0x557;
    /** Mechanism type 0x650: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_KEY_GEN = 0x650;
    /** Mechanism type 0x651: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_ECB = 0x651;
    /** Mechanism type 0x652: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_CBC = 0x652;
    /** Mechanism type 0x653: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_MAC = 0x653;
    /** Mechanism type 0x654: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_MAC_GENERAL = 0x654;
    /** Mechanism type 0x655: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_CBC_PAD = 0x655;
    /** Mechanism type 0x656: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_ECB_ENCRYPT_DATA = 0x656;
    /** Mechanism type 0x657: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_SEED_CBC_ENCRYPT_DATA = 0x657;
    /** Mechanism type 0x1225: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CHACHA20_KEY_GEN = 0x1225;
    /** Mechanism type 0x1226: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CHACHA20 = 0x1226;
    /** Mechanism type 0x1227: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_POLY1305_KEY_GEN = 0x1227;
    /** Mechanism type 0x1228: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_POLY1305 = 0x1228;
    /** Mechanism type 0x4021: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_CHACHA20_POLY1305 = 0x4021;
    /** Mechanism type 0x402A: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_HKDF_DERIVE = 0x402A;
    /** Mechanism type 0x402B: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_HKDF_DATA = 0x402B;
    /** Mechanism type 0x402C: the {@code mechanism} of the init, key and derive methods. */
    public static final int CKM_HKDF_KEY_GEN = 0x402C;

    /** Attribute type 0x0: in templates and the attribute readers and writers. */
    public static final int CKA_CLASS = 0x0;
    /** Attribute type 0x1: in templates and the attribute readers and writers. */
    public static final int CKA_TOKEN = 0x1;
    /** Attribute type 0x2: in templates and the attribute readers and writers. */
    public static final int CKA_PRIVATE = 0x2;
    /** Attribute type 0x3: in templates and the attribute readers and writers. */
    public static final int CKA_LABEL = 0x3;
    /** Attribute type 0x10: in templates and the attribute readers and writers. */
    public static final int CKA_APPLICATION = 0x10;
    /** Attribute type 0x11: in templates and the attribute readers and writers. */
    public static final int CKA_VALUE = 0x11;
    /** Attribute type 0x80: in templates and the attribute readers and writers. */
    public static final int CKA_CERTIFICATE_TYPE = 0x80;
    /** Attribute type 0x81: in templates and the attribute readers and writers. */
    public static final int CKA_ISSUER = 0x81;
    /** Attribute type 0x82: in templates and the attribute readers and writers. */
    public static final int CKA_SERIAL_NUMBER = 0x82;
    /** Attribute type 0x100: in templates and the attribute readers and writers. */
    public static final int CKA_KEY_TYPE = 0x100;
    /** Attribute type 0x101: in templates and the attribute readers and writers. */
    public static final int CKA_SUBJECT = 0x101;
    /** Attribute type 0x102: in templates and the attribute readers and writers. */
    public static final int CKA_ID = 0x102;
    /** Attribute type 0x103: in templates and the attribute readers and writers. */
    public static final int CKA_SENSITIVE = 0x103;
    /** Attribute type 0x104: in templates and the attribute readers and writers. */
    public static final int CKA_ENCRYPT = 0x104;
    /** Attribute type 0x105: in templates and the attribute readers and writers. */
    public static final int CKA_DECRYPT = 0x105;
    /** Attribute type 0x106: in templates and the attribute readers and writers. */
    public static final int CKA_WRAP = 0x106;
    /** Attribute type 0x107: in templates and the attribute readers and writers. */
    public static final int CKA_UNWRAP = 0x107;
    /** Attribute type 0x108: in templates and the attribute readers and writers. */
    public static final int CKA_SIGN = 0x108;
    /** Attribute type 0x109: in templates and the attribute readers and writers. */
    public static final int CKA_SIGN_RECOVER = 0x109;
    /** Attribute type 0x10A: in templates and the attribute readers and writers. */
    public static final int CKA_VERIFY = 0x10A;
    /** Attribute type 0x10B: in templates and the attribute readers and writers. */
    public static final int CKA_VERIFY_RECOVER = 0x10B;
    /** Attribute type 0x10C: in templates and the attribute readers and writers. */
    public static final int CKA_DERIVE = 0x10C;
    /** Attribute type 0x110: in templates and the attribute readers and writers. */
    public static final int CKA_START_DATE = 0x110;
    /** Attribute type 0x111: in templates and the attribute readers and writers. */
    public static final int CKA_END_DATE = 0x111;
    /** Attribute type 0x120: in templates and the attribute readers and writers. */
    public static final int CKA_MODULUS = 0x120;
    /** Attribute type 0x121: in templates and the attribute readers and writers. */
    public static final int CKA_MODULUS_BITS = 0x121;
    /** Attribute type 0x122: in templates and the attribute readers and writers. */
    public static final int CKA_PUBLIC_EXPONENT = 0x122;
    /** Attribute type 0x123: in templates and the attribute readers and writers. */
    public static final int CKA_PRIVATE_EXPONENT = 0x123;
    /** Attribute type 0x124: in templates and the attribute readers and writers. */
    public static final int CKA_PRIME_1 = 0x124;
    /** Attribute type 0x125: in templates and the attribute readers and writers. */
    public static final int CKA_PRIME_2 = 0x125;
    /** Attribute type 0x126: in templates and the attribute readers and writers. */
    public static final int CKA_EXPONENT_1 = 0x126;
    /** Attribute type 0x127: in templates and the attribute readers and writers. */
    public static final int CKA_EXPONENT_2 = 0x127;
    /** Attribute type 0x128: in templates and the attribute readers and writers. */
    public static final int CKA_COEFFICIENT = 0x128;
    /** Attribute type 0x130: in templates and the attribute readers and writers. */
    public static final int CKA_PRIME = 0x130;
    /** Attribute type 0x131: in templates and the attribute readers and writers. */
    public static final int CKA_SUBPRIME = 0x131;
    /** Attribute type 0x132: in templates and the attribute readers and writers. */
    public static final int CKA_BASE = 0x132;
    /** Attribute type 0x160: in templates and the attribute readers and writers. */
    public static final int CKA_VALUE_BITS = 0x160;
    /** Attribute type 0x161: in templates and the attribute readers and writers. */
    public static final int CKA_VALUE_LEN = 0x161;
    /** Attribute type 0x162: in templates and the attribute readers and writers. */
    public static final int CKA_EXTRACTABLE = 0x162;
    /** Attribute type 0x163: in templates and the attribute readers and writers. */
    public static final int CKA_LOCAL = 0x163;
    /** Attribute type 0x164: in templates and the attribute readers and writers. */
    public static final int CKA_NEVER_EXTRACTABLE = 0x164;
    /** Attribute type 0x165: in templates and the attribute readers and writers. */
    public static final int CKA_ALWAYS_SENSITIVE = 0x165;
    /** Attribute type 0x170: in templates and the attribute readers and writers. */
    public static final int CKA_MODIFIABLE = 0x170;
    /** Attribute type 0x180: in templates and the attribute readers and writers. */
    public static final int CKA_ECDSA_PARAMS = 0x180;
    /** Attribute type 0x181: in templates and the attribute readers and writers. */
    public static final int CKA_EC_POINT = 0x181;
    /** Attribute type 0x12: in templates and the attribute readers and writers. */
    public static final int CKA_OBJECT_ID = 0x12;
    /** Attribute type 0x84: in templates and the attribute readers and writers. */
    public static final int CKA_OWNER = 0x84;
    /** Attribute type 0x85: in templates and the attribute readers and writers. */
    public static final int CKA_ATTR_TYPES = 0x85;
    /** Attribute type 0x86: in templates and the attribute readers and writers. */
    public static final int CKA_TRUSTED = 0x86;
    /** Attribute type 0x87: in templates and the attribute readers and writers. */
    public static final int CKA_CERTIFICATE_CATEGORY = 0x87;
    /** Attribute type 0x88: in templates and the attribute readers and writers. */
    public static final int CKA_JAVA_MIDP_SECURITY_DOMAIN = 0x88;
    /** Attribute type 0x89: in templates and the attribute readers and writers. */
    public static final int CKA_URL = 0x89;
    /** Attribute type 0x8A: in templates and the attribute readers and writers. */
    public static final int CKA_HASH_OF_SUBJECT_PUBLIC_KEY = 0x8A;
    /** Attribute type 0x8B: in templates and the attribute readers and writers. */
    public static final int CKA_HASH_OF_ISSUER_PUBLIC_KEY = 0x8B;
    /** Attribute type 0x8C: in templates and the attribute readers and writers. */
    public static final int CKA_NAME_HASH_ALGORITHM = 0x8C;
    /** Attribute type 0x90: in templates and the attribute readers and writers. */
    public static final int CKA_CHECK_VALUE = 0x90;
    /** Attribute type 0x129: in templates and the attribute readers and writers. */
    public static final int CKA_PUBLIC_KEY_INFO = 0x129;
    /** Attribute type 0x133: in templates and the attribute readers and writers. */
    public static final int CKA_PRIME_BITS = 0x133;
    /** Attribute type 0x134: in templates and the attribute readers and writers. */
    public static final int CKA_SUBPRIME_BITS = 0x134;
    /** Attribute type 0x166: in templates and the attribute readers and writers. */
    public static final int CKA_KEY_GEN_MECHANISM = 0x166;
    /** Attribute type 0x171: in templates and the attribute readers and writers. */
    public static final int CKA_COPYABLE = 0x171;
    /** Attribute type 0x172: in templates and the attribute readers and writers. */
    public static final int CKA_DESTROYABLE = 0x172;
    /** Attribute type 0x180: in templates and the attribute readers and writers. */
    public static final int CKA_EC_PARAMS = 0x180;
    /** Attribute type 0x202: in templates and the attribute readers and writers. */
    public static final int CKA_ALWAYS_AUTHENTICATE = 0x202;
    /** Attribute type 0x210: in templates and the attribute readers and writers. */
    public static final int CKA_WRAP_WITH_TRUSTED = 0x210;
    /** Attribute type 0x300: in templates and the attribute readers and writers. */
    public static final int CKA_HW_FEATURE_TYPE = 0x300;
    /** Attribute type 0x301: in templates and the attribute readers and writers. */
    public static final int CKA_RESET_ON_INIT = 0x301;
    /** Attribute type 0x302: in templates and the attribute readers and writers. */
    public static final int CKA_HAS_RESET = 0x302;
    /** Attribute type 0x500: in templates and the attribute readers and writers. */
    public static final int CKA_MECHANISM_TYPE = 0x500;
    /** Attribute type 0x40000600: in templates and the attribute readers and writers. */
    public static final int CKA_ALLOWED_MECHANISMS = 0x40000600;

    /** Mask generation functions of RSA PSS and OAEP (CK_RSA_PKCS_MGF_TYPE). */
    public static final int CKG_MGF1_SHA1 = 0x1;
    /** MGF1 with SHA-256. */
    public static final int CKG_MGF1_SHA256 = 0x2;
    /** MGF1 with SHA-384. */
    public static final int CKG_MGF1_SHA384 = 0x3;
    /** MGF1 with SHA-512. */
    public static final int CKG_MGF1_SHA512 = 0x4;
    /** MGF1 with SHA-224. */
    public static final int CKG_MGF1_SHA224 = 0x5;
    /** The OAEP encoding parameter is given as data (CK_RSA_PKCS_OAEP_SOURCE_TYPE). */
    public static final int CKZ_DATA_SPECIFIED = 0x1;
    /** ECDH key derivation functions (CK_EC_KDF_TYPE): the raw shared secret. */
    public static final int CKD_NULL = 0x1;
    /** ECDH with the SHA-1 derivation function. */
    public static final int CKD_SHA1_KDF = 0x2;
    /** ECDH with the SHA-224 derivation function. */
    public static final int CKD_SHA224_KDF = 0x5;
    /** ECDH with the SHA-256 derivation function. */
    public static final int CKD_SHA256_KDF = 0x6;
    /** ECDH with the SHA-384 derivation function. */
    public static final int CKD_SHA384_KDF = 0x7;
    /** ECDH with the SHA-512 derivation function. */
    public static final int CKD_SHA512_KDF = 0x8;
    /** Key type of Edwards-curve keys (Ed25519, Ed448). */
    public static final int CKK_EC_EDWARDS = 0x40;
    /** Key type of Montgomery-curve keys (X25519, X448), for CKM_ECDH1_DERIVE. */
    public static final int CKK_EC_MONTGOMERY = 0x41;
    /** Key type of ChaCha20 keys. */
    public static final int CKK_CHACHA20 = 0x33;
    /** Key type of Poly1305 keys. */
    public static final int CKK_POLY1305 = 0x34;
    /** Key type of HKDF keys. */
    public static final int CKK_HKDF = 0x42;
    /** Key type of Camellia keys. */
    public static final int CKK_CAMELLIA = 0x25;
    /** Key type of SEED keys. */
    public static final int CKK_SEED = 0x2F;
    /** Key type of SHA3-224 HMAC keys. */
    public static final int CKK_SHA3_224_HMAC = 0x36;
    /** Key type of SHA3-256 HMAC keys. */
    public static final int CKK_SHA3_256_HMAC = 0x37;
    /** Key type of SHA3-384 HMAC keys. */
    public static final int CKK_SHA3_384_HMAC = 0x38;
    /** Key type of SHA3-512 HMAC keys. */
    public static final int CKK_SHA3_512_HMAC = 0x39;
    /** HKDF salt type (CK_HKDF_PARAMS.ulSaltType): no salt. */
    public static final int CKF_HKDF_SALT_NULL = 0x1;
    /** HKDF salt type: the salt is given as data. */
    public static final int CKF_HKDF_SALT_DATA = 0x2;
    /** HKDF salt type: the salt is the value of a key. */
    public static final int CKF_HKDF_SALT_KEY = 0x4;
    /** PBKDF2 salt source (CK_PKCS5_PBKD2_PARAMS2.saltSource): the salt is given. */
    public static final int CKZ_SALT_SPECIFIED = 0x1;
    /** PBKDF2 pseudo-random function: HMAC with SHA-1. */
    public static final int CKP_PKCS5_PBKD2_HMAC_SHA1 = 0x1;
    /** PBKDF2 pseudo-random function: HMAC with SHA-224. */
    public static final int CKP_PKCS5_PBKD2_HMAC_SHA224 = 0x3;
    /** PBKDF2 pseudo-random function: HMAC with SHA-256. */
    public static final int CKP_PKCS5_PBKD2_HMAC_SHA256 = 0x4;
    /** PBKDF2 pseudo-random function: HMAC with SHA-384. */
    public static final int CKP_PKCS5_PBKD2_HMAC_SHA384 = 0x5;
    /** PBKDF2 pseudo-random function: HMAC with SHA-512. */
    public static final int CKP_PKCS5_PBKD2_HMAC_SHA512 = 0x6;
    /** Mechanism type 0x378: the TLS PRF, named as the PRF of {@code PKCS11MechPar_TLS_KDF}. */
    public static final int CKM_TLS_PRF = 0x378;

    /** Object class 0x0: a value of {@code CKA_CLASS}. */
    public static final int CKO_DATA = 0x0;
    /** Object class 0x1: a value of {@code CKA_CLASS}. */
    public static final int CKO_CERTIFICATE = 0x1;
    /** Object class 0x2: a value of {@code CKA_CLASS}. */
    public static final int CKO_PUBLIC_KEY = 0x2;
    /** Object class 0x3: a value of {@code CKA_CLASS}. */
    public static final int CKO_PRIVATE_KEY = 0x3;
    /** Object class 0x4: a value of {@code CKA_CLASS}. */
    public static final int CKO_SECRET_KEY = 0x4;
    /** Key type 0x0: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_RSA = 0x0;
    /** Key type 0x1: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_DSA = 0x1;
    /** Key type 0x2: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_DH = 0x2;
    /** Key type 0x3: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_EC = 0x3;
    /** Key type 0x10: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_GENERIC_SECRET = 0x10;
    /** Key type 0x13: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_DES = 0x13;
    /** Key type 0x14: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_DES2 = 0x14;
    /** Key type 0x15: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_DES3 = 0x15;
    /** Key type 0x1F: a value of {@code CKA_KEY_TYPE}. */
    public static final int CKK_AES = 0x1F;
    /** Slot flag 0x1: a bit of {@link PKCS11SlotInfo#getFlags()}. */
    public static final int CKF_TOKEN_PRESENT = 0x1;
    /** Slot flag 0x2: a bit of {@link PKCS11SlotInfo#getFlags()}. */
    public static final int CKF_REMOVABLE_DEVICE = 0x2;
    /** Slot flag 0x4: a bit of {@link PKCS11SlotInfo#getFlags()}. */
    public static final int CKF_HW_SLOT = 0x4;
    /** Session flag 0x2: a bit of the flags of {@code openSession} and {@link PKCS11SessionInfo#getFlags()}. */
    public static final int CKF_RW_SESSION = 0x2;
    /** Session flag 0x4: a bit of the flags of {@code openSession} and {@link PKCS11SessionInfo#getFlags()}. */
    public static final int CKF_SERIAL_SESSION = 0x4;
    /** User type 0x0: who logs in ({@code login(securityOfficer, pin)} passes CKU_SO or CKU_USER). */
    public static final int CKU_SO = 0x0;
    /** User type 0x1: who logs in ({@code login(securityOfficer, pin)} passes CKU_SO or CKU_USER). */
    public static final int CKU_USER = 0x1;

    /** Session state 0x0: a read-only session of the public (nobody logged in), as {@code getState()} reads it. */
    public static final int CKS_RO_PUBLIC_SESSION = 0x0;
    /** Session state 0x1: a read-only session of the logged-in user. */
    public static final int CKS_RO_USER_FUNCTIONS = 0x1;
    /** Session state 0x2: a read/write session of the public. */
    public static final int CKS_RW_PUBLIC_SESSION = 0x2;
    /** Session state 0x3: a read/write session of the logged-in user. */
    public static final int CKS_RW_USER_FUNCTIONS = 0x3;
    /** Session state 0x4: a read/write session of the security officer. */
    public static final int CKS_RW_SO_FUNCTIONS = 0x4;

    /** Certificate type 0x0 (the value of CKA_CERTIFICATE_TYPE): an X.509 public key certificate. */
    public static final int CKC_X_509 = 0x0;

    // Token flags (CK_TOKEN_INFO.flags).
    /** Token flag 0x1: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_RNG = 0x1;
    /** Token flag 0x2: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_WRITE_PROTECTED = 0x2;
    /** Token flag 0x4: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_LOGIN_REQUIRED = 0x4;
    /** Token flag 0x8: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_USER_PIN_INITIALIZED = 0x8;
    /** Token flag 0x20: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_RESTORE_KEY_NOT_NEEDED = 0x20;
    /** Token flag 0x40: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_CLOCK_ON_TOKEN = 0x40;
    /** Token flag 0x100: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_PROTECTED_AUTHENTICATION_PATH = 0x100;
    /** Token flag 0x200: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_DUAL_CRYPTO_OPERATIONS = 0x200;
    /** Token flag 0x400: a bit of {@link PKCS11TokenInfo#getFlags()}. */
    public static final int TOKEN_CKF_TOKEN_INITIALIZED = 0x400;

    /**
     * The name of a return value, from {@link PKCS11Names}.
     *
     * @param code a Cryptoki return value
     * @return its name, such as "CKR_PIN_INCORRECT", or null for a code without one here
     */
    public static String rvName(int code) { return PKCS11Names.Kind.RETURN_VALUE.nameOf(code); }

    /**
     * The name of a mechanism type, from {@link PKCS11Names}.
     *
     * @param type a mechanism type
     * @return its name, such as "CKM_SHA_1", or null for a type without one here
     */
    public static String mechanismName(int type) { return PKCS11Names.Kind.MECHANISM.nameOf(type); }

    /**
     * The name of an attribute type, from {@link PKCS11Names}.
     *
     * @param type an attribute type
     * @return its name, such as "CKA_LABEL", or null for a type without one here
     */
    public static String attributeName(int type) { return PKCS11Names.Kind.ATTRIBUTE.nameOf(type); }
}
