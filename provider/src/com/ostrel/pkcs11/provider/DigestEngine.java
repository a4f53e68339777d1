package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.security.MessageDigestSpi;
import java.util.Arrays;

/**
 * MessageDigest on the token. Short inputs are gathered in Java and digested in one call (a
 * session is taken only for that call); past {@link #GATHER_LIMIT} the engine holds a session
 * and streams the rest. A gathered digest can be cloned; a streaming one cannot (few tokens can
 * copy an operation's state).
 */
final class DigestEngine extends MessageDigestSpi implements Cloneable {
    static final int GATHER_LIMIT = 16 * 1024;

    private final Token token;
    private final int mechanism;
    private final int length;
    private Lease lease;
    private byte[] gathered = new byte[128];
    private int count;
    private boolean streaming;

    DigestEngine(Token token, int mechanism, int length) {
        this.token = token;
        this.mechanism = mechanism;
        this.length = length;
        this.lease = Lease.forEngine(this, token);
    }

    @Override
    protected int engineGetDigestLength() { return length; }

    @Override
    protected void engineUpdate(byte input) {
        engineUpdate(new byte[] {input}, 0, 1);
    }

    @Override
    protected void engineUpdate(byte[] input, int offset, int len) {
        if (len == 0) return;
        if (!streaming && count + len <= GATHER_LIMIT) {
            if (count + len > gathered.length) gathered = Arrays.copyOf(gathered, Math.max(count + len, 2 * gathered.length));
            System.arraycopy(input, offset, gathered, count, len);
            count += len;
            return;
        }
        try {
            NativePKCS11Session s = lease.session();
            if (!streaming) {
                s.digestInit(mechanism, null);
                streaming = true;
                if (count > 0) s.digestUpdate(gathered, 0, count);
                count = 0;
            }
            s.digestUpdate(input, offset, len);
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure("digest update failed", e);
        }
    }

    @Override
    protected byte[] engineDigest() {
        byte[] out = new byte[length];
        try {
            int n;
            if (streaming) {
                n = lease.session().digestFinal(out, 0);
                streaming = false;
                lease.done(true);
            } else {
                byte[] in = gathered;
                int len = count;
                n = token.call(s -> {
                    s.digestInit(mechanism, null);
                    return s.digest(in, 0, len, out, 0);
                });
            }
            count = 0;
            return n == length ? out : Arrays.copyOf(out, n);
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure("digest failed", e);
        }
    }

    @Override
    protected void engineReset() {
        if (streaming) {
            try {
                lease.session().digestFinal(new byte[length], 0);
                lease.done(true);
            } catch (PKCS11Exception e) {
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

    @Override
    public Object clone() throws CloneNotSupportedException {
        if (streaming) throw new CloneNotSupportedException("a digest streaming on the token cannot be copied");
        DigestEngine copy = (DigestEngine) super.clone();
        copy.gathered = gathered.clone();
        copy.lease = Lease.forEngine(copy, token);
        return copy;
    }
}
