package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.testing.Raised.assertMessage;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;

/**
 * The module under test, bound once per JVM through the 2.01 adapter (which
 * adapts the one module its environment names), and helpers the module tests
 * share. The test runner passes the paths as system properties.
 */
final class Modules {
    private static NativePKCS11 module;

    private Modules() {}

    static String property(String name) {
        String value = System.getProperty("com.ostrel.modules." + name);
        if (value == null || value.isEmpty()) {
            throw new IllegalStateException("system property com.ostrel.modules." + name + " is not set");
        }
        return value;
    }

    /** The adapter, standing in for the module under test. */
    static String adapterPath() { return property("adapter"); }

    /**
     * The module under test, bound on first use: through the adapter, or from
     * its own file when the runner says it is bound directly (its list says 2.0 or 2.01).
     */
    static synchronized NativePKCS11 module() throws PKCS11Exception {
        if (module == null) {
            boolean direct = Boolean.parseBoolean(System.getProperty("com.ostrel.modules.direct"));
            module = new NativePKCS11(direct ? property("module") : adapterPath());
        }
        return module;
    }

    static NativePKCS11Slot[] slots(boolean tokenPresent) throws PKCS11Exception {
        PKCS11Slot[] slots = module().getSlotList(tokenPresent);
        NativePKCS11Slot[] typed = new NativePKCS11Slot[slots.length];
        for (int i = 0; i < slots.length; i++) typed[i] = (NativePKCS11Slot) slots[i];
        return typed;
    }

    /** The slot of the token with this label, or null. */
    static NativePKCS11Slot slotLabelled(String label) throws PKCS11Exception {
        NativePKCS11Slot found = null;
        for (NativePKCS11Slot slot : slots(true)) {
            if (label.equals(slot.getTokenInfo().getLabel())) {
                assertEquals(null, found, "two tokens labelled \"" + label + "\"");
                found = slot;
            }
        }
        return found;
    }

    /**
     * Initialises the token of the (last) slot without an initialised one, as the slot list
     * with tokenPresent gives them, finds it again by its label and sets its user PIN.
     * {@code what} names the slot in the assertion when there is none.
     */
    static NativePKCS11Slot initialiseToken(boolean tokenPresent, String what, String soPin, String userPin,
                                            String label) throws PKCS11Exception {
        NativePKCS11Slot empty = null;
        for (NativePKCS11Slot slot : slots(tokenPresent)) {
            if ((slot.getTokenInfo().getFlags() & PKCS11Constants.TOKEN_CKF_TOKEN_INITIALIZED) == 0) empty = slot;
        }
        assertNotNull(empty, what);
        empty.initToken(soPin, label);
        NativePKCS11Slot token = slotLabelled(label);
        assertNotNull(token, "the token initialised as \"" + label + "\", found again by its label");
        setUserPin(token, soPin, userPin);
        return token;
    }

    /** Sets a token's user PIN: SO login, initPIN and logout in a R/W session of their own. */
    static void setUserPin(NativePKCS11Slot token, String soPin, String userPin) throws PKCS11Exception {
        NativePKCS11Session so = token.openSession(
                PKCS11Constants.CKF_SERIAL_SESSION | PKCS11Constants.CKF_RW_SESSION, null, null);
        try {
            so.login(true, soPin);
            so.initPIN(userPin);
            so.logout();
        } finally {
            so.close();
        }
    }

    /** Every object that a search with this template finds (null arrays: all objects). */
    static List<NativePKCS11Object> find(NativePKCS11Session session, int[] types, Object[] values)
            throws PKCS11Exception {
        List<NativePKCS11Object> found = new ArrayList<>();
        session.findObjectsInit(types, values);
        try {
            for (NativePKCS11Object o = session.findObject(); o != null; o = session.findObject()) found.add(o);
        } finally {
            session.findObjectsFinal();
        }
        return found;
    }

    /** The objects of one class. */
    static List<NativePKCS11Object> ofClass(NativePKCS11Session session, int objectClass) throws PKCS11Exception {
        return find(session, new int[] {PKCS11Constants.CKA_CLASS}, new Object[] {objectClass});
    }

    /** Bound straight from its file, without the adapter, the module is refused for the version its list says. */
    static void assertRefusedDirectly(String version) {
        assertMessage("wrong Cryptoki version (" + version + ")", () -> new NativePKCS11(property("module")));
    }

    static String hex(byte[] bytes) {
        return HexFormat.of().formatHex(bytes);
    }

    /** A CK_ULONG value as the module stores it: 8 little-endian bytes on this platform. */
    static byte[] ulong(long value) {
        byte[] bytes = new byte[8];
        for (int i = 0; i < 8; i++) bytes[i] = (byte) (value >>> (8 * i));
        return bytes;
    }
}
