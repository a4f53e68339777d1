package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedDeque;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The sessions a token's operations run in. A session is borrowed for one call
 * ({@link #borrow()} and {@link #release}), or held by a {@link Lease} across the calls of a
 * multi-part operation. A session comes back to the pool only after a call that succeeded; after
 * any failure it is closed, since a module may leave an operation active after a failed call.
 *
 * <p>Nothing here waits for the collector. A session held by an unfinished operation comes back
 * when the operation is started again, when one of its calls fails, when it ends, and once it has
 * been left without a call for the idle timeout ({@link ProviderConfig#idleOperationTimeout()}):
 * its session is then closed and the operation's next call fails with an
 * {@code IllegalStateException} that says so. When every session is held by an unfinished
 * operation and none is past its idle time, a borrower is refused at once with a
 * {@link PKCS11Exception} that says so, rather than left waiting; sessions out for a single call
 * are waited for, as they come back when the call returns.
 */
final class SessionPool {
    /** The longest a borrower waits for a session that is out for a single call. */
    private static final long BORROW_TIMEOUT_NANOS = TimeUnit.SECONDS.toNanos(120);

    private final NativePKCS11Slot slot;
    private final int flags;
    private final String tokenName;
    private final int maxSessions;
    /** How long a lease may hold a session without a call; 0 for no limit. */
    private final long idleNanos;
    private final ConcurrentLinkedDeque<NativePKCS11Session> idle = new ConcurrentLinkedDeque<>();
    private final Semaphore permits;
    /** The leases that hold a session now. */
    private final Set<Lease> leased = ConcurrentHashMap.newKeySet();
    private final AtomicInteger open = new AtomicInteger();
    private final AtomicInteger opened = new AtomicInteger();
    private final AtomicInteger closedAfterFailure = new AtomicInteger();
    private final AtomicInteger reclaimed = new AtomicInteger();
    /** When the leases were last looked at for idle ones (System.nanoTime). */
    private volatile long lastSweep = System.nanoTime();

    SessionPool(NativePKCS11Slot slot, int flags, String tokenName, int maxSessions, int idleSeconds) {
        this.slot = slot;
        this.flags = flags;
        this.tokenName = tokenName;
        this.maxSessions = maxSessions;
        this.idleNanos = TimeUnit.SECONDS.toNanos(idleSeconds);
        this.permits = new Semaphore(maxSessions);
    }

    int maxSessions() { return maxSessions; }

    int openSessions() { return open.get(); }

    int openedSessions() { return opened.get(); }

    int borrowedSessions() { return maxSessions - permits.availablePermits(); }

    int closedAfterFailure() { return closedAfterFailure.get(); }

    int reclaimed() { return reclaimed.get(); }

    /** A session for one call, or for a lease (which then counts as held by an unfinished operation). */
    NativePKCS11Session borrow(Lease lease) throws PKCS11Exception {
        // Looked at now and then, and only while some operation holds a session.
        if (idleNanos > 0 && !leased.isEmpty() && System.nanoTime() - lastSweep > idleNanos / 4) sweep();
        if (!permits.tryAcquire()) waitForPermit();
        NativePKCS11Session s = idle.pollFirst();
        if (s == null) {
            try {
                s = slot.openSession(flags, null, null);
            } catch (PKCS11Exception | RuntimeException e) {
                permits.release();
                throw e;
            }
            open.incrementAndGet();
            opened.incrementAndGet();
        }
        if (lease != null) leased.add(lease);
        return s;
    }

    private void waitForPermit() throws PKCS11Exception {
        long deadline = System.nanoTime() + BORROW_TIMEOUT_NANOS;
        try {
            while (true) {
                sweep();
                if (permits.tryAcquire()) return;
                if (leased.size() >= maxSessions) {
                    throw new PKCS11Exception("every session of " + tokenName + " (" + maxSessions + ") is held by an "
                            + "unfinished operation (a Cipher, Mac or MessageDigest given data but not finished): finish or "
                            + "initialise those again, or allow more sessions with maxSessions");
                }
                if (permits.tryAcquire(20, TimeUnit.MILLISECONDS)) return;
                if (System.nanoTime() - deadline > 0) {
                    throw new PKCS11Exception("no session of " + tokenName + " became free within "
                            + TimeUnit.NANOSECONDS.toSeconds(BORROW_TIMEOUT_NANOS) + " s (" + maxSessions + " in use)");
                }
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new PKCS11Exception("interrupted while waiting for a session of " + tokenName);
        }
    }

    /** Takes the sessions of leases idle for longer than the timeout back, closing them. */
    private void sweep() {
        if (idleNanos <= 0) return;
        long now = System.nanoTime();
        lastSweep = now;
        for (Lease l : leased) {
            NativePKCS11Session s = l.reclaimIfIdle(now, idleNanos);
            if (s != null) {
                leased.remove(l);
                reclaimed.incrementAndGet();
                close(s);
            }
        }
    }

    /** Gives a session back: to the pool after a clean call, closed otherwise. */
    void release(NativePKCS11Session session, boolean clean, Lease lease) {
        if (session == null) return;
        if (lease != null) leased.remove(lease);
        if (clean) {
            idle.offerFirst(session);
            permits.release();
        } else {
            closedAfterFailure.incrementAndGet();
            close(session);
        }
    }

    private void close(NativePKCS11Session session) {
        open.decrementAndGet();
        try {
            session.close();
        } catch (PKCS11Exception e) {
            // Already gone (token removed, handle invalid): nothing left to close.
        } finally {
            permits.release();
        }
    }

    /** The idle timeout in seconds, for messages. */
    long idleSeconds() { return TimeUnit.NANOSECONDS.toSeconds(idleNanos); }
}
