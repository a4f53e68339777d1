package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.util.Arrays;

/**
 * The data half of a digest or a MAC on the token. Short inputs are gathered in Java and handed
 * to the token in one call, on a session taken for that call alone; past {@link #GATHER_LIMIT}
 * bytes a session is held and the rest is streamed. A failure gives the held session back to be
 * closed, so that no operation stays active in a pooled session. A streaming operation left
 * idle for longer than the pool allows loses its session: its next call fails with an
 * {@code IllegalStateException} until it is reset, rather than give a result that misses data.
 */
final class GatheredOperation {
    /** How many bytes are gathered before the operation streams on a held session. */
    static final int GATHER_LIMIT = 16 * 1024;

    /** The token calls of one kind of operation (digest, or sign for a MAC). */
    interface Steps {
        /** Starts a streamed operation in the session. */
        void start(NativePKCS11Session s) throws PKCS11Exception;

        /** Hands a part to a streamed operation. */
        void update(NativePKCS11Session s, byte[] in, int offset, int len) throws PKCS11Exception;

        /** Ends a streamed operation; returns the output's length. */
        int finish(NativePKCS11Session s, byte[] out) throws PKCS11Exception;

        /** Starts and ends an operation over all of {@code in[0..len)} in one go; returns the output's length. */
        int once(NativePKCS11Session s, byte[] in, int len, byte[] out) throws PKCS11Exception;
    }

    private final Token token;
    private final String what;
    private Lease lease;
    private byte[] gathered = new byte[128];
    private int count;
    private boolean streaming;

    /**
     * @param engine the engine whose collection gives a held session back
     * @param what the operation's name in failure messages ("digest", "MAC")
     */
    GatheredOperation(Object engine, Token token, String what) {
        this.token = token;
        this.what = what;
        this.lease = Lease.forEngine(engine, token);
    }

    boolean streaming() { return streaming; }

    void update(Steps steps, byte[] input, int offset, int len) {
        if (len == 0) return;
        if (!streaming && count + len <= GATHER_LIMIT) {
            if (count + len > gathered.length) gathered = Arrays.copyOf(gathered, Math.max(count + len, 2 * gathered.length));
            System.arraycopy(input, offset, gathered, count, len);
            count += len;
            return;
        }
        try {
            if (!streaming) {
                lease.call(s -> {
                    steps.start(s);
                    if (count > 0) steps.update(s, gathered, 0, count);
                    return null;
                });
                streaming = true;
                count = 0;
            }
            lease.call(s -> {
                steps.update(s, input, offset, len);
                return null;
            });
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure(what + " update failed", e);
        }
    }

    /** Ends the operation; returns its output, {@code length} bytes or fewer as the token said. */
    byte[] finish(Steps steps, int length) {
        byte[] out = new byte[length];
        try {
            int n;
            if (streaming) {
                n = lease.call(s -> steps.finish(s, out));
                streaming = false;
                lease.done(true);
            } else {
                byte[] in = gathered;
                int len = count;
                n = token.call(s -> steps.once(s, in, len, out));
            }
            count = 0;
            return n == length ? out : Arrays.copyOf(out, n);
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure(what + " failed", e);
        }
    }

    /** Drops what was gathered or streamed; a streamed operation is ended on the token first. */
    void reset(Steps steps, int length) {
        if (streaming) {
            try {
                lease.call(s -> steps.finish(s, new byte[length]));
                lease.done(true);
            } catch (PKCS11Exception | IllegalStateException e) {
                // Refused, or taken back by the pool while idle: nothing left to end.
                lease.done(false);
            }
            streaming = false;
        }
        count = 0;
    }

    private void abort() {
        streaming = false;
        count = 0;
        lease.done(false);
    }

    /** A copy of what was gathered, for a clone of the engine; refused while streaming. */
    GatheredOperation copyFor(Object engine) throws CloneNotSupportedException {
        if (streaming) throw new CloneNotSupportedException("a " + what + " streaming on the token cannot be copied");
        GatheredOperation copy = new GatheredOperation(engine, token, what);
        copy.gathered = gathered.clone();
        copy.count = count;
        return copy;
    }
}
