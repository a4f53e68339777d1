package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.lang.ref.Cleaner;
import java.security.ProviderException;

/**
 * A pooled session held by an engine across the calls of one multi-part operation. An engine
 * dropped in the middle of an operation gives its session back (to be closed, since the
 * operation is still active in it) when it is collected.
 */
final class Lease implements Runnable {
    private static final Cleaner CLEANER = Cleaner.create();

    private final Token token;
    private NativePKCS11Session session;

    private Lease(Token token) {
        this.token = token;
    }

    /** A lease for an engine; given back when the engine is collected. */
    static Lease forEngine(Object engine, Token token) {
        Lease lease = new Lease(token);
        CLEANER.register(engine, lease);
        return lease;
    }

    boolean held() { return session != null; }

    NativePKCS11Session session() throws PKCS11Exception {
        if (session == null) session = token.borrow();
        return session;
    }

    /** Gives the session back: to the pool when clean, closed otherwise. */
    void done(boolean clean) {
        NativePKCS11Session s = session;
        session = null;
        if (s != null) token.release(s, clean);
    }

    @Override
    public void run() {
        done(false);
    }

    static ProviderException failure(String what, PKCS11Exception e) {
        return new ProviderException(what + ": " + e.getMessage(), e);
    }
}
