package com.ostrel.pkcs11.modules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.HexFormat;
import org.junit.jupiter.api.Test;

/**
 * SoftHSM2 and NSS's software token bound by path in one JVM at once, without
 * any environment variable naming a module, each through an adapter instance
 * of its own; and every binding failure, asserted by its message.
 */
class BindSeveralTest {
    private static final byte[] ABC = {'a', 'b', 'c'};
    private static final String ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

    private static String softhsm() { return Modules.property("softhsm"); }

    private static String nss() { return Modules.property("module"); }

    private static String nssInit() { return "configdir='sql:" + Modules.property("nssdb") + "'"; }

    /** SHA-256 of "abc" in a new session on the slot, and 16 random bytes. */
    private static void use(NativePKCS11Slot slot) throws PKCS11Exception {
        NativePKCS11Session session = slot.openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null);
        try {
            session.digestInit(PKCS11Constants.CKM_SHA256, null);
            byte[] out = new byte[32];
            assertEquals(32, session.digest(ABC, 0, ABC.length, out, 0));
            assertEquals(ABC_SHA256, HexFormat.of().formatHex(out));
            byte[] random = new byte[16];
            session.generateRandom(random, 0, random.length);
        } finally {
            session.close();
        }
    }

    private static NativePKCS11Slot slot(NativePKCS11 module, String label) throws PKCS11Exception {
        for (var slot : module.getSlotList(true)) {
            NativePKCS11Slot s = (NativePKCS11Slot) slot;
            if (label == null || label.equals(s.getTokenInfo().getLabel())) return s;
        }
        return null;
    }

    @Test
    void softHsm2AndNssAreBoundAtOnceUsedClosedAndBoundAgain() throws PKCS11Exception {
        assertNull(System.getenv("PKCS11_ADAPTER_MODULE"));
        assertNull(System.getenv("PKCS11_ADAPTER_INIT_ARGS"));
        for (int round = 0; round < 2; round++) {
            NativePKCS11 softhsm = NativePKCS11.bind(softhsm());
            NativePKCS11 nss = NativePKCS11.bind(nss(), nssInit());
            try {
                assertEquals("SoftHSM", softhsm.getInfo().getManufacturerID());
                assertEquals("Mozilla Foundation", nss.getInfo().getManufacturerID());
                if (round == 0) {
                    NativePKCS11Slot empty = (NativePKCS11Slot) softhsm.getSlotList(true)[0];
                    empty.initToken("so-pin-0000", "bound by path");
                }
                NativePKCS11Slot token = slot(softhsm, "bound by path");
                assertNotNull(token, "the SoftHSM2 token, found again in round " + round);
                use(token);
                use(slot(nss, "NSS Generic Crypto Services"));
                // The two bindings keep their own modules: a session of one is not the other's.
                assertSame(softhsm, token.getPKCS11());
            } finally {
                softhsm.close();
                nss.close();
            }
            assertEquals(0, softhsm.getFunctionList());
            PKCS11Exception closed = assertThrows(PKCS11Exception.class, () -> softhsm.getSlotList(false));
            assertEquals("functionList is null", closed.getMessage());
            softhsm.close();  // a second close does nothing
        }
    }

    @Test
    void aSlotOrSessionOfAClosedBindingRaisesAndNeverReachesTheNextBinding() throws PKCS11Exception {
        NativePKCS11 first = NativePKCS11.bind(nss(), nssInit());
        NativePKCS11Slot slot = slot(first, "NSS Generic Crypto Services");
        NativePKCS11Session session = slot.openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null);
        first.close();
        try (NativePKCS11 second = NativePKCS11.bind(nss(), nssInit())) {
            use(slot(second, "NSS Generic Crypto Services"));
            assertEquals("functionList is null", assertThrows(PKCS11Exception.class, slot::getTokenInfo).getMessage());
            assertEquals("functionList is null",
                    assertThrows(PKCS11Exception.class, () -> session.generateRandom(new byte[4], 0, 4)).getMessage());
        }
    }

    /** A failed binding whose message starts with the path and the reason expected. */
    private static PKCS11Exception refused(String path, String init, String expected) {
        PKCS11Exception e = assertThrows(PKCS11Exception.class, () -> NativePKCS11.bind(path, init));
        String start = "cannot bind " + path + ": " + expected;
        assertTrue(e.getMessage().startsWith(start), () -> "expected \"" + start + "...\", got: " + e.getMessage());
        return e;
    }

    @Test
    void eachBindingFailureSaysThePathAndWhy() throws PKCS11Exception, IOException {
        Path work = Files.createTempDirectory("ostrel-bind-failures");
        try {
            Path text = Files.write(work.resolve("text.so"), "not a library\n".getBytes());
            // A copy of a real library marked as built for another machine (aarch64).
            byte[] elf = Files.readAllBytes(Paths.get(softhsm()));
            elf[18] = (byte) 183;
            elf[19] = 0;
            Path foreign = Files.write(work.resolve("foreign.so"), elf);
            // A shared library that is no Cryptoki module: the JVM's own.
            Path noModule = Paths.get(System.getProperty("java.home"), "lib", "libjava.so");

            PKCS11Exception e = refused(work.resolve("none.so").toString(), null, "no such file");
            assertEquals("LoadLibrary() failed", e.getCause().getMessage(), "the bridge's own text, as the cause");
            refused(text.toString(), null, "not a shared library: the file has no ELF header");
            refused(foreign.toString(), null, "built for aarch64, and this JVM runs on amd64");
            e = refused(noModule.toString(), null, "not a Cryptoki module");
            assertEquals("GetProcAddress() failed", e.getCause().getMessage());
            assertFalse(e.hasErrorCode());

            // Through the adapter (an initialisation string is passed only there): the adapter's
            // own findings reach the message.
            refused(work.resolve("none.so").toString(), "flags=", "no such file (the dynamic loader: ");
            refused(noModule.toString(), "flags=", "not a Cryptoki module");

            // The module itself refuses C_Initialize: its code is the exception's own.
            e = refused(nss(), null, "the module refused C_Initialize with CKR_ARGUMENTS_BAD (0x7): it probably"
                    + " needs an initialisation string");
            assertTrue(e.hasErrorCode());
            assertEquals(PKCS11Constants.CKR_ARGUMENTS_BAD, e.getErrorCode());
            assertEquals(PKCS11Constants.CKR_ARGUMENTS_BAD, ((PKCS11Exception) e.getCause()).getErrorCode());
            e = refused(nss(), "configdir='sql:" + work.resolve("no-such-folder") + "'",
                    "the module refused C_Initialize with CKR_VENDOR_DEFINED+0x4E534351 (0xCE534351)");
            assertEquals(0xCE534351, e.getErrorCode());

            // Bound already: by another initialisation string, refused; by the same, shared.
            try (NativePKCS11 bound = NativePKCS11.bind(softhsm())) {
                assertNotNull(bound.getInfo());
                e = refused(softhsm(), "flags=", "the module is bound already in this process without an"
                        + " initialisation string, and a module is initialised once per process");
                assertFalse(e.hasErrorCode());
            }

            // A path longer than the bridge takes: bound through the adapter, which reads it from its settings.
            Path deep = work;
            while (deep.toString().length() < 240) deep = Files.createDirectory(deep.resolve("a-folder-on-a-long-way"));
            Path far = Files.copy(Paths.get(softhsm()), deep.resolve("libsofthsm2.so"));
            try (NativePKCS11 bound = NativePKCS11.bind(far.toString())) {
                assertEquals("SoftHSM", bound.getInfo().getManufacturerID());
            }

            PKCS11Exception none = assertThrows(PKCS11Exception.class, () -> NativePKCS11.bind(null));
            assertEquals("cannot bind a module: no path given", none.getMessage());
        } finally {
            try (var walk = Files.walk(work)) {
                walk.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }
}
