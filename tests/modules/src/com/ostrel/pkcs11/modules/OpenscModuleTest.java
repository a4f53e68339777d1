package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.time.Duration;
import java.util.Arrays;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.function.ThrowingSupplier;

/**
 * OpenSC's module with no reader: the test runner points its PC/SC client at
 * a socket where no daemon listens, so no reader can be attached whatever the
 * machine has. Every call runs on a thread of its own with a time limit: a
 * module waiting for hardware must not hold the suite.
 */
class OpenscModuleTest {
    static final Duration LIMIT = Duration.ofSeconds(10);

    private static NativePKCS11 module;

    /** The call's result, failing when it does not return within the limit. */
    static <T> T bounded(ThrowingSupplier<T> call) {
        return assertTimeoutPreemptively(LIMIT, call);
    }

    /** The call raises this return value within the limit. */
    static void boundedCode(String name, int code, Executable call) {
        assertTimeoutPreemptively(LIMIT, () -> assertCode(code, call), name);
    }

    /** A call and the code OpenSC answers it with. */
    static final class Case {
        final String name;
        final int code;
        final Executable call;

        Case(String name, int code, Executable call) {
            this.name = name;
            this.code = code;
            this.call = call;
        }
    }

    @BeforeAll
    static void bind() {
        module = bounded(Modules::module);
    }

    @Test
    void boundWithoutTheAdapterTheModuleIsRefusedForItsVersion() {
        assertTimeoutPreemptively(LIMIT, () -> Modules.assertRefusedDirectly("2.20"));
    }

    @Test
    void theModuleBindsAndDescribesItself() {
        PKCS11Info info = bounded(module::getInfo);
        // The adapter takes OpenSC's "PKCS 11" 3.0 interface (C_GetInterface), whose C_GetInfo
        // says 3.0; its C_GetFunctionList list says 2.20.
        assertEquals(0x0300, info.getCryptokiVersion());
        assertEquals("OpenSC Project", info.getManufacturerID());
        assertEquals("OpenSC smartcard framework", info.getLibraryDescription());
        assertEquals(0, info.getFlags());
        assertEquals(0, info.getLibraryVersion() >> 8, "OpenSC 0.x");
    }

    @Test
    void withoutAReaderThereIsNoSlotAndNoEvent() {
        assertEquals(0, bounded(() -> module.getSlotList(false)).length);
        assertEquals(0, bounded(() -> module.getSlotList(true)).length);
        assertNull(bounded(() -> module.waitForSlotEvent(false)), "no event pending");
        // A blocking wait has no reader service to wait on: it fails at once.
        boundedCode("blocking waitForSlotEvent", CKR_GENERAL_ERROR, () -> module.waitForSlotEvent(true));
    }

    @Test
    void everyCallOnASlotThatIsNotThereGivesSlotIdInvalid() {
        NativePKCS11Slot slot = new NativePKCS11Slot(module, 0);
        Case[] cases = {
            new Case("getInfo", CKR_SLOT_ID_INVALID, slot::getInfo),
            new Case("getTokenInfo", CKR_SLOT_ID_INVALID, slot::getTokenInfo),
            new Case("getMechanismList", CKR_SLOT_ID_INVALID, slot::getMechanismList),
            new Case("getMechanismInfo", CKR_SLOT_ID_INVALID, () -> slot.getMechanismInfo(CKM_SHA_1)),
            new Case("initToken", CKR_SLOT_ID_INVALID, () -> slot.initToken("12345678", "label")),
            new Case("openSession", CKR_SLOT_ID_INVALID, () -> slot.openSession(CKF_SERIAL_SESSION, null, null)),
            new Case("openSession R/W", CKR_SLOT_ID_INVALID,
                    () -> slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null)),
            new Case("closeAllSessions", CKR_SLOT_ID_INVALID, slot::closeAllSessions),
        };
        assertAll(Arrays.stream(cases).map(c -> () -> boundedCode(c.name, c.code, c.call)));
    }

    @Test
    void everyCallOnASessionThatIsNotThereGivesAClearCode() {
        NativePKCS11Session session = new NativePKCS11Session(new NativePKCS11Slot(module, 0), 1);
        NativePKCS11Object object = new NativePKCS11Object(session, 1);
        byte[] buffer = new byte[16];
        int bad = CKR_SESSION_HANDLE_INVALID;
        Case[] cases = {
            // The session handle is checked first ...
            new Case("getInfo", bad, session::getInfo),
            new Case("login", bad, () -> session.login(false, "12345678")),
            new Case("logout", bad, session::logout),
            new Case("initPIN", bad, () -> session.initPIN("12345678")),
            new Case("setPIN", bad, () -> session.setPIN("12345678", "87654321")),
            new Case("findObjectsInit", bad, () -> session.findObjectsInit(null, null)),
            new Case("findObject", bad, session::findObject),
            new Case("findObjectsFinal", bad, session::findObjectsFinal),
            new Case("createObject", bad, () -> session.createObject(new int[] {CKA_CLASS}, new Object[] {CKO_DATA})),
            new Case("generateRandom", bad, () -> session.generateRandom(buffer, 0, 8)),
            new Case("digestInit", bad, () -> session.digestInit(CKM_SHA_1, null)),
            new Case("encryptInit", bad, () -> session.encryptInit(CKM_DES3_CBC, new byte[8], object)),
            new Case("signInit", bad, () -> session.signInit(CKM_SHA1_RSA_PKCS, null, object)),
            new Case("encrypt", bad, () -> session.encrypt(buffer, 0, 8, buffer, 8)),
            new Case("verify", bad, () -> session.verify(buffer, 0, 8, buffer, 8, 8)),
            new Case("getIntAttributeValue", bad, () -> object.getIntAttributeValue(CKA_CLASS)),
            new Case("getByteArrayAttributeValue", bad, () -> object.getByteArrayAttributeValue(CKA_VALUE)),
            new Case("setAttributeValue", bad, () -> object.setAttributeValue(CKA_LABEL, "x")),
            new Case("destroy", bad, object::destroy),
            new Case("close", bad, session::close),
            // ... except where OpenSC has no such function at all.
            new Case("seedRandom", CKR_FUNCTION_NOT_SUPPORTED, () -> session.seedRandom(buffer, 0, 8)),
            new Case("getOperationState", CKR_FUNCTION_NOT_SUPPORTED, session::getOperationState),
            new Case("setOperationState", CKR_FUNCTION_NOT_SUPPORTED, () -> session.setOperationState(buffer, null, null)),
            new Case("generateKey", CKR_FUNCTION_NOT_SUPPORTED, () -> session.generateKey(CKM_DES3_KEY_GEN, null, null, null)),
            new Case("copy", CKR_FUNCTION_NOT_SUPPORTED, () -> object.copy(null, null)),
            new Case("size", CKR_FUNCTION_NOT_SUPPORTED, object::size),
            new Case("cancelFunction", CKR_FUNCTION_NOT_PARALLEL, session::cancelFunction),
        };
        assertAll(Arrays.stream(cases).map(c -> () -> boundedCode(c.name, c.code, c.call)));
        // CKR_FUNCTION_NOT_PARALLEL is getFunctionStatus's answer, not a failure.
        assertFalse(bounded(session::getFunctionStatus));
    }
}
