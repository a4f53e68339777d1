package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.spec.AlgorithmParameterSpec;
import java.util.Arrays;
import javax.crypto.MacSpi;

/** Mac on the token (HMAC, AES-CMAC): gathered and signed in one call, or streamed past a limit. */
final class MacEngine extends MacSpi implements Cloneable {
    private final Token token;
    private final int mechanism;
    private final int length;
    private final TokenKeys.SecretUse use;
    private TokenSecretKey key;
    private Lease lease;
    private byte[] gathered = new byte[128];
    private int count;
    private boolean streaming;

    /** The hash's block size for HMAC (keys up to it are padded with zeros by HMAC itself); 0 for CMAC. */
    private final int blockSize;

    MacEngine(Token token, int mechanism, int length, TokenKeys.SecretUse use) {
        this(token, mechanism, length, use, 0);
    }

    MacEngine(Token token, int mechanism, int length, TokenKeys.SecretUse use, int blockSize) {
        this.blockSize = blockSize;
        this.token = token;
        this.mechanism = mechanism;
        this.length = length;
        this.use = use;
        this.lease = Lease.forEngine(this, token);
    }

    @Override
    protected int engineGetMacLength() { return length; }

    @Override
    protected void engineInit(Key key, AlgorithmParameterSpec params) throws InvalidKeyException, InvalidAlgorithmParameterException {
        if (params != null) throw new InvalidAlgorithmParameterException("this MAC takes no parameters");
        engineReset();
        // A token may refuse HMAC keys shorter than its minimum; such keys are padded with the
        // zeros HMAC would add anyway, which leaves the MAC as it is.
        int padTo = 0;
        com.ostrel.pkcs11.PKCS11MechanismInfo info = token.mechanisms().get(mechanism);
        if (blockSize > 0 && info != null && info.getMinKeySize() > 0 && info.getMinKeySize() <= blockSize) {
            padTo = info.getMinKeySize();
        }
        this.key = TokenKeys.secretFor(token, key, use, padTo);
    }

    private NativePKCS11Object keyObject() {
        if (key == null) throw new IllegalStateException("the MAC is not initialised");
        return key.keyObject.object;
    }

    @Override
    protected void engineUpdate(byte input) {
        engineUpdate(new byte[] {input}, 0, 1);
    }

    @Override
    protected void engineUpdate(byte[] input, int offset, int len) {
        NativePKCS11Object k = keyObject();
        if (len == 0) return;
        if (!streaming && count + len <= DigestEngine.GATHER_LIMIT) {
            if (count + len > gathered.length) gathered = Arrays.copyOf(gathered, Math.max(count + len, 2 * gathered.length));
            System.arraycopy(input, offset, gathered, count, len);
            count += len;
            return;
        }
        try {
            NativePKCS11Session s = lease.session();
            if (!streaming) {
                s.signInit(mechanism, null, k);
                streaming = true;
                if (count > 0) s.signUpdate(gathered, 0, count);
                count = 0;
            }
            s.signUpdate(input, offset, len);
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure("MAC update failed", e);
        }
    }

    @Override
    protected byte[] engineDoFinal() {
        NativePKCS11Object k = keyObject();
        byte[] out = new byte[length];
        try {
            int n;
            if (streaming) {
                n = lease.session().signFinal(out, 0);
                streaming = false;
                lease.done(true);
            } else {
                byte[] in = gathered;
                int len = count;
                n = token.call(s -> {
                    s.signInit(mechanism, null, k);
                    return s.sign(in, 0, len, out, 0);
                });
            }
            count = 0;
            return n == length ? out : Arrays.copyOf(out, n);
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure("MAC failed", e);
        }
    }

    @Override
    protected void engineReset() {
        if (streaming) {
            try {
                lease.session().signFinal(new byte[length], 0);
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
        if (streaming) throw new CloneNotSupportedException("a MAC streaming on the token cannot be copied");
        MacEngine copy = (MacEngine) super.clone();
        copy.gathered = gathered.clone();
        copy.lease = Lease.forEngine(copy, token);
        return copy;
    }
}
