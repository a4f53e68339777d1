package com.ostrel.pkcs11.stress;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;

/**
 * Host objects of many classes at every level of the handle chain, some of
 * which declare their own handle and link fields (hiding the inherited
 * ones), mixed with plain host objects. Every call must read the fields of
 * the object's own run-time class: a shadowing object whose own fields are
 * right and inherited ones wrong must work, one whose own fields are wrong
 * and inherited ones right must fail with the code of a bad handle.
 *
 * Mode "single": one thread alternates plain and shadowing objects. Mode
 * "threads N": N threads released at once run every case in an order of
 * their own, while nothing but the plain classes has been used yet. There
 * are more classes per level than lookups are remembered per call site.
 *
 * Arguments: the module to bind (the adapter in front of SoftHSM2), the mode
 * and, for "threads", the number of threads.
 */
public final class RememberedLookups {
    static final int BAD_ID = 0x7EEE0001;
    static final String LABEL = "remembered";

    // Module level: a module's own functionList.
    static class ShadowModule extends NativePKCS11 {
        protected final long functionList;

        ShadowModule(long own, long inherited) {
            super(inherited);
            this.functionList = own;
        }
    }

    static class ShadowModule2 extends ShadowModule {
        ShadowModule2(long own, long inherited) { super(own, inherited); }
    }

    static class ShadowModule3 extends ShadowModule2 {
        ShadowModule3(long own, long inherited) { super(own, inherited); }
    }

    static class ShadowModule4 extends ShadowModule3 {
        ShadowModule4(long own, long inherited) { super(own, inherited); }
    }

    static class PlainModule extends NativePKCS11 {
        PlainModule(long functionList) { super(functionList); }
    }

    // Slot level: a slot's own pkcs11 and slotID.
    static class ShadowSlot extends NativePKCS11Slot {
        protected final NativePKCS11 pkcs11;
        protected final int slotID;

        ShadowSlot(NativePKCS11 module, int id, NativePKCS11 inheritedModule, int inheritedId) {
            super(inheritedModule, inheritedId);
            this.pkcs11 = module;
            this.slotID = id;
        }
    }

    static class ShadowSlot2 extends ShadowSlot {
        ShadowSlot2(NativePKCS11 m, int id, NativePKCS11 im, int iid) { super(m, id, im, iid); }
    }

    static class ShadowSlot3 extends ShadowSlot2 {
        ShadowSlot3(NativePKCS11 m, int id, NativePKCS11 im, int iid) { super(m, id, im, iid); }
    }

    static class ShadowSlot4 extends ShadowSlot3 {
        ShadowSlot4(NativePKCS11 m, int id, NativePKCS11 im, int iid) { super(m, id, im, iid); }
    }

    static class PlainSlot extends NativePKCS11Slot {
        PlainSlot(NativePKCS11 m, int id) { super(m, id); }
    }

    // Session level: a session's own slot and sessionID.
    static class ShadowSession extends NativePKCS11Session {
        protected final NativePKCS11Slot slot;
        protected final int sessionID;

        ShadowSession(NativePKCS11Slot s, int id, NativePKCS11Slot inheritedSlot, int inheritedId) {
            super(inheritedSlot, inheritedId);
            this.slot = s;
            this.sessionID = id;
        }
    }

    static class ShadowSession2 extends ShadowSession {
        ShadowSession2(NativePKCS11Slot s, int id, NativePKCS11Slot is, int iid) { super(s, id, is, iid); }
    }

    static class ShadowSession3 extends ShadowSession2 {
        ShadowSession3(NativePKCS11Slot s, int id, NativePKCS11Slot is, int iid) { super(s, id, is, iid); }
    }

    static class ShadowSession4 extends ShadowSession3 {
        ShadowSession4(NativePKCS11Slot s, int id, NativePKCS11Slot is, int iid) { super(s, id, is, iid); }
    }

    static class PlainSession extends NativePKCS11Session {
        PlainSession(NativePKCS11Slot s, int id) { super(s, id); }
    }

    // Object level: an object's own session and objectID.
    static class ShadowObject extends NativePKCS11Object {
        protected final NativePKCS11Session session;
        protected final int objectID;

        ShadowObject(NativePKCS11Session s, int id, NativePKCS11Session inheritedSession, int inheritedId) {
            super(inheritedSession, inheritedId);
            this.session = s;
            this.objectID = id;
        }
    }

    static class ShadowObject2 extends ShadowObject {
        ShadowObject2(NativePKCS11Session s, int id, NativePKCS11Session is, int iid) { super(s, id, is, iid); }
    }

    static class ShadowObject3 extends ShadowObject2 {
        ShadowObject3(NativePKCS11Session s, int id, NativePKCS11Session is, int iid) { super(s, id, is, iid); }
    }

    static class ShadowObject4 extends ShadowObject3 {
        ShadowObject4(NativePKCS11Session s, int id, NativePKCS11Session is, int iid) { super(s, id, is, iid); }
    }

    static class PlainObject extends NativePKCS11Object {
        PlainObject(NativePKCS11Session s, int id) { super(s, id); }
    }

    interface Call {
        boolean run() throws PKCS11Exception;
    }

    /** One call and what it must give: true, or an exception with this code (or message). */
    static final class Case {
        final String name;
        final Call call;
        final int code;         // 0: the call must succeed
        final String message;   // for a failure by message

        Case(String name, Call call, int code, String message) {
            this.name = name;
            this.call = call;
            this.code = code;
            this.message = message;
        }

        String check() {
            try {
                boolean ok = call.run();
                if (code != 0 || message != null) return name + ": succeeded, expected a failure";
                return ok ? null : name + ": wrong result";
            } catch (PKCS11Exception e) {
                if (message != null && message.equals(e.getMessage()) && !e.hasErrorCode()) return null;
                if (code != 0 && e.hasErrorCode() && e.getErrorCode() == code) return null;
                return name + ": " + e.getMessage();
            } catch (RuntimeException e) {
                return name + ": " + e;
            }
        }
    }

    private RememberedLookups() {}

    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: RememberedLookups <module> single | threads <n>");
            System.exit(2);
        }
        NativePKCS11 module = new NativePKCS11(args[0]);
        NativePKCS11Slot slot = ConcurrencyStress.initialiseToken(module);
        NativePKCS11Session session = slot.openSession(ConcurrencyStress.RW_SESSION, null, null);
        session.login(false, ConcurrencyStress.USER_PIN);
        NativePKCS11Object object = session.createObject(new int[] {CKA_CLASS, CKA_TOKEN, CKA_LABEL},
            new Object[] {CKO_DATA, false, LABEL});
        List<Case> cases = cases(module, slot, session, object);

        List<String> failures = new ArrayList<>();
        int calls;
        if (args[1].equals("single")) {
            // Plain and shadowing objects by turns, twice over.
            for (int round = 0; round < 2; round++) {
                for (Case c : cases) {
                    String f = c.check();
                    if (f != null) failures.add(f);
                }
            }
            calls = 2 * cases.size();
        } else {
            int threads = Integer.parseInt(args[2]);
            int rounds = 50;
            ConcurrentLinkedQueue<String> found = new ConcurrentLinkedQueue<>();
            CountDownLatch ready = new CountDownLatch(threads);
            CountDownLatch go = new CountDownLatch(1);
            List<Thread> running = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                List<Case> mine = new ArrayList<>(cases);
                Collections.shuffle(mine, new Random(1000 + t));
                Thread thread = new Thread(() -> {
                    ready.countDown();
                    try {
                        go.await();
                    } catch (InterruptedException e) {
                        return;
                    }
                    for (int r = 0; r < rounds; r++) {
                        for (Case c : mine) {
                            String f = c.check();
                            if (f != null) found.add(f);
                        }
                    }
                }, "lookups-" + t);
                running.add(thread);
                thread.start();
            }
            ready.await();
            go.countDown();
            for (Thread t : running) t.join();
            failures.addAll(found);
            calls = threads * rounds * cases.size();
        }
        object.destroy();
        session.logout();
        session.close();
        System.out.println("remembered lookups (" + String.join(" ", args).substring(args[0].length() + 1)
            + "): " + calls + " calls checked, " + failures.size() + " failures");
        for (String f : failures.subList(0, Math.min(20, failures.size()))) System.out.println("FAILED: " + f);
        if (!failures.isEmpty()) System.exit(1);
    }

    static List<Case> cases(NativePKCS11 module, NativePKCS11Slot slot, NativePKCS11Session session,
                            NativePKCS11Object object) {
        long list = module.getFunctionList();
        int slotID = slot.getSlotID();
        int sessionID = session.getSessionID();
        int objectID = object.getObjectID();
        List<Case> cases = new ArrayList<>();

        // getInfo on modules: an unbound module raises "functionList is null".
        List<NativePKCS11> good = List.of(module, new PlainModule(list), new ShadowModule(list, 0),
            new ShadowModule2(list, 0), new ShadowModule3(list, 0), new ShadowModule4(list, 0));
        List<NativePKCS11> bad = List.of(new ShadowModule(0, list), new ShadowModule2(0, list),
            new ShadowModule3(0, list), new ShadowModule4(0, list));
        for (NativePKCS11 m : good) {
            cases.add(new Case("module " + m.getClass().getSimpleName(), () -> m.getInfo() != null, 0, null));
        }
        for (NativePKCS11 m : bad) {
            cases.add(new Case("unbound module " + m.getClass().getSimpleName(), () -> m.getInfo() != null, 0,
                "functionList is null"));
        }

        // Slot information: a bad slot ID raises CKR_SLOT_ID_INVALID.
        List<NativePKCS11Slot> goodSlots = List.of(slot, new PlainSlot(module, slotID),
            new ShadowSlot(module, slotID, null, BAD_ID), new ShadowSlot2(module, slotID, null, BAD_ID),
            new ShadowSlot3(new ShadowModule(list, 0), slotID, null, BAD_ID),
            new ShadowSlot4(module, slotID, null, BAD_ID));
        List<NativePKCS11Slot> badSlots = List.of(new ShadowSlot(module, BAD_ID, module, slotID),
            new ShadowSlot2(module, BAD_ID, module, slotID), new ShadowSlot3(module, BAD_ID, module, slotID),
            new ShadowSlot4(module, BAD_ID, module, slotID));
        for (NativePKCS11Slot s : goodSlots) {
            cases.add(new Case("slot " + s.getClass().getSimpleName(), () -> s.getInfo() != null, 0, null));
        }
        for (NativePKCS11Slot s : badSlots) {
            cases.add(new Case("bad slot " + s.getClass().getSimpleName(), () -> s.getInfo() != null,
                CKR_SLOT_ID_INVALID, null));
        }

        // Session information: a logged-in R/W session; a bad handle raises CKR_SESSION_HANDLE_INVALID.
        List<NativePKCS11Session> goodSessions = List.of(session, new PlainSession(slot, sessionID),
            new ShadowSession(slot, sessionID, null, BAD_ID), new ShadowSession2(slot, sessionID, null, BAD_ID),
            new ShadowSession3(new ShadowSlot(module, slotID, null, BAD_ID), sessionID, null, BAD_ID),
            new ShadowSession4(slot, sessionID, null, BAD_ID));
        List<NativePKCS11Session> badSessions = List.of(new ShadowSession(slot, BAD_ID, slot, sessionID),
            new ShadowSession2(slot, BAD_ID, slot, sessionID), new ShadowSession3(slot, BAD_ID, slot, sessionID),
            new ShadowSession4(slot, BAD_ID, slot, sessionID));
        for (NativePKCS11Session s : goodSessions) {
            cases.add(new Case("session " + s.getClass().getSimpleName(),
                () -> s.getInfo().getState() == CKS_RW_USER_FUNCTIONS, 0, null));
        }
        for (NativePKCS11Session s : badSessions) {
            cases.add(new Case("bad session " + s.getClass().getSimpleName(), () -> s.getInfo() != null,
                CKR_SESSION_HANDLE_INVALID, null));
        }

        // The label of an object; a bad handle raises CKR_OBJECT_HANDLE_INVALID.
        List<NativePKCS11Object> goodObjects = List.of(object, new PlainObject(session, objectID),
            new ShadowObject(session, objectID, null, BAD_ID), new ShadowObject2(session, objectID, null, BAD_ID),
            new ShadowObject3(new ShadowSession(slot, sessionID, null, BAD_ID), objectID, null, BAD_ID),
            new ShadowObject4(session, objectID, null, BAD_ID));
        List<NativePKCS11Object> badObjects = List.of(new ShadowObject(session, BAD_ID, session, objectID),
            new ShadowObject2(session, BAD_ID, session, objectID), new ShadowObject3(session, BAD_ID, session, objectID),
            new ShadowObject4(session, BAD_ID, session, objectID));
        for (NativePKCS11Object o : goodObjects) {
            cases.add(new Case("object " + o.getClass().getSimpleName(),
                () -> LABEL.equals(o.getStringAttributeValue(CKA_LABEL)), 0, null));
        }
        for (NativePKCS11Object o : badObjects) {
            cases.add(new Case("bad object " + o.getClass().getSimpleName(),
                () -> o.getStringAttributeValue(CKA_LABEL) != null, CKR_OBJECT_HANDLE_INVALID, null));
        }
        // Plain and shadowing objects by turns.
        List<Case> mixed = new ArrayList<>();
        for (int i = 0; i < cases.size(); i++) mixed.add(cases.get(i % 2 == 0 ? i / 2 : cases.size() - 1 - i / 2));
        return mixed;
    }
}
