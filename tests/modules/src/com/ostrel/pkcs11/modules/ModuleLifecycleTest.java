package com.ostrel.pkcs11.modules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;

/**
 * A binding closed while other threads call through it, on SoftHSM2 and on NSS's software token
 * bound by path: close waits for the calls in flight, and every later call is refused, whatever
 * the class it is made on. And one module file bound by several names is one module.
 */
class ModuleLifecycleTest {
    private static final String LABEL = "closed under load";
    private static final int THREADS = 8;
    private static final int ROUNDS = 6;

    private static String softhsm() { return Modules.property("softhsm"); }

    /** The answers a call racing with close may get: refused by the closed binding. */
    private static boolean refusedAsClosed(PKCS11Exception e) {
        return "functionList is null".equals(e.getMessage())
                || e.hasErrorCode() && e.getErrorCode() == PKCS11Constants.CKR_CRYPTOKI_NOT_INITIALIZED;
    }

    /** A module to close under load: its path, initialisation string and the slot to work on. */
    private record Loaded(String name, String path, String init, Finder slot) {}

    private interface Finder {
        NativePKCS11Slot in(NativePKCS11 module) throws PKCS11Exception;
    }

    /** NSS's slot that needs no login. */
    private static NativePKCS11Slot nssCrypto(NativePKCS11 module) throws PKCS11Exception {
        for (var s : module.getSlotList(true)) {
            NativePKCS11Slot slot = (NativePKCS11Slot) s;
            if ("NSS Generic Crypto Services".equals(slot.getTokenInfo().getLabel())) return slot;
        }
        throw new AssertionError("NSS has no slot \"NSS Generic Crypto Services\"");
    }

    private static NativePKCS11Slot token(NativePKCS11 module) throws PKCS11Exception {
        for (var s : module.getSlotList(true)) {
            NativePKCS11Slot slot = (NativePKCS11Slot) s;
            if (LABEL.equals(slot.getTokenInfo().getLabel())) return slot;
        }
        NativePKCS11Slot spare = (NativePKCS11Slot) module.getSlotList(true)[module.getSlotList(true).length - 1];
        spare.initToken("so-pin-0000", LABEL);
        return token(module);
    }

    /** One thread's work until the binding refuses it: AES encryption, SHA-256, token information, random bytes. */
    private static void work(NativePKCS11Slot slot, NativePKCS11Session session, NativePKCS11Object key,
                             AtomicLong calls) throws PKCS11Exception {
        byte[] block = new byte[16];
        byte[] out = new byte[32];
        while (true) {
            session.encryptInit(PKCS11Constants.CKM_AES_ECB, null, key);
            assertEquals(16, session.encrypt(block, 0, 16, out, 0));
            session.digestInit(PKCS11Constants.CKM_SHA256, null);
            assertEquals(32, session.digest(block, 0, 16, out, 0));
            slot.getTokenInfo();
            session.generateRandom(out, 0, 32);
            key.getIntAttributeValue(PKCS11Constants.CKA_VALUE_LEN);
            calls.addAndGet(7);
        }
    }

    @Test
    void closeWaitsForTheCallsInFlightAndRefusesEveryLaterOne() throws Exception {
        List<Loaded> modules = List.of(
                new Loaded("SoftHSM2", softhsm(), null, ModuleLifecycleTest::token),
                new Loaded("NSS", Modules.property("module"), "configdir='sql:" + Modules.property("nssdb") + "'",
                        ModuleLifecycleTest::nssCrypto));
        for (Loaded loaded : modules) {
            for (int round = 0; round < ROUNDS; round++) closeUnderLoad(loaded, round);
        }
    }

    private static void closeUnderLoad(Loaded loaded, int round) throws Exception {
        NativePKCS11 module = NativePKCS11.bind(loaded.path(), loaded.init());
        NativePKCS11Slot slot = loaded.slot().in(module);
        List<NativePKCS11Session> sessions = new ArrayList<>();
        List<NativePKCS11Object> keys = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            NativePKCS11Session session = slot.openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null);
            sessions.add(session);
            keys.add(session.generateKey(PKCS11Constants.CKM_AES_KEY_GEN, null,
                    new int[] {PKCS11Constants.CKA_VALUE_LEN, PKCS11Constants.CKA_ENCRYPT, PKCS11Constants.CKA_PRIVATE},
                    new Object[] {16, true, false}));
        }
        AtomicLong calls = new AtomicLong();
        ConcurrentLinkedQueue<Throwable> wrong = new ConcurrentLinkedQueue<>();
        CountDownLatch started = new CountDownLatch(THREADS);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            NativePKCS11Session session = sessions.get(t);
            NativePKCS11Object key = keys.get(t);
            Thread thread = new Thread(() -> {
                started.countDown();
                try {
                    work(slot, session, key, calls);
                } catch (PKCS11Exception e) {
                    if (!refusedAsClosed(e)) wrong.add(e);
                } catch (Throwable e) {
                    wrong.add(e);
                }
            }, "caller-" + t);
            threads.add(thread);
            thread.start();
        }
        started.await();
        while (calls.get() < 20_000) Thread.onSpinWait();
        module.close();
        for (Thread thread : threads) thread.join(60_000);
        for (Thread thread : threads) {
            assertTrue(!thread.isAlive(), loaded.name() + ": " + thread.getName() + " still runs after close");
        }
        assertTrue(wrong.isEmpty(), () -> loaded.name() + ", round " + round + ": calls failed otherwise than as closed: "
                + wrong);
        assertEquals(0, module.getFunctionList());

        // Every kind of call after close is refused by the binding, never reaches the module.
        NativePKCS11Session session = sessions.get(0);
        NativePKCS11Object key = keys.get(0);
        List<Runnable> later = List.of(
                () -> call(module::getInfo),
                () -> call(() -> module.getSlotList(true)),
                () -> call(slot::getTokenInfo),
                () -> call(() -> slot.openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null)),
                () -> call(() -> { session.generateRandom(new byte[8], 0, 8); return null; }),
                () -> call(() -> { session.close(); return null; }),
                () -> call(() -> key.getIntAttributeValue(PKCS11Constants.CKA_VALUE_LEN)),
                () -> call(() -> { key.destroy(); return null; }));
        later.forEach(Runnable::run);
        module.close();  // closed already: nothing more
    }

    /** A way to name the module file that the first binding named by its path. */
    private record Naming(String what, Path path) {}

    @Test
    void oneModuleByAnyNameIsBoundOnceAndFinalisedWithItsLastBinding() throws Exception {
        Path folder = Files.createTempDirectory("ostrel-module-names");
        try {
            Path target = Paths.get(softhsm()).toRealPath();
            List<Naming> names = List.of(
                    new Naming("its path", Paths.get(softhsm())),
                    new Naming("its real path", target),
                    new Naming("a symbolic link to it", Files.createSymbolicLink(folder.resolve("link.so"), target)),
                    new Naming("a path through a linked folder",
                            Files.createSymbolicLink(folder.resolve("lib"), target.getParent()).resolve(target.getFileName())),
                    new Naming("a hard link to it", hardLinkOrNull(folder.resolve("hard.so"), target)));
            for (Naming second : names) {
                if (second.path() == null) continue;  // no hard link across file systems: that row has no input
                NativePKCS11 first = NativePKCS11.bind(softhsm());
                NativePKCS11Slot slot = token(first);
                NativePKCS11Session kept = slot.openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null);
                NativePKCS11 other = NativePKCS11.bind(second.path().toString());
                assertEquals(first.getFunctionList(), other.getFunctionList(), second.what() + ": one module, one binding");
                // The first closed: the other binding and the sessions of the module go on.
                first.close();
                assertEquals("functionList is null", assertThrows(PKCS11Exception.class, slot::getTokenInfo).getMessage());
                NativePKCS11Slot same = token(other);
                same.getTokenInfo();
                try (NativePKCS11Session session = same.openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null)) {
                    session.generateRandom(new byte[8], 0, 8);
                    assertTrue(session.getSessionID() > kept.getSessionID(), second.what() + ": not initialised anew");
                }
                // The last closed: the module is finalised, and binds anew.
                other.close();
                // SoftHSM2 numbers sessions and objects from 1 on from each C_Initialize.
                try (NativePKCS11 again = NativePKCS11.bind(second.path().toString());
                        NativePKCS11Session fresh = token(again).openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null)) {
                    assertEquals(1, fresh.getSessionID(), second.what() + ": the module was initialised anew");
                }
            }
        } finally {
            try (var walk = Files.walk(folder)) {
                walk.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }

    private static Path hardLinkOrNull(Path link, Path target) {
        try {
            return Files.createLink(link, target);
        } catch (IOException e) {
            System.out.println("skipped: no hard link to " + target + " in " + link.getParent() + " (" + e + ")");
            return null;
        }
    }

    private interface Call {
        Object run() throws PKCS11Exception;
    }

    private static void call(Call call) {
        try {
            call.run();
            throw new AssertionError("a call on a closed binding went through");
        } catch (PKCS11Exception e) {
            assertEquals("functionList is null", e.getMessage());
        }
    }
}
