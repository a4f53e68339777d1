package com.ostrel.pkcs11.tool;

import com.ostrel.pkcs11.PKCS11Names;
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

    /** "CKM_SHA_1", "CKM_VENDOR_DEFINED+0x12", or "unknown". */
    static String mechanism(int type) {
        String name = PKCS11Names.Kind.MECHANISM.nameOf(type);
        if (name != null) return name;
        if ((type & 0x80000000) != 0) return "CKM_VENDOR_DEFINED+" + hex(type & 0x7FFFFFFF);
        return "unknown";
    }

    /** "CKO_PRIVATE_KEY", or the class in hex where it has no name; vendor classes are shown in hex. */
    static String objectClass(int value) {
        String name = value >= 0 ? PKCS11Names.Kind.OBJECT_CLASS.nameOf(value) : null;
        return name != null ? name : hex(value);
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
