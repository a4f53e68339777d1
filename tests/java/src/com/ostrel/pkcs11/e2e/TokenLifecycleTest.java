package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static com.ostrel.pkcs11.testing.Raised.assertMessage;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;

import com.ostrel.pkcs11.PKCS11SessionInfo;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Token initialisation, sessions, login and PINs, on a token of its own (so
 * that failed logins and PIN changes touch no other test). Each test starts
 * with no session open and nobody logged in.
 */
class TokenLifecycleTest {
    private static final int RO_SESSION = CKF_SERIAL_SESSION;
    private static final int RW = SoftToken.RW_SESSION;
    private static final int FLAGS_READY = TOKEN_CKF_RNG | TOKEN_CKF_LOGIN_REQUIRED | TOKEN_CKF_USER_PIN_INITIALIZED
            | TOKEN_CKF_RESTORE_KEY_NOT_NEEDED | TOKEN_CKF_TOKEN_INITIALIZED;
    private static final int USER_PIN_COUNT_LOW = 0x10000;
    // Session states
    private static final int RO_PUBLIC = 0, RW_PUBLIC = 2, RW_USER = 3, RW_SO = 4;

    private static NativePKCS11Slot slot;

    @BeforeAll
    static void initialiseOwnToken() throws Exception {
        slot = SoftToken.initialiseSpareSlot("ostrel lifecycle");
    }

    @AfterEach
    void closeEverything() throws Exception {
        slot.closeAllSessions();  // the last session closed logs out
    }

    @Test
    void reinitialisingWipesTheTokenAndItsUserPin() throws Exception {
        int slotID = slot.getSlotID();
        NativePKCS11Session user = SoftToken.loggedIn(slot.openSession(RW, null, null));
        user.createObject(new int[] {CKA_CLASS, CKA_TOKEN, CKA_LABEL}, new Object[] {CKO_DATA, true, "kept?"});
        assertCode(CKR_SESSION_EXISTS, () -> slot.initToken(SoftToken.SO_PIN, "ostrel lifecycle"));

        slot.closeAllSessions();
        assertCode(CKR_PIN_INCORRECT, () -> slot.initToken("wrong-so-pin", "ostrel lifecycle"));
        assertMessage("buffer too small for string!", () -> slot.initToken(SoftToken.SO_PIN, "x".repeat(33)));
        slot.initToken(SoftToken.SO_PIN, "ostrel lifecycle");
        assertEquals(FLAGS_READY & ~TOKEN_CKF_USER_PIN_INITIALIZED, slot.getTokenInfo().getFlags());
        assertEquals(slotID, slot.getSlotID());

        NativePKCS11Session session = slot.openSession(RW, null, null);
        assertCode(CKR_USER_PIN_NOT_INITIALIZED, () -> session.login(false, SoftToken.USER_PIN));
        session.login(true, SoftToken.SO_PIN);
        assertCode(CKR_PIN_LEN_RANGE, () -> session.initPIN("123"));
        session.initPIN(SoftToken.USER_PIN);
        session.logout();
        assertEquals(FLAGS_READY, slot.getTokenInfo().getFlags());

        session.login(false, SoftToken.USER_PIN);
        session.findObjectsInit(new int[] {CKA_LABEL}, new Object[] {"kept?"});
        assertNull(session.findObject(), "the data object went with the old token");
        session.findObjectsFinal();
    }

    @Test
    void sessionsReportTheirStateAndEndWhenClosed() throws Exception {
        NativePKCS11Session ro = slot.openSession(RO_SESSION, null, null);
        NativePKCS11Session rw = slot.openSession(RW, null, null);
        assertSame(slot, rw.getSlot());
        assertState(RO_PUBLIC, CKF_SERIAL_SESSION, ro.getInfo());
        assertState(RW_PUBLIC, RW, rw.getInfo());

        ro.close();
        assertCode(CKR_SESSION_HANDLE_INVALID, ro::getInfo);
        assertCode(CKR_SESSION_HANDLE_INVALID, ro::close);
        slot.closeAllSessions();
        assertCode(CKR_SESSION_HANDLE_INVALID, rw::getInfo);

        assertCode(CKR_SESSION_PARALLEL_NOT_SUPPORTED, () -> slot.openSession(CKF_RW_SESSION, null, null));
        assertMessage("Sorry, callbacks not supported!", () -> slot.openSession(RW, new Object(), null));
    }

    private static void assertState(int state, int flags, PKCS11SessionInfo info) {
        assertEquals(state, info.getState(), "state");
        assertEquals(flags, info.getFlags(), "flags");
        assertEquals(0, info.getDeviceError(), "device error");
    }

    @Test
    void loginHoldsForAllSessionsOfTheToken() throws Exception {
        NativePKCS11Session first = slot.openSession(RW, null, null);
        NativePKCS11Session second = slot.openSession(RW, null, null);

        assertCode(CKR_PIN_INCORRECT, () -> first.login(false, "wrong-user-pin"));
        assertEquals(FLAGS_READY | USER_PIN_COUNT_LOW, slot.getTokenInfo().getFlags());
        assertCode(CKR_PIN_INCORRECT, () -> first.login(false, ""));
        first.login(false, SoftToken.USER_PIN);
        assertEquals(FLAGS_READY, slot.getTokenInfo().getFlags(), "a good login clears the low count");

        assertEquals(RW_USER, second.getInfo().getState());
        assertCode(CKR_USER_ALREADY_LOGGED_IN, () -> second.login(false, SoftToken.USER_PIN));
        assertCode(CKR_USER_ANOTHER_ALREADY_LOGGED_IN, () -> second.login(true, SoftToken.SO_PIN));

        second.logout();
        assertEquals(RW_PUBLIC, first.getInfo().getState());
        second.logout();  // SoftHSM answers CKR_OK when nobody is logged in

        NativePKCS11Session readOnly = slot.openSession(RO_SESSION, null, null);
        assertCode(CKR_SESSION_READ_ONLY_EXISTS, () -> first.login(true, SoftToken.SO_PIN));
        readOnly.close();
        first.login(true, SoftToken.SO_PIN);
        assertEquals(RW_SO, second.getInfo().getState());
        assertCode(CKR_SESSION_READ_WRITE_SO_EXISTS, () -> slot.openSession(RO_SESSION, null, null));
        assertCode(CKR_USER_ANOTHER_ALREADY_LOGGED_IN, () -> second.login(false, SoftToken.USER_PIN));
    }

    @Test
    void setPinChangesTheUserPinAfterCheckingTheOldOne() throws Exception {
        String newPin = "changed-pin-2222";
        NativePKCS11Session session = SoftToken.loggedIn(slot.openSession(RW, null, null));
        assertCode(CKR_PIN_INCORRECT, () -> session.setPIN("wrong-user-pin", newPin));
        assertCode(CKR_PIN_LEN_RANGE, () -> session.setPIN(SoftToken.USER_PIN, "123"));
        assertMessage("buffer too small for string!", () -> session.setPIN("p".repeat(51), newPin));
        session.setPIN(SoftToken.USER_PIN, newPin);
        session.logout();

        assertCode(CKR_PIN_INCORRECT, () -> session.login(false, SoftToken.USER_PIN));
        session.login(false, newPin);
        session.setPIN(newPin, SoftToken.USER_PIN);
        session.logout();
        session.login(false, SoftToken.USER_PIN);
        assertNotNull(session.getInfo());
    }
}
