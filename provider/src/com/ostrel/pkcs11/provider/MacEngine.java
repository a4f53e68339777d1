package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.lang.ref.Reference;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.spec.AlgorithmParameterSpec;
import javax.crypto.MacSpi;

/** Mac on the token (HMAC, AES-CMAC): gathered and signed in one call, or streamed past a limit. */
final class MacEngine extends MacSpi implements Cloneable, GatheredOperation.Steps {
    private final Token token;
    private final int mechanism;
    private final int length;
    private final TokenKeys.SecretUse use;
    private TokenSecretKey key;
    private GatheredOperation data;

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
        this.data = new GatheredOperation(this, token, "MAC");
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
        keyObject();
        try {
            data.update(this, input, offset, len);
        } finally {
            // The key's object must outlive the token's calls.
            Reference.reachabilityFence(key);
        }
    }

    @Override
    protected byte[] engineDoFinal() {
        keyObject();
        try {
            return data.finish(this, length);
        } finally {
            Reference.reachabilityFence(key);
        }
    }

    @Override
    protected void engineReset() {
        data.reset(this, length);
    }

    @Override
    public void start(NativePKCS11Session s) throws PKCS11Exception {
        s.signInit(mechanism, null, keyObject());
    }

    @Override
    public void update(NativePKCS11Session s, byte[] in, int offset, int len) throws PKCS11Exception {
        s.signUpdate(in, offset, len);
    }

    @Override
    public int finish(NativePKCS11Session s, byte[] out) throws PKCS11Exception {
        return s.signFinal(out, 0);
    }

    @Override
    public int once(NativePKCS11Session s, byte[] in, int len, byte[] out) throws PKCS11Exception {
        s.signInit(mechanism, null, keyObject());
        return s.sign(in, 0, len, out, 0);
    }

    @Override
    public Object clone() throws CloneNotSupportedException {
        MacEngine copy = (MacEngine) super.clone();
        copy.data = data.copyFor(copy);
        return copy;
    }
}
