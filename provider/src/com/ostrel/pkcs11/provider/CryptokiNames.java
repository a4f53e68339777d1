package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Constants;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.Map;
import java.util.TreeMap;

/**
 * The Cryptoki names a configuration may use ({@code CKM_}, {@code CKA_}, {@code CKO_},
 * {@code CKK_}), from the host layer's constants, plus the few standard names those constants
 * do not hold. Names are matched without regard to case; a number (decimal or {@code 0x} hex)
 * is taken where a name is.
 */
final class CryptokiNames {
    private CryptokiNames() {}

    private static final Map<String, Integer> MECHANISMS = new TreeMap<>(String.CASE_INSENSITIVE_ORDER);
    private static final Map<String, Integer> ATTRIBUTES = new TreeMap<>(String.CASE_INSENSITIVE_ORDER);
    private static final Map<String, Integer> CLASSES = new TreeMap<>(String.CASE_INSENSITIVE_ORDER);
    private static final Map<String, Integer> KEY_TYPES = new TreeMap<>(String.CASE_INSENSITIVE_ORDER);

    static {
        for (Field f : PKCS11Constants.class.getFields()) {
            if (f.getType() != int.class || !Modifier.isStatic(f.getModifiers())) continue;
            Map<String, Integer> into = tableOf(f.getName());
            if (into == null) continue;
            try {
                into.put(f.getName(), f.getInt(null));
            } catch (IllegalAccessException e) {
                throw new AssertionError(e);
            }
        }
        Mechanisms.addNames(MECHANISMS);
        // Standard object classes and key types the host layer's constants leave out.
        CLASSES.put("CKO_HW_FEATURE", 0x5);
        CLASSES.put("CKO_DOMAIN_PARAMETERS", 0x6);
        CLASSES.put("CKO_MECHANISM", 0x7);
        CLASSES.put("CKO_OTP_KEY", 0x8);
        CLASSES.put("CKO_VENDOR_DEFINED", 0x80000000);
        KEY_TYPES.put("CKK_ECDSA", PKCS11Constants.CKK_EC);
        KEY_TYPES.put("CKK_X9_42_DH", 0x4);
        KEY_TYPES.put("CKK_KEA", 0x5);
        KEY_TYPES.put("CKK_RC2", 0x11);
        KEY_TYPES.put("CKK_RC4", 0x12);
        KEY_TYPES.put("CKK_CAST", 0x16);
        KEY_TYPES.put("CKK_CAST3", 0x17);
        KEY_TYPES.put("CKK_CAST128", 0x18);
        KEY_TYPES.put("CKK_RC5", 0x19);
        KEY_TYPES.put("CKK_IDEA", 0x1A);
        KEY_TYPES.put("CKK_SKIPJACK", 0x1B);
        KEY_TYPES.put("CKK_BATON", 0x1C);
        KEY_TYPES.put("CKK_JUNIPER", 0x1D);
        KEY_TYPES.put("CKK_CDMF", 0x1E);
        KEY_TYPES.put("CKK_BLOWFISH", 0x20);
        KEY_TYPES.put("CKK_TWOFISH", 0x21);
        KEY_TYPES.put("CKK_ARIA", 0x26);
        KEY_TYPES.put("CKK_MD5_HMAC", 0x27);
        KEY_TYPES.put("CKK_SHA_1_HMAC", 0x28);
        KEY_TYPES.put("CKK_RIPEMD128_HMAC", 0x29);
        KEY_TYPES.put("CKK_RIPEMD160_HMAC", 0x2A);
        KEY_TYPES.put("CKK_SHA256_HMAC", 0x2B);
        KEY_TYPES.put("CKK_SHA384_HMAC", 0x2C);
        KEY_TYPES.put("CKK_SHA512_HMAC", 0x2D);
        KEY_TYPES.put("CKK_SHA224_HMAC", 0x2E);
        KEY_TYPES.put("CKK_VENDOR_DEFINED", 0x80000000);
        // NSS's attribute for the public value beside a private key in its database.
        ATTRIBUTES.put("CKA_NETSCAPE_DB", 0xD5A0DB00);
        ATTRIBUTES.put("CKA_NSS_DB", 0xD5A0DB00);
    }

    private static Map<String, Integer> tableOf(String name) {
        if (name.startsWith("CKM_")) return MECHANISMS;
        if (name.startsWith("CKA_")) return ATTRIBUTES;
        if (name.startsWith("CKO_")) return CLASSES;
        if (name.startsWith("CKK_")) return KEY_TYPES;
        return null;
    }

    /** A kind of named value: its table and how a message calls it. */
    enum Kind {
        MECHANISM("mechanism", MECHANISMS),
        ATTRIBUTE("attribute", ATTRIBUTES),
        OBJECT_CLASS("object class", CLASSES),
        KEY_TYPE("key type", KEY_TYPES);

        final String what;
        private final Map<String, Integer> table;

        Kind(String what, Map<String, Integer> table) {
            this.what = what;
            this.table = table;
        }

        /**
         * The value of a name of this kind.
         *
         * @param name the name, such as {@code CKA_TOKEN}
         * @return the value, or null when the name is not known
         */
        Integer lookup(String name) {
            return table.get(name);
        }

        /**
         * The name of a value of this kind, for messages.
         *
         * @param value the value
         * @return the first name with that value, or its hex form
         */
        String nameOf(int value) {
            for (Map.Entry<String, Integer> e : table.entrySet()) {
                if (e.getValue() == value) return e.getKey();
            }
            return "0x" + Integer.toHexString(value);
        }
    }
}
