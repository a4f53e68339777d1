package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.util.concurrent.ConcurrentLinkedDeque;
import java.util.concurrent.Semaphore;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.LockSupport;

/**
 * The sessions that hold the provider's own session objects (keys generated, imported,
 * unwrapped): opened as concurrent calls need them, up to a bound, and kept open for the token's
 * life, so that no key dies with a session. A session is used by one thread at a time (the
 * standard leaves concurrent calls in one session undefined), so threads that create or destroy
 * objects each take a session of their own and wait only when all the bound allows are busy.
 * Session objects are visible in every session of the application, so where a key was made does
 * not matter to its users, nor to its destruction.
 */
final class KeeperSessions {
    private static final int RW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

    private final NativePKCS11Slot slot;
    private final NativePKCS11Session first;
    /** The idle sessions, the most recently used first. */
    private final ConcurrentLinkedDeque<NativePKCS11Session> idle = new ConcurrentLinkedDeque<>();
    private final Semaphore permits;
    private final AtomicInteger open = new AtomicInteger(1);
    private final int bound;
    /** Set once the token refused a session: no more are asked for. */
    private volatile boolean full;

    /**
     * Opens the first session.
     *
     * @param slot the token's slot
     * @param bound the most sessions to keep open (at least 1)
     * @throws PKCS11Exception when the token opens no session
     */
    KeeperSessions(NativePKCS11Slot slot, int bound) throws PKCS11Exception {
        this.slot = slot;
        this.bound = Math.max(1, bound);
        this.first = slot.openSession(RW, null, null);
        this.permits = new Semaphore(this.bound);
        idle.push(first);
    }

    /**
     * How many sessions a token with this session limit gives the keepers: four per processor,
     * at least 8 and at most 64, and at most a quarter of a limit the token states (0 or -1: none
     * stated). A thread holds its keeper while the module works, also while it waits there for
     * the module's own locks, so that keepers must outnumber processors for the processors to
     * stay busy: 16 threads generating keys on 4 processors wait for no keeper.
     */
    static int boundFor(int tokenLimit) {
        int bound = Math.max(8, Math.min(4 * Runtime.getRuntime().availableProcessors(), 64));
        if (tokenLimit > 0) bound = Math.min(bound, tokenLimit / 4);
        return Math.max(1, bound);
    }

    /** The most sessions kept open. */
    int bound() {
        return bound;
    }

    /** The sessions open now. */
    int open() {
        return open.get();
    }

    /** The session opened first, which stays open for the token's life like the others. */
    NativePKCS11Session first() {
        return first;
    }

    /**
     * Runs a call in a session of its own, opened if none is idle and the bound allows it.
     *
     * @param call what to run
     * @return its result
     * @throws PKCS11Exception what the call throws
     */
    <T> T run(Token.SessionCall<T> call) throws PKCS11Exception {
        permits.acquireUninterruptibly();
        try {
            NativePKCS11Session s = take();
            try {
                return call.run(s);
            } finally {
                idle.push(s);
            }
        } finally {
            permits.release();
        }
    }

    /** An idle session, or a new one; with a permit held, one is there or on its way back. */
    private NativePKCS11Session take() {
        NativePKCS11Session s = idle.poll();
        if (s != null) return s;
        if (!full) {
            try {
                s = slot.openSession(RW, null, null);
                open.incrementAndGet();
                return s;
            } catch (PKCS11Exception e) {
                // No session to spare on the token: the open ones serve from now on.
                full = true;
            }
        }
        // Fewer sessions are open than permits given: wait for one to come back.
        while ((s = idle.poll()) == null) LockSupport.parkNanos(20_000);
        return s;
    }
}
