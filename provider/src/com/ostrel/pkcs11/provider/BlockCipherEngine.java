package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_AES_CTR;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import java.util.Arrays;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.CipherSpi;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.NoSuchPaddingException;
import javax.crypto.ShortBufferException;
import javax.crypto.spec.IvParameterSpec;

/**
 * AES and DESede in ECB, CBC and CTR mode. The token only ever sees whole blocks: partial blocks
 * wait in Java, PKCS #5 padding is added and checked here, and in padded decryption the last
 * block is held back until doFinal. So every output length is known before the token is called,
 * a short output buffer is refused before any state changes, and a bad or empty ciphertext never
 * reaches the token's final call (which some tokens leave active after a failure). A cipher used
 * once (doFinal only) takes one session for one call; one used in parts holds a session from its
 * first update to doFinal.
 */
final class BlockCipherEngine extends CipherSpi {
    enum Mode {
        AES_ECB(CKM_AES_ECB, 16, false, false, TokenKeys.SecretUse.AES, "ECB"),
        AES_CBC(CKM_AES_CBC, 16, true, false, TokenKeys.SecretUse.AES, "CBC"),
        AES_CTR(CKM_AES_CTR, 16, true, true, TokenKeys.SecretUse.AES, "CTR"),
        DES3_ECB(CKM_DES3_ECB, 8, false, false, TokenKeys.SecretUse.DES3, "ECB"),
        DES3_CBC(CKM_DES3_CBC, 8, true, false, TokenKeys.SecretUse.DES3, "CBC");

        final int mechanism;
        final int blockSize;
        final boolean iv;
        final boolean stream;
        final TokenKeys.SecretUse use;
        final String name;

        Mode(int mechanism, int blockSize, boolean iv, boolean stream, TokenKeys.SecretUse use, String name) {
            this.mechanism = mechanism;
            this.blockSize = blockSize;
            this.iv = iv;
            this.stream = stream;
            this.use = use;
            this.name = name;
        }
    }

    private final Token token;
    private final Mode mode;
    private final boolean padded;
    private final Lease lease;
    private final int bs;

    private int opmode;
    private boolean encrypt;
    private TokenSecretKey key;
    private byte[] iv;
    private byte[] held;
    private int heldLen;

    BlockCipherEngine(Token token, Mode mode, boolean padded) {
        this.token = token;
        this.mode = mode;
        this.padded = padded;
        this.bs = mode.blockSize;
        this.held = new byte[2 * mode.blockSize];
        this.lease = Lease.forEngine(this, token);
    }

    @Override
    protected void engineSetMode(String m) throws NoSuchAlgorithmException {
        if (!mode.name.equalsIgnoreCase(m)) throw new NoSuchAlgorithmException("only " + mode.name + " here");
    }

    @Override
    protected void engineSetPadding(String p) throws NoSuchPaddingException {
        String mine = padded ? "PKCS5Padding" : "NoPadding";
        if (!mine.equalsIgnoreCase(p) && !(padded && "PKCS7Padding".equalsIgnoreCase(p))) {
            throw new NoSuchPaddingException("only " + mine + " here");
        }
    }

    @Override
    protected int engineGetBlockSize() { return bs; }

    @Override
    protected byte[] engineGetIV() { return iv == null ? null : iv.clone(); }

    @Override
    protected AlgorithmParameters engineGetParameters() {
        if (iv == null) return null;
        try {
            AlgorithmParameters p = AlgorithmParameters.getInstance(mode.use == TokenKeys.SecretUse.AES ? "AES" : "DESede");
            p.init(new IvParameterSpec(iv));
            return p;
        } catch (GeneralSecurityException e) {
            return null;
        }
    }

    @Override
    protected int engineGetOutputSize(int inputLen) {
        int total = heldLen + Math.max(0, inputLen);
        if (mode.stream) return total;
        if (encrypt) return padded ? (total / bs + 1) * bs : total;
        return total;
    }

    @Override
    protected void engineInit(int opmode, Key key, SecureRandom random) throws InvalidKeyException {
        CipherSupport.withoutParameters("this mode needs an IV: ", p -> engineInit(opmode, key, p, random));
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameters params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        engineInit(opmode, key, CipherSupport.specOf(params, IvParameterSpec.class, "IV parameters expected"), random);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        lease.done(false);
        heldLen = 0;
        this.key = null;
        boolean enc = opmode == Cipher.ENCRYPT_MODE || opmode == Cipher.WRAP_MODE;
        if (!enc && opmode != Cipher.DECRYPT_MODE && opmode != Cipher.UNWRAP_MODE) {
            throw new IllegalArgumentException("unknown cipher mode " + opmode);
        }
        byte[] newIv = null;
        if (mode.iv) {
            if (params == null) {
                if (!enc) throw new InvalidAlgorithmParameterException("decryption needs the IV");
                newIv = new byte[bs];
                (random != null ? random : new SecureRandom()).nextBytes(newIv);
            } else if (params instanceof IvParameterSpec) {
                newIv = ((IvParameterSpec) params).getIV();
                if (newIv.length != bs) throw new InvalidAlgorithmParameterException("the IV must have " + bs + " bytes, not " + newIv.length);
            } else {
                throw new InvalidAlgorithmParameterException("IvParameterSpec expected");
            }
        } else if (params != null) {
            throw new InvalidAlgorithmParameterException("ECB takes no parameters");
        }
        this.key = TokenKeys.secretFor(token, key, mode.use);
        this.iv = newIv;
        this.opmode = opmode;
        this.encrypt = enc;
    }

    private Object parameter() {
        if (!mode.iv) return null;
        if (mode.stream) return new PKCS11MechPar_AES_CTR(128, iv.clone());
        return iv.clone();
    }

    private NativePKCS11Object keyObject() {
        if (key == null) throw new IllegalStateException("the cipher is not initialised");
        return key.keyObject.object;
    }

    /** How many of the bytes gathered so far go to the token now: whole blocks, less the last one when decrypting padded. */
    private int feedable(int total) {
        if (mode.stream) return total;
        if (!encrypt && padded) return total == 0 ? 0 : ((total - 1) / bs) * bs;
        return (total / bs) * bs;
    }

    @Override
    protected byte[] engineUpdate(byte[] input, int offset, int len) {
        byte[] out = new byte[feedable(heldLen + len)];
        try {
            int n = engineUpdate(input, offset, len, out, 0);
            return n == out.length ? out : Arrays.copyOf(out, n);
        } catch (ShortBufferException e) {
            throw new IllegalStateException(e);
        }
    }

    @Override
    protected int engineUpdate(byte[] input, int offset, int len, byte[] output, int outOff) throws ShortBufferException {
        NativePKCS11Object k = keyObject();
        if (input == null) len = 0;
        int total = heldLen + len;
        int feed = feedable(total);
        if (feed > 0 && (output == null || output.length - outOff < feed)) {
            throw new ShortBufferException("the output needs " + feed + " bytes");
        }
        if (feed == 0) {
            hold(input, offset, len);
            return 0;
        }
        byte[] src;
        int srcOff;
        if (heldLen == 0) {
            src = input;
            srcOff = offset;
        } else {
            src = new byte[feed];
            System.arraycopy(held, 0, src, 0, heldLen);
            System.arraycopy(input, offset, src, heldLen, feed - heldLen);
            srcOff = 0;
        }
        int fromInput = feed - heldLen;
        try {
            boolean fresh = !lease.held();
            int n = lease.call(s -> {
                if (fresh) {
                    if (encrypt) s.encryptInit(mode.mechanism, parameter(), k);
                    else s.decryptInit(mode.mechanism, parameter(), k);
                }
                return encrypt ? s.encryptUpdate(src, srcOff, feed, output, outOff) : s.decryptUpdate(src, srcOff, feed, output, outOff);
            });
            heldLen = 0;
            hold(input, offset + fromInput, len - fromInput);
            return n;
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure((encrypt ? "encryption" : "decryption") + " failed", e);
        }
    }

    private void hold(byte[] input, int offset, int len) {
        if (len <= 0) return;
        if (heldLen + len > held.length) held = Arrays.copyOf(held, heldLen + len);
        System.arraycopy(input, offset, held, heldLen, len);
        heldLen += len;
    }

    private void abort() {
        heldLen = 0;
        lease.done(false);
    }

    @Override
    protected byte[] engineDoFinal(byte[] input, int offset, int len) throws IllegalBlockSizeException, BadPaddingException {
        byte[] out = new byte[engineGetOutputSize(input == null ? 0 : len)];
        try {
            int n = engineDoFinal(input, offset, len, out, 0);
            return n == out.length ? out : Arrays.copyOf(out, n);
        } catch (ShortBufferException e) {
            throw new IllegalStateException(e);
        }
    }

    @Override
    protected int engineDoFinal(byte[] input, int offset, int len, byte[] output, int outOff)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        NativePKCS11Object k = keyObject();
        if (input == null) len = 0;
        // Everything that is left, in one array: held bytes, then the input, then padding.
        int total = heldLen + len;
        byte[] data;
        int dataOff;
        int dataLen;
        if (encrypt && padded) {
            int pad = bs - total % bs;
            dataLen = total + pad;
            data = new byte[dataLen];
            System.arraycopy(held, 0, data, 0, heldLen);
            if (len > 0) System.arraycopy(input, offset, data, heldLen, len);
            Arrays.fill(data, total, dataLen, (byte) pad);
            dataOff = 0;
        } else if (heldLen == 0 && len > 0) {
            data = input;
            dataOff = offset;
            dataLen = len;
        } else {
            data = Arrays.copyOf(held, total);
            if (len > 0) System.arraycopy(input, offset, data, heldLen, len);
            dataOff = 0;
            dataLen = total;
        }
        if (!mode.stream && dataLen % bs != 0) {
            abort();
            throw new IllegalBlockSizeException("the input must be a multiple of " + bs + " bytes" + (padded ? " when decrypting with padding" : ""));
        }
        if (!encrypt && padded && dataLen == 0) {
            abort();
            throw new IllegalBlockSizeException("no ciphertext: a padded ciphertext has at least one block");
        }
        int room = output == null ? 0 : output.length - outOff;
        int maxOut = (!encrypt && padded) ? dataLen - 1 : dataLen;
        if (room < maxOut && !(!encrypt && padded)) throw new ShortBufferException("the output needs " + maxOut + " bytes");
        byte[] target;
        int targetOff;
        if (!encrypt && padded) {
            target = new byte[dataLen];
            targetOff = 0;
        } else {
            target = output;
            targetOff = outOff;
        }
        int n;
        try {
            if (lease.held()) {
                n = lease.call(s -> {
                    int done = 0;
                    if (dataLen > 0) {
                        done = encrypt ? s.encryptUpdate(data, dataOff, dataLen, target, targetOff)
                                : s.decryptUpdate(data, dataOff, dataLen, target, targetOff);
                    }
                    byte[] tail = new byte[bs];
                    int last = encrypt ? s.encryptFinal(tail, 0) : s.decryptFinal(tail, 0);
                    if (last > 0) throw new PKCS11Exception("the token kept back " + last + " bytes of a whole-block input");
                    return done;
                });
                lease.done(true);
            } else if (dataLen == 0) {
                n = 0;
            } else {
                byte[] d = data;
                int dOff = dataOff;
                int dLen = dataLen;
                n = key.keyObject.call(s -> {
                    if (encrypt) {
                        s.encryptInit(mode.mechanism, parameter(), k);
                        return s.encrypt(d, dOff, dLen, target, targetOff);
                    }
                    s.decryptInit(mode.mechanism, parameter(), k);
                    return s.decrypt(d, dOff, dLen, target, targetOff);
                });
            }
        } catch (PKCS11Exception e) {
            abort();
            throw Lease.failure((encrypt ? "encryption" : "decryption") + " failed", e);
        } finally {
            heldLen = 0;
        }
        if (!encrypt && padded) {
            int plain = unpad(target, n);
            if (room < plain) {
                Arrays.fill(target, (byte) 0);
                throw new ShortBufferException("the output needs " + plain + " bytes");
            }
            System.arraycopy(target, 0, output, outOff, plain);
            Arrays.fill(target, (byte) 0);
            return plain;
        }
        return n;
    }

    /** The plaintext's length after checking PKCS #5 padding, without branching on the pad bytes. */
    private int unpad(byte[] b, int n) throws BadPaddingException {
        if (n < bs || n % bs != 0) throw new BadPaddingException("bad padding");
        int pad = b[n - 1] & 0xFF;
        int bad = (pad == 0 ? 1 : 0) | (pad > bs ? 1 : 0);
        for (int i = 1; i <= bs; i++) {
            int inPad = i <= pad ? 1 : 0;
            bad |= inPad & ((b[n - i] & 0xFF) != pad ? 1 : 0);
        }
        if (bad != 0) {
            Arrays.fill(b, (byte) 0);
            throw new BadPaddingException("bad padding");
        }
        return n - pad;
    }

    @Override
    protected byte[] engineWrap(Key key) throws IllegalBlockSizeException, InvalidKeyException {
        return CipherSupport.wrap(opmode, key, in -> engineDoFinal(in, 0, in.length));
    }

    @Override
    protected Key engineUnwrap(byte[] wrapped, String algorithm, int type) throws InvalidKeyException, NoSuchAlgorithmException {
        return CipherSupport.unwrap(token, opmode, wrapped, algorithm, type, in -> engineDoFinal(in, 0, in.length));
    }

    @Override
    protected int engineGetKeySize(Key key) throws InvalidKeyException {
        return CipherSupport.secretKeyBits(key);
    }
}
