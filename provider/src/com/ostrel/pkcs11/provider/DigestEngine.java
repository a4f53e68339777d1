package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.security.MessageDigestSpi;

/**
 * MessageDigest on the token. Short inputs are gathered in Java and digested in one call (a
 * session is taken only for that call); past {@link GatheredOperation#GATHER_LIMIT} the engine
 * holds a session and streams the rest. A gathered digest can be cloned; a streaming one cannot
 * (few tokens can copy an operation's state).
 */
final class DigestEngine extends MessageDigestSpi implements Cloneable, GatheredOperation.Steps {
    private final int mechanism;
    private final int length;
    private GatheredOperation data;

    DigestEngine(Token token, int mechanism, int length) {
        this.mechanism = mechanism;
        this.length = length;
        this.data = new GatheredOperation(this, token, "digest");
    }

    @Override
    protected int engineGetDigestLength() { return length; }

    @Override
    protected void engineUpdate(byte input) {
        engineUpdate(new byte[] {input}, 0, 1);
    }

    @Override
    protected void engineUpdate(byte[] input, int offset, int len) {
        data.update(this, input, offset, len);
    }

    @Override
    protected byte[] engineDigest() {
        return data.finish(this, length);
    }

    @Override
    protected void engineReset() {
        data.reset(this, length);
    }

    @Override
    public void start(NativePKCS11Session s) throws PKCS11Exception {
        s.digestInit(mechanism, null);
    }

    @Override
    public void update(NativePKCS11Session s, byte[] in, int offset, int len) throws PKCS11Exception {
        s.digestUpdate(in, offset, len);
    }

    @Override
    public int finish(NativePKCS11Session s, byte[] out) throws PKCS11Exception {
        return s.digestFinal(out, 0);
    }

    @Override
    public int once(NativePKCS11Session s, byte[] in, int len, byte[] out) throws PKCS11Exception {
        s.digestInit(mechanism, null);
        return s.digest(in, 0, len, out, 0);
    }

    @Override
    public Object clone() throws CloneNotSupportedException {
        DigestEngine copy = (DigestEngine) super.clone();
        copy.data = data.copyFor(copy);
        return copy;
    }
}
