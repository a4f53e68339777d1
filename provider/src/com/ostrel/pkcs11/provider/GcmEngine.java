package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_GCM;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.io.ByteArrayOutputStream;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import java.util.Arrays;
import javax.crypto.AEADBadTagException;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.CipherSpi;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.NoSuchPaddingException;
import javax.crypto.ShortBufferException;
import javax.crypto.spec.GCMParameterSpec;

/**
 * AES-GCM. Data and AAD are gathered in Java and the token is called once at doFinal: decryption
 * gives nothing before the tag is checked, and encryption needs the AAD before the data anyway.
 * As with the JDK's own GCM, an encrypting cipher must be initialised again with a new IV after
 * each doFinal, and never with the key and IV of its last encryption.
 */
final class GcmEngine extends CipherSpi {
    /** The longest IV the provider passes on; longer ones are refused rather than risked. */
    static final int MAX_IV = 256;

    private final Token token;
    private int opmode;
    private boolean encrypt;
    private TokenSecretKey key;
    private byte[] iv;
    private int tagBits = 128;
    private final ByteArrayOutputStream aad = new ByteArrayOutputStream();
    private final ByteArrayOutputStream data = new ByteArrayOutputStream();
    private boolean needsNewIv;
    private byte[] lastEncryptionKeyIv;
    private boolean dataSeen;

    GcmEngine(Token token) {
        this.token = token;
    }

    @Override
    protected void engineSetMode(String mode) throws NoSuchAlgorithmException {
        if (!"GCM".equalsIgnoreCase(mode)) throw new NoSuchAlgorithmException("only GCM here");
    }

    @Override
    protected void engineSetPadding(String padding) throws NoSuchPaddingException {
        if (!"NoPadding".equalsIgnoreCase(padding)) throw new NoSuchPaddingException("GCM takes no padding");
    }

    @Override
    protected int engineGetBlockSize() { return 16; }

    @Override
    protected int engineGetOutputSize(int inputLen) {
        int total = data.size() + Math.max(0, inputLen);
        return encrypt ? total + tagBits / 8 : Math.max(0, total - tagBits / 8);
    }

    @Override
    protected byte[] engineGetIV() { return iv == null ? null : iv.clone(); }

    @Override
    protected AlgorithmParameters engineGetParameters() {
        if (iv == null) return null;
        try {
            AlgorithmParameters p = AlgorithmParameters.getInstance("GCM");
            p.init(new GCMParameterSpec(tagBits, iv));
            return p;
        } catch (GeneralSecurityException e) {
            return null;
        }
    }

    @Override
    protected void engineInit(int opmode, Key key, SecureRandom random) throws InvalidKeyException {
        try {
            engineInit(opmode, key, (AlgorithmParameterSpec) null, random);
        } catch (InvalidAlgorithmParameterException e) {
            throw new InvalidKeyException(e.getMessage(), e);
        }
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameters params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        GCMParameterSpec spec = null;
        if (params != null) {
            try {
                spec = params.getParameterSpec(GCMParameterSpec.class);
            } catch (GeneralSecurityException e) {
                throw new InvalidAlgorithmParameterException("GCM parameters expected", e);
            }
        }
        engineInit(opmode, key, spec, random);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        boolean enc = opmode == Cipher.ENCRYPT_MODE || opmode == Cipher.WRAP_MODE;
        byte[] newIv;
        int newTag;
        if (params == null) {
            if (!enc) throw new InvalidAlgorithmParameterException("decryption needs the GCM parameters");
            newIv = new byte[12];
            (random != null ? random : new SecureRandom()).nextBytes(newIv);
            newTag = 128;
        } else if (params instanceof GCMParameterSpec) {
            GCMParameterSpec g = (GCMParameterSpec) params;
            newIv = g.getIV();
            newTag = g.getTLen();
        } else {
            throw new InvalidAlgorithmParameterException("GCMParameterSpec expected");
        }
        if (newIv.length == 0) throw new InvalidAlgorithmParameterException("the IV must not be empty");
        if (newIv.length > MAX_IV) throw new InvalidAlgorithmParameterException("IVs longer than " + MAX_IV + " bytes are not supported");
        if (newTag % 8 != 0 || newTag < 96 && newTag != 64 && newTag != 32 || newTag > 128) {
            throw new InvalidAlgorithmParameterException("tag length " + newTag + " bits is not allowed");
        }
        TokenSecretKey k = TokenKeys.secretFor(token, key, TokenKeys.SecretUse.AES);
        if (enc) {
            byte[] keyIv = keyIv(k, newIv);
            if (lastEncryptionKeyIv != null && Arrays.equals(keyIv, lastEncryptionKeyIv)) {
                throw new InvalidAlgorithmParameterException("cannot reuse the key and IV of the last encryption");
            }
        }
        this.key = k;
        this.iv = newIv;
        this.tagBits = newTag;
        this.opmode = opmode;
        this.encrypt = enc;
        this.needsNewIv = false;
        this.dataSeen = false;
        aad.reset();
        data.reset();
    }

    private static byte[] keyIv(TokenSecretKey k, byte[] iv) {
        byte[] b = Arrays.copyOf(iv, iv.length + 8);
        int h = k.hashCode();
        int id = System.identityHashCode(k);
        for (int i = 0; i < 4; i++) {
            b[iv.length + i] = (byte) (h >> (8 * i));
            b[iv.length + 4 + i] = (byte) (id >> (8 * i));
        }
        return b;
    }

    private void checkState() {
        if (key == null) throw new IllegalStateException("the cipher is not initialised");
        if (needsNewIv) throw new IllegalStateException("GCM encryption must be initialised again with a new IV");
    }

    @Override
    protected void engineUpdateAAD(byte[] src, int offset, int len) {
        checkState();
        if (dataSeen) throw new IllegalStateException("AAD must come before the data");
        aad.write(src, offset, len);
    }

    @Override
    protected byte[] engineUpdate(byte[] input, int offset, int len) {
        checkState();
        if (input != null && len > 0) {
            data.write(input, offset, len);
            dataSeen = true;
        }
        return new byte[0];
    }

    @Override
    protected int engineUpdate(byte[] input, int offset, int len, byte[] output, int outOff) {
        engineUpdate(input, offset, len);
        return 0;
    }

    @Override
    protected byte[] engineDoFinal(byte[] input, int offset, int len) throws IllegalBlockSizeException, BadPaddingException {
        checkState();
        byte[] in;
        int inOff;
        int inLen;
        if (data.size() == 0) {
            in = input == null ? new byte[0] : input;
            inOff = input == null ? 0 : offset;
            inLen = input == null ? 0 : len;
        } else {
            if (input != null) data.write(input, offset, len);
            in = data.toByteArray();
            inOff = 0;
            inLen = in.length;
        }
        int tagLen = tagBits / 8;
        if (!encrypt && inLen < tagLen) {
            reset();
            throw new AEADBadTagException("the input is shorter than the tag");
        }
        int expected = encrypt ? inLen + tagLen : inLen - tagLen;
        // Room for the whole input when decrypting: some tokens ask for it before they check the tag.
        byte[] out = new byte[encrypt ? expected : inLen];
        NativePKCS11Object k = key.keyObject.object;
        PKCS11MechPar_GCM param = new PKCS11MechPar_GCM(iv.clone(), aad.size() == 0 ? null : aad.toByteArray(), tagBits);
        try {
            SessionCallOnce call = () -> token.call(s -> {
                if (encrypt) {
                    s.encryptInit(CKM_AES_GCM, param, k);
                    if (inLen <= CHUNK || !token.gcmInParts) return s.encrypt(in, inOff, inLen, out, 0);
                    try {
                        return encryptInParts(s, in, inOff, inLen, out);
                    } catch (PKCS11Exception e) {
                        if (!refusesParts(e)) throw e;
                        // Not this token: single-part from now on, in a fresh session.
                        token.gcmInParts = false;
                        throw new RetrySinglePart(e);
                    }
                }
                s.decryptInit(CKM_AES_GCM, param, k);
                return s.decrypt(in, inOff, inLen, out, 0);
            });
            int n;
            try {
                n = call.run();
            } catch (RetrySinglePart retry) {
                n = call.run();
            }
            if (n != expected) throw new PKCS11Exception("the token gave " + n + " bytes where " + expected + " were due");
            if (encrypt) {
                lastEncryptionKeyIv = keyIv(key, iv);
                needsNewIv = true;
                return out;
            }
            byte[] plain = Arrays.copyOf(out, n);
            Arrays.fill(out, (byte) 0);
            return plain;
        } catch (PKCS11Exception e) {
            if (!encrypt && isTagFailure(e)) {
                AEADBadTagException bad = new AEADBadTagException("tag mismatch (" + e.getMessage() + ")");
                bad.initCause(e);
                throw bad;
            }
            throw Lease.failure("GCM " + (encrypt ? "encryption" : "decryption") + " failed", e);
        } finally {
            reset();
        }
    }

    /**
     * Large inputs are encrypted in parts of this size: each call then copies a part in and out
     * of the bridge, rather than the whole input at once (which costs the most under many
     * threads).
     */
    static final int CHUNK = 64 * 1024;

    /** A session call that can be made twice. */
    @FunctionalInterface
    private interface SessionCallOnce {
        int run() throws PKCS11Exception;
    }

    private static int encryptInParts(com.ostrel.pkcs11.nat.NativePKCS11Session s, byte[] in, int inOff, int inLen, byte[] out)
            throws PKCS11Exception {
        int written = 0;
        for (int off = 0; off < inLen; off += CHUNK) {
            int len = Math.min(CHUNK, inLen - off);
            written += s.encryptUpdate(in, inOff + off, len, out, written);
        }
        return written + s.encryptFinal(out, written);
    }

    private static boolean refusesParts(PKCS11Exception e) {
        int c = e.getErrorCode();
        return e.hasErrorCode() && (c == 0x54 /* FUNCTION_NOT_SUPPORTED */ || c == CKR_MECHANISM_INVALID
                || c == CKR_OPERATION_NOT_INITIALIZED || c == 0x90 /* OPERATION_ACTIVE */);
    }

    /** Raised inside a session call to have it made again, single-part. */
    private static final class RetrySinglePart extends RuntimeException {
        private static final long serialVersionUID = 1L;

        RetrySinglePart(PKCS11Exception cause) {
            super(cause);
        }
    }

    static boolean isTagFailure(PKCS11Exception e) {
        int c = e.getErrorCode();
        return e.hasErrorCode() && (c == CKR_ENCRYPTED_DATA_INVALID || c == CKR_ENCRYPTED_DATA_LEN_RANGE
                || c == 0xC0 /* CKR_SIGNATURE_INVALID */ || c == CKR_GENERAL_ERROR || c == CKR_FUNCTION_FAILED);
    }

    private void reset() {
        aad.reset();
        data.reset();
        dataSeen = false;
    }

    @Override
    protected int engineDoFinal(byte[] input, int offset, int len, byte[] output, int outOff)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        int need = engineGetOutputSize(input == null ? 0 : len);
        if (output == null || output.length - outOff < need) throw new ShortBufferException("the output needs " + need + " bytes");
        byte[] out = engineDoFinal(input, offset, len);
        System.arraycopy(out, 0, output, outOff, out.length);
        return out.length;
    }

    @Override
    protected byte[] engineWrap(Key key) throws IllegalBlockSizeException, InvalidKeyException {
        if (opmode != Cipher.WRAP_MODE) throw new IllegalStateException("the cipher is not in wrap mode");
        byte[] enc = CipherSupport.encodingOf(key);
        try {
            return engineDoFinal(enc, 0, enc.length);
        } catch (BadPaddingException e) {
            throw new InvalidKeyException(e);
        }
    }

    @Override
    protected Key engineUnwrap(byte[] wrapped, String algorithm, int type) throws InvalidKeyException, NoSuchAlgorithmException {
        if (opmode != Cipher.UNWRAP_MODE) throw new IllegalStateException("the cipher is not in unwrap mode");
        try {
            return CipherSupport.unwrapped(engineDoFinal(wrapped, 0, wrapped.length), algorithm, type);
        } catch (IllegalBlockSizeException | BadPaddingException e) {
            throw new InvalidKeyException("cannot unwrap: " + e.getMessage(), e);
        }
    }

    @Override
    protected int engineGetKeySize(Key key) throws InvalidKeyException {
        if (key instanceof TokenSecretKey) return ((TokenSecretKey) key).length * 8;
        byte[] b = key.getEncoded();
        if (b == null) throw new InvalidKeyException("unknown key size");
        return b.length * 8;
    }
}
