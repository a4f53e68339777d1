package com.ostrel.pkcs11.stress;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * Many Java threads on one token at once: each thread has its own sessions
 * and keys and does mixed work for a fixed time, checking every result
 * (see Worker). The run fails on the first wrong result, exception, hang or
 * object left behind; at the end it prints what was done.
 *
 * Arguments: the module to bind (the 2.01 adapter in front of the real
 * module), the number of threads, the seconds of work, and a seed.
 */
public final class ConcurrencyStress {
    static final String SO_PIN = "stress-so-0000";
    static final String USER_PIN = "stress-user-1111";
    static final String LABEL = "ostrel stress";
    static final int RW_SESSION = CKF_SERIAL_SESSION | CKF_RW_SESSION;

    private ConcurrencyStress() {}

    public static void main(String[] args) throws Exception {
        if (args.length != 4) {
            System.err.println("usage: ConcurrencyStress <module> <threads> <seconds> <seed>");
            System.exit(2);
        }
        String modulePath = args[0];
        int threads = Integer.parseInt(args[1]);
        int seconds = Integer.parseInt(args[2]);
        long seed = Long.parseLong(args[3]);

        NativePKCS11 module = new NativePKCS11(modulePath);
        NativePKCS11Slot slot = initialiseToken(module);
        // Login holds for every session of the application; this session keeps it
        // for the whole run, whatever the workers open and close.
        NativePKCS11Session anchor = slot.openSession(RW_SESSION, null, null);
        anchor.login(false, USER_PIN);

        Worker.Shared shared = new Worker.Shared(slot, USER_PIN, threads);
        List<Worker> workers = new ArrayList<>();
        List<Thread> running = new ArrayList<>();
        for (int i = 0; i < threads; i++) {
            Worker w = new Worker(i, seed + i, shared);
            Thread t = new Thread(w, "stress-" + i);
            workers.add(w);
            running.add(t);
            t.start();
        }

        // The clock starts once every worker has its sessions and keys; a
        // worker still running long after the deadline is hung, in the module
        // or in the bridge.
        boolean finished = shared.ready.await(120, TimeUnit.SECONDS);
        shared.start(seconds);
        finished = finished && shared.finished.await(seconds + 120L, TimeUnit.SECONDS);
        List<String> failures = new ArrayList<>();
        if (!finished) {
            failures.add("workers still running long after the deadline:");
            for (Map.Entry<Thread, StackTraceElement[]> e : Thread.getAllStackTraces().entrySet()) {
                if (!e.getKey().getName().startsWith("stress-") || !e.getKey().isAlive()) continue;
                StringBuilder trace = new StringBuilder("  " + e.getKey().getName());
                for (StackTraceElement frame : e.getValue()) trace.append("\n      at ").append(frame);
                failures.add(trace.toString());
            }
        } else {
            for (Thread t : running) t.join();
            // Every object a worker made was destroyed by it, and closing its
            // sessions took its keys: the token has no session object left.
            int left = countObjects(anchor, new int[] {CKA_TOKEN}, new Object[] {Boolean.FALSE});
            if (left != 0) failures.add(left + " session objects left on the token after the run");
            anchor.logout();
            anchor.close();
        }
        for (Worker w : workers) failures.addAll(w.failures());

        Worker.Counts total = new Worker.Counts();
        for (Worker w : workers) total.add(w.counts());
        System.out.println("concurrency: " + threads + " threads x " + seconds + " s on one token, "
                + total.operations() + " operations checked (" + total + "), "
                + failures.size() + " failures");
        if (!failures.isEmpty()) {
            for (String f : failures) System.out.println("FAILED: " + f);
            System.out.flush();
            // A hung worker would keep the VM alive.
            Runtime.getRuntime().halt(1);
        }
        if (total.operations() == 0) {
            System.out.println("FAILED: no operation was done");
            System.exit(1);
        }
    }

    /** Initialises the token of the spare slot and sets its user PIN; finds it again by label. */
    static NativePKCS11Slot initialiseToken(NativePKCS11 module) throws PKCS11Exception {
        NativePKCS11Slot spare = null;
        for (PKCS11Slot s : module.getSlotList(false)) {
            NativePKCS11Slot candidate = (NativePKCS11Slot) s;
            if ((candidate.getTokenInfo().getFlags() & TOKEN_CKF_TOKEN_INITIALIZED) == 0) spare = candidate;
        }
        if (spare == null) throw new IllegalStateException("the module has no uninitialised slot");
        spare.initToken(SO_PIN, LABEL);
        NativePKCS11Slot token = null;
        for (PKCS11Slot s : module.getSlotList(true)) {
            NativePKCS11Slot candidate = (NativePKCS11Slot) s;
            if (LABEL.equals(candidate.getTokenInfo().getLabel())) token = candidate;
        }
        if (token == null) throw new IllegalStateException("no token labelled \"" + LABEL + "\" after initToken");
        NativePKCS11Session so = token.openSession(RW_SESSION, null, null);
        so.login(true, SO_PIN);
        so.initPIN(USER_PIN);
        so.logout();
        so.close();
        return token;
    }

    /** The number of objects a search with this template finds. */
    static int countObjects(NativePKCS11Session session, int[] types, Object[] values) throws PKCS11Exception {
        session.findObjectsInit(types, values);
        int n = 0;
        try {
            for (NativePKCS11Object o = session.findObject(); o != null; o = session.findObject()) n++;
        } finally {
            session.findObjectsFinal();
        }
        return n;
    }
}
