package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;

/**
 * The SoftHSM2 module, bound once per run through the 2.01 adapter, and the
 * throwaway token the tests share: initialised on the spare slot the first
 * time a test asks for it. The token store lives in a temporary folder that
 * the test runner makes for each run.
 */
final class SoftToken {
    static final String SO_PIN = "so-pin-0000";
    static final String USER_PIN = "user-pin-1111";
    static final String LABEL = "ostrel e2e";

    static final int RW_SESSION = CKF_SERIAL_SESSION | CKF_RW_SESSION;

    private static NativePKCS11 module;
    private static NativePKCS11Slot slot;

    private SoftToken() {}

    /** Path of the adapter module and of the real module, as the test runner passes them. */
    static String adapterPath() { return property("com.ostrel.e2e.adapter"); }
    static String softhsmPath() { return property("com.ostrel.e2e.softhsm"); }

    private static String property(String name) {
        String value = System.getProperty(name);
        if (value == null || value.isEmpty()) throw new IllegalStateException("system property " + name + " is not set");
        return value;
    }

    /** The module, bound through the adapter. */
    static synchronized NativePKCS11 module() throws PKCS11Exception {
        if (module == null) module = new NativePKCS11(adapterPath());
        return module;
    }

    /** The shared token, initialised with its SO and user PINs on first use. */
    static synchronized NativePKCS11Slot slot() throws PKCS11Exception {
        if (slot == null) slot = initialiseSpareSlot(LABEL);
        return slot;
    }

    /**
     * Initialises the token in the spare slot with SO_PIN and label, sets its
     * user PIN to USER_PIN, and returns its slot. Slot IDs change when a token
     * is initialised, so the token is found again by its label.
     */
    static NativePKCS11Slot initialiseSpareSlot(String label) throws PKCS11Exception {
        spareSlot().initToken(SO_PIN, label);
        NativePKCS11Slot token = slotLabelled(label);
        if (token == null) throw new IllegalStateException("no token labelled \"" + label + "\" after initToken");
        NativePKCS11Session so = token.openSession(RW_SESSION, null, null);
        try {
            so.login(true, SO_PIN);
            so.initPIN(USER_PIN);
            so.logout();
        } finally {
            so.close();
        }
        return token;
    }

    /** The slot whose token is not initialised yet (SoftHSM2 always keeps one). */
    static NativePKCS11Slot spareSlot() throws PKCS11Exception {
        for (PKCS11Slot s : module().getSlotList(false)) {
            NativePKCS11Slot candidate = (NativePKCS11Slot) s;
            if ((candidate.getTokenInfo().getFlags() & TOKEN_CKF_TOKEN_INITIALIZED) == 0) return candidate;
        }
        throw new IllegalStateException("the module has no uninitialised slot");
    }

    /** The slot of the token with this label, or null. */
    static NativePKCS11Slot slotLabelled(String label) throws PKCS11Exception {
        for (PKCS11Slot s : module().getSlotList(true)) {
            NativePKCS11Slot candidate = (NativePKCS11Slot) s;
            if (label.equals(candidate.getTokenInfo().getLabel())) return candidate;
        }
        return null;
    }

    /** A new R/W session on the shared token, the user logged in. */
    static NativePKCS11Session userSession() throws PKCS11Exception {
        return loggedIn(slot().openSession(RW_SESSION, null, null));
    }

    /** Logs the user in; login holds for all sessions of the token, so an earlier login is fine too. */
    static NativePKCS11Session loggedIn(NativePKCS11Session session) throws PKCS11Exception {
        try {
            session.login(false, USER_PIN);
        } catch (PKCS11Exception e) {
            if (e.getErrorCode() != CKR_USER_ALREADY_LOGGED_IN) throw e;
        }
        return session;
    }
}
