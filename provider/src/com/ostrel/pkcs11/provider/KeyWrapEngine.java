package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.io.ByteArrayOutputStream;
import java.security.AlgorithmParameters;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.MessageDigest;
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

/**
 * AES key wrap (RFC 3394, "AESWrap") and key wrap with padding (RFC 5649, "AESWrapPad"). The
 * token's own mechanism is used where it lists one for data (CKM_AES_KEY_WRAP, and for padding
 * only CKM_AES_KEY_WRAP_KWP, whose padding is RFC 5649's: the older CKM_AES_KEY_WRAP_PAD is
 * padded otherwise by some tokens); otherwise the wrapping function runs here, each of its AES
 * block operations on the token in one ECB operation, so the key never leaves the token.
 */
final class KeyWrapEngine extends CipherSpi {
    private static final byte[] KW_IV = {(byte) 0xA6, (byte) 0xA6, (byte) 0xA6, (byte) 0xA6,
            (byte) 0xA6, (byte) 0xA6, (byte) 0xA6, (byte) 0xA6};
    private static final int KWP_MAGIC = 0xA65959A6;

    private final Token token;
    private final boolean padded;
    private final int nativeMechanism;
    private int opmode;
    private boolean encrypt;
    private TokenSecretKey key;
    private final ByteArrayOutputStream data = new ByteArrayOutputStream();

    KeyWrapEngine(Token token, boolean padded) {
        this.token = token;
        this.padded = padded;
        this.nativeMechanism = padded ? CKM_AES_KEY_WRAP_KWP : CKM_AES_KEY_WRAP;
    }

    @Override
    protected void engineSetMode(String mode) throws NoSuchAlgorithmException {
        if (!"ECB".equalsIgnoreCase(mode) && !(padded ? "KWP" : "KW").equalsIgnoreCase(mode)) {
            throw new NoSuchAlgorithmException("no mode " + mode + " here");
        }
    }

    @Override
    protected void engineSetPadding(String padding) throws NoSuchPaddingException {
        if (!"NoPadding".equalsIgnoreCase(padding)) throw new NoSuchPaddingException("no padding " + padding + " here");
    }

    @Override
    protected int engineGetBlockSize() { return 8; }

    @Override
    protected int engineGetOutputSize(int inputLen) {
        int total = data.size() + Math.max(0, inputLen);
        if (encrypt) return padded ? ((total + 7) / 8) * 8 + 8 : total + 8;
        return Math.max(0, total - 8);
    }

    @Override
    protected byte[] engineGetIV() { return null; }

    @Override
    protected AlgorithmParameters engineGetParameters() { return null; }

    @Override
    protected void engineInit(int opmode, Key key, SecureRandom random) throws InvalidKeyException {
        boolean enc = opmode == Cipher.ENCRYPT_MODE || opmode == Cipher.WRAP_MODE;
        this.key = TokenKeys.secretFor(token, key, TokenKeys.SecretUse.AES_WRAP);
        this.opmode = opmode;
        this.encrypt = enc;
        data.reset();
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        if (params != null) throw new InvalidAlgorithmParameterException("key wrap takes no parameters here");
        engineInit(opmode, key, random);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameters params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        if (params != null) throw new InvalidAlgorithmParameterException("key wrap takes no parameters here");
        engineInit(opmode, key, random);
    }

    @Override
    protected byte[] engineUpdate(byte[] input, int offset, int len) {
        if (key == null) throw new IllegalStateException("the cipher is not initialised");
        if (input != null) data.write(input, offset, len);
        return new byte[0];
    }

    @Override
    protected int engineUpdate(byte[] input, int offset, int len, byte[] output, int outOff) {
        engineUpdate(input, offset, len);
        return 0;
    }

    @Override
    protected int engineDoFinal(byte[] input, int offset, int len, byte[] output, int outOff)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        return CipherSupport.intoOutput(engineGetOutputSize(input == null ? 0 : len), output, outOff,
                () -> engineDoFinal(input, offset, len));
    }

    @Override
    protected byte[] engineDoFinal(byte[] input, int offset, int len) throws IllegalBlockSizeException, BadPaddingException {
        if (key == null) throw new IllegalStateException("the cipher is not initialised");
        if (input != null) data.write(input, offset, len);
        byte[] in = data.toByteArray();
        data.reset();
        try {
            return encrypt ? wrap(in) : unwrap(in);
        } finally {
            Arrays.fill(in, (byte) 0);
        }
    }

    private byte[] wrap(byte[] p) throws IllegalBlockSizeException {
        if (padded ? p.length == 0 : (p.length < 16 || p.length % 8 != 0)) {
            throw new IllegalBlockSizeException(padded ? "nothing to wrap" : "key wrap takes a multiple of 8 bytes, at least 16");
        }
        NativePKCS11Object k = key.keyObject.object;
        try {
            if (token.supports(nativeMechanism, Mechanisms.CKF_ENCRYPT)) {
                byte[] out = new byte[((p.length + 7) / 8) * 8 + 16];
                int n = key.keyObject.call(s -> {
                    s.encryptInit(nativeMechanism, null, k);
                    return s.encrypt(p, 0, p.length, out, 0);
                });
                return Arrays.copyOf(out, n);
            }
            return key.keyObject.call(s -> {
                s.encryptInit(CKM_AES_ECB, null, k);
                byte[] result;
                if (padded) {
                    int padLen = ((p.length + 7) / 8) * 8;
                    byte[] aiv = aiv(p.length);
                    byte[] q = Arrays.copyOf(p, padLen);
                    if (padLen == 8) {
                        byte[] block = new byte[16];
                        System.arraycopy(aiv, 0, block, 0, 8);
                        System.arraycopy(q, 0, block, 8, 8);
                        result = new byte[16];
                        s.encryptUpdate(block, 0, 16, result, 0);
                    } else {
                        result = w(s, aiv, q);
                    }
                } else {
                    result = w(s, KW_IV, p);
                }
                s.encryptFinal(new byte[16], 0);
                return result;
            });
        } catch (PKCS11Exception e) {
            throw Lease.failure("key wrap failed", e);
        }
    }

    private byte[] unwrap(byte[] c) throws IllegalBlockSizeException, BadPaddingException {
        if (c.length < (padded ? 16 : 24) || c.length % 8 != 0) {
            throw new IllegalBlockSizeException("wrapped keys are a multiple of 8 bytes, at least " + (padded ? 16 : 24));
        }
        NativePKCS11Object k = key.keyObject.object;
        byte[] plain;
        byte[] a = new byte[8];
        try {
            if (token.supports(nativeMechanism, Mechanisms.CKF_DECRYPT)) {
                byte[] out = new byte[c.length];
                try {
                    int n = key.keyObject.call(s -> {
                        s.decryptInit(nativeMechanism, null, k);
                        return s.decrypt(c, 0, c.length, out, 0);
                    });
                    return Arrays.copyOf(out, n);
                } catch (PKCS11Exception e) {
                    if (e.hasErrorCode() && (e.getErrorCode() == CKR_ENCRYPTED_DATA_INVALID
                            || e.getErrorCode() == CKR_ENCRYPTED_DATA_LEN_RANGE || e.getErrorCode() == CKR_GENERAL_ERROR
                            || e.getErrorCode() == CKR_FUNCTION_FAILED)) {
                        BadPaddingException bad = new BadPaddingException("integrity check failed (" + e.getMessage() + ")");
                        bad.initCause(e);
                        throw bad;
                    }
                    throw e;
                }
            }
            plain = key.keyObject.call(s -> {
                s.decryptInit(CKM_AES_ECB, null, k);
                byte[] r;
                if (c.length == 16) {
                    byte[] block = new byte[16];
                    s.decryptUpdate(c, 0, 16, block, 0);
                    System.arraycopy(block, 0, a, 0, 8);
                    r = Arrays.copyOfRange(block, 8, 16);
                } else {
                    r = wInverse(s, c, a);
                }
                s.decryptFinal(new byte[16], 0);
                return r;
            });
        } catch (PKCS11Exception e) {
            throw Lease.failure("key unwrap failed", e);
        }
        if (!padded) {
            if (!MessageDigest.isEqual(a, KW_IV)) {
                Arrays.fill(plain, (byte) 0);
                throw new BadPaddingException("integrity check failed");
            }
            return plain;
        }
        int magic = ((a[0] & 0xFF) << 24) | ((a[1] & 0xFF) << 16) | ((a[2] & 0xFF) << 8) | (a[3] & 0xFF);
        int mli = ((a[4] & 0xFF) << 24) | ((a[5] & 0xFF) << 16) | ((a[6] & 0xFF) << 8) | (a[7] & 0xFF);
        int n = plain.length;
        boolean bad = magic != KWP_MAGIC | mli <= n - 8 | mli > n;
        int zeros = 0;
        for (int i = 0; i < n; i++) {
            boolean inPad = i >= mli;
            zeros |= inPad ? plain[i] : 0;
        }
        if (bad || zeros != 0) {
            Arrays.fill(plain, (byte) 0);
            throw new BadPaddingException("integrity check failed");
        }
        return Arrays.copyOf(plain, mli);
    }

    private static byte[] aiv(int length) {
        return new byte[] {(byte) 0xA6, 0x59, 0x59, (byte) 0xA6, (byte) (length >>> 24), (byte) (length >>> 16),
                (byte) (length >>> 8), (byte) length};
    }

    /** RFC 3394's wrapping function W, each AES block on the token. */
    private static byte[] w(NativePKCS11Session s, byte[] iv, byte[] p) throws PKCS11Exception {
        int n = p.length / 8;
        byte[] a = iv.clone();
        byte[] r = p.clone();
        byte[] block = new byte[16];
        byte[] outBlock = new byte[16];
        for (int j = 0; j <= 5; j++) {
            for (int i = 1; i <= n; i++) {
                System.arraycopy(a, 0, block, 0, 8);
                System.arraycopy(r, (i - 1) * 8, block, 8, 8);
                s.encryptUpdate(block, 0, 16, outBlock, 0);
                long t = (long) n * j + i;
                for (int b = 0; b < 8; b++) a[b] = (byte) (outBlock[b] ^ (t >>> (8 * (7 - b))));
                System.arraycopy(outBlock, 8, r, (i - 1) * 8, 8);
            }
        }
        byte[] c = new byte[p.length + 8];
        System.arraycopy(a, 0, c, 0, 8);
        System.arraycopy(r, 0, c, 8, p.length);
        return c;
    }

    /** RFC 3394's unwrapping function W⁻¹; the recovered integrity value goes to {@code aOut}. */
    private static byte[] wInverse(NativePKCS11Session s, byte[] c, byte[] aOut) throws PKCS11Exception {
        int n = c.length / 8 - 1;
        byte[] a = Arrays.copyOf(c, 8);
        byte[] r = Arrays.copyOfRange(c, 8, c.length);
        byte[] block = new byte[16];
        byte[] outBlock = new byte[16];
        for (int j = 5; j >= 0; j--) {
            for (int i = n; i >= 1; i--) {
                long t = (long) n * j + i;
                for (int b = 0; b < 8; b++) block[b] = (byte) (a[b] ^ (t >>> (8 * (7 - b))));
                System.arraycopy(r, (i - 1) * 8, block, 8, 8);
                s.decryptUpdate(block, 0, 16, outBlock, 0);
                System.arraycopy(outBlock, 0, a, 0, 8);
                System.arraycopy(outBlock, 8, r, (i - 1) * 8, 8);
            }
        }
        System.arraycopy(a, 0, aOut, 0, 8);
        return r;
    }

    @Override
    protected byte[] engineWrap(Key toWrap) throws IllegalBlockSizeException, InvalidKeyException {
        CipherSupport.requireMode(opmode, Cipher.WRAP_MODE);
        if (toWrap instanceof TokenKey && ((TokenKey) toWrap).getEncoded() == null) {
            TokenKey tk = (TokenKey) toWrap;
            // Checked here too: NSS's token wraps a key it reports as unextractable.
            if (!tk.isExtractable()) throw new InvalidKeyException("the key is unextractable: it cannot leave the token, wrapped or not: " + tk);
            if (tk.getToken() != token || !token.supports(nativeMechanism, Mechanisms.CKF_WRAP)) {
                throw new InvalidKeyException("the token does not let this key out, and cannot wrap it with " + (padded ? "KWP" : "KW"));
            }
            NativePKCS11Object k = key.keyObject.object;
            try {
                byte[] out = new byte[4096];
                int n = key.keyObject.call(s -> s.wrapKey(nativeMechanism, null, k, tk.keyObject.object, out, 0));
                return Arrays.copyOf(out, n);
            } catch (PKCS11Exception e) {
                throw new InvalidKeyException("the token cannot wrap the key: " + e.getMessage(), e);
            } finally {
                // The wrapped key's object too must outlive the call.
                java.lang.ref.Reference.reachabilityFence(tk);
            }
        }
        return wrap(CipherSupport.encodingOf(toWrap));
    }

    /**
     * A secret key of a type the token keeps is unwrapped by the token itself where it lists the
     * mechanism for unwrapping, so its value never reaches this process; otherwise the key is
     * unwrapped here and put on the token ({@link CipherSupport#unwrap}).
     */
    @Override
    protected Key engineUnwrap(byte[] wrapped, String algorithm, int type) throws InvalidKeyException, NoSuchAlgorithmException {
        TokenKeys.SecretUse use = type == Cipher.SECRET_KEY && algorithm != null ? TokenKeys.SecretUse.kept(algorithm) : null;
        if (use != null && token.supports(nativeMechanism, Mechanisms.CKF_UNWRAP)) {
            CipherSupport.requireMode(opmode, Cipher.UNWRAP_MODE);
            return TokenKeys.unwrapOnToken(token, nativeMechanism, key, wrapped, padded ? 0 : wrapped.length - 8, use, algorithm);
        }
        return CipherSupport.unwrap(token, opmode, wrapped, algorithm, type, this::unwrap);
    }

    @Override
    protected int engineGetKeySize(Key key) throws InvalidKeyException {
        return CipherSupport.secretKeyBits(key);
    }
}
