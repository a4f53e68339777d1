package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.lang.ref.Cleaner;
import java.security.ProviderException;

/**
 * A pooled session held by an engine across the calls of one multi-part operation. The session
 * goes back when the engine ends the operation ({@link #done}), and is taken back by the pool
 * once the operation has been left without a call for the pool's idle timeout; the operation's
 * next call then fails with an {@code IllegalStateException} until the engine starts it again.
 * An engine that is collected in the middle of an operation gives its session back too, but
 * nothing waits for that.
 */
final class Lease implements Runnable {
    private static final Cleaner CLEANER = Cleaner.create();

    private final SessionPool pool;
    // All guarded by this: the pool's sweep looks at them from other threads.
    private NativePKCS11Session session;
    private boolean busy;
    private long lastCall;
    private boolean reclaimed;

    private Lease(SessionPool pool) {
        this.pool = pool;
    }

    /** A lease for an engine; also given back when the engine is collected. */
    static Lease forEngine(Object engine, Token token) {
        Lease lease = new Lease(token.pool);
        CLEANER.register(engine, lease);
        return lease;
    }

    /**
     * Whether the operation holds a session.
     *
     * @throws IllegalStateException when the pool took the session back from the idle operation
     */
    synchronized boolean held() {
        checkNotReclaimed();
        return session != null;
    }

    private void checkNotReclaimed() {
        if (reclaimed) {
            throw new IllegalStateException("the operation was left without a call for more than " + pool.idleSeconds()
                    + " s, and its token session was taken back (idleOperationTimeout): initialise it again");
        }
    }

    /**
     * Runs one call of the operation in the held session, borrowing one first when none is held.
     * A failure leaves the session held: the engine gives it back with {@code done(false)}.
     *
     * @throws IllegalStateException when the pool took the session back from the idle operation
     */
    <T> T call(Token.SessionCall<T> step) throws PKCS11Exception {
        NativePKCS11Session s;
        synchronized (this) {
            checkNotReclaimed();
            s = session;
            busy = true;
        }
        try {
            if (s == null) {
                s = pool.borrow(this);
                synchronized (this) {
                    session = s;
                }
            }
            return step.run(s);
        } finally {
            synchronized (this) {
                busy = false;
                lastCall = System.nanoTime();
            }
        }
    }

    /** Hands the session to the pool's sweep when the lease has been idle for longer than the limit. */
    synchronized NativePKCS11Session reclaimIfIdle(long now, long limitNanos) {
        if (busy || session == null || now - lastCall <= limitNanos) return null;
        NativePKCS11Session s = session;
        session = null;
        reclaimed = true;
        return s;
    }

    /** Ends the operation: the session goes back to the pool when clean, is closed otherwise. */
    void done(boolean clean) {
        NativePKCS11Session s;
        synchronized (this) {
            s = session;
            session = null;
            reclaimed = false;
        }
        if (s != null) pool.release(s, clean, this);
    }

    @Override
    public void run() {
        done(false);
    }

    static ProviderException failure(String what, PKCS11Exception e) {
        return new ProviderException(what + ": " + e.getMessage(), e);
    }
}
