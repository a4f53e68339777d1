package com.ostrel.pkcs11.e2e;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Names;
import com.ostrel.pkcs11.PKCS11Names.Kind;
import java.lang.reflect.Field;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** The one table of names: every constant found in it, aliases and case handled alike for every user. */
class NamesTest {
    private static final Map<String, Kind> PREFIXES = Map.of(
            "CKR_", Kind.RETURN_VALUE, "CKM_", Kind.MECHANISM, "CKA_", Kind.ATTRIBUTE,
            "CKO_", Kind.OBJECT_CLASS, "CKK_", Kind.KEY_TYPE);

    @Test
    void everyConstantIsInTheTableWithItsValue() throws Exception {
        List<Executable> checks = new ArrayList<>();
        for (Field f : PKCS11Constants.class.getFields()) {
            Kind kind = PREFIXES.get(f.getName().substring(0, Math.min(4, f.getName().length())));
            if (kind == null) continue;
            int value = f.getInt(null);
            checks.add(() -> assertEquals(value, kind.value(f.getName()), f.getName()));
        }
        assertAll(checks);
    }

    /** A name, the value it stands for, and the name that value is shown by. */
    record Named(Kind kind, String name, int value, String shownAs) {}

    @Test
    void namesAndValuesMapBothWays() {
        Named[] cases = {
            new Named(Kind.MECHANISM, "ckm_sha256", 0x250, "CKM_SHA256"),
            // Two names of one value: both are taken, the first listed names it.
            new Named(Kind.MECHANISM, "CKM_EC_KEY_PAIR_GEN", 0x1040, "CKM_ECDSA_KEY_PAIR_GEN"),
            new Named(Kind.ATTRIBUTE, "CKA_EC_PARAMS", 0x180, "CKA_ECDSA_PARAMS"),
            new Named(Kind.KEY_TYPE, "CKK_ECDSA", 0x3, "CKK_EC"),
            // Standard names outside the bridge's tables and the host's constants.
            new Named(Kind.MECHANISM, "CKM_RIPEMD160", 0x240, "CKM_RIPEMD160"),
            new Named(Kind.OBJECT_CLASS, "CKO_PROFILE", 0x9, "CKO_PROFILE"),
            new Named(Kind.OBJECT_CLASS, "CKO_VENDOR_DEFINED", 0x80000000, "CKO_VENDOR_DEFINED"),
            new Named(Kind.ATTRIBUTE, "CKA_NSS_DB", 0xD5A0DB00, "CKA_NETSCAPE_DB"),
            new Named(Kind.RETURN_VALUE, "CKR_PIN_INCORRECT", 0xA0, "CKR_PIN_INCORRECT"),
        };
        for (Named c : cases) {
            assertEquals(c.value(), c.kind().value(c.name()), c.name());
            assertEquals(c.shownAs(), c.kind().nameOf(c.value()), c.name());
        }
        // A name of another kind, an unknown name and an unnamed value.
        assertNull(Kind.ATTRIBUTE.value("CKM_SHA256"));
        assertNull(Kind.MECHANISM.value("CKM_NOPE"));
        assertNull(Kind.MECHANISM.nameOf(0x7FFFFFFF));
        assertEquals("CKM_SHA_1", PKCS11Constants.mechanismName(PKCS11Names.Kind.MECHANISM.value("CKM_SHA_1")));
    }
}
