package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.io.ByteArrayOutputStream;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import java.util.Arrays;
import javax.crypto.AEADBadTagException;
import javax.crypto.BadPaddingException;
import javax.crypto.CipherSpi;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.ShortBufferException;

/**
 * The AEAD ciphers' flow ({@link GcmEngine}, {@link ChaCha20Poly1305Engine}): data and AAD are
 * gathered in Java and the token is called once at doFinal, so that decryption gives nothing
 * before the tag is checked (and encryption has the AAD before the data). A refused decryption
 * is an AEADBadTagException and leaves the caller's output untouched. An encrypting cipher must
 * be initialised again after each doFinal. Each engine reads its own parameters, checks the
 * re-use of its key and IV, and gives the token its mechanism parameter.
 */
abstract class AeadEngine extends CipherSpi {
    final Token token;
    /** The cipher's name in messages and for its AlgorithmParameters. */
    private final String name;
    /** What the cipher calls its IV in messages. */
    private final String ivName;
    private final int mechanism;
    private final Class<? extends AlgorithmParameterSpec> specClass;

    private int opmode;
    boolean encrypt;
    TokenSecretKey key;
    byte[] iv;
    private final ByteArrayOutputStream aad = new ByteArrayOutputStream();
    private final ByteArrayOutputStream data = new ByteArrayOutputStream();
    private boolean needsNewIv;
    private boolean dataSeen;

    AeadEngine(Token token, String name, String ivName, int mechanism, Class<? extends AlgorithmParameterSpec> specClass) {
        this.token = token;
        this.name = name;
        this.ivName = ivName;
        this.mechanism = mechanism;
        this.specClass = specClass;
    }

    /** The tag's length in bytes. */
    abstract int tagLength();

    /** The parameters {@link #engineGetParameters} gives, for the current IV. */
    abstract AlgorithmParameterSpec parameterSpec();

    /** The mechanism parameter for the current IV and this AAD (null for none). */
    abstract Object mechanismParameter(byte[] aad);

    /** Called after each encryption the token did. */
    void encrypted() {}

    /**
     * Ends an initialisation whose parameters and key the engine has accepted: the cipher is
     * ready for AAD and data.
     */
    final void start(int opmode, boolean encrypt, TokenSecretKey key, byte[] iv) {
        this.key = key;
        this.iv = iv;
        this.opmode = opmode;
        this.encrypt = encrypt;
        this.needsNewIv = false;
        reset();
    }

    @Override
    protected int engineGetOutputSize(int inputLen) {
        int total = data.size() + Math.max(0, inputLen);
        return encrypt ? total + tagLength() : Math.max(0, total - tagLength());
    }

    @Override
    protected byte[] engineGetIV() { return iv == null ? null : iv.clone(); }

    @Override
    protected AlgorithmParameters engineGetParameters() {
        if (iv == null) return null;
        try {
            AlgorithmParameters p = AlgorithmParameters.getInstance(name);
            p.init(parameterSpec());
            return p;
        } catch (GeneralSecurityException e) {
            return null;
        }
    }

    @Override
    protected void engineInit(int opmode, Key key, SecureRandom random) throws InvalidKeyException {
        CipherSupport.withoutParameters(p -> engineInit(opmode, key, p, random));
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameters params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        engineInit(opmode, key, CipherSupport.specOf(params, specClass, name + " parameters expected"), random);
    }

    private void checkState() {
        if (key == null) throw new IllegalStateException("the cipher is not initialised");
        if (needsNewIv) throw new IllegalStateException(name + " encryption must be initialised again with a new " + ivName);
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
        int tagLen = tagLength();
        if (!encrypt && inLen < tagLen) {
            reset();
            throw new AEADBadTagException("the input is shorter than the tag");
        }
        int expected = encrypt ? inLen + tagLen : inLen - tagLen;
        // Room for the whole input when decrypting: some tokens ask for it before they check the tag.
        byte[] out = new byte[encrypt ? expected : inLen];
        NativePKCS11Object k = key.keyObject.object;
        Object param = mechanismParameter(aad.size() == 0 ? null : aad.toByteArray());
        try {
            int n = crypt(param, k, in, inOff, inLen, out);
            if (n != expected) throw new PKCS11Exception("the token gave " + n + " bytes where " + expected + " were due");
            if (encrypt) {
                encrypted();
                needsNewIv = true;
                return out;
            }
            byte[] plain = Arrays.copyOf(out, n);
            Arrays.fill(out, (byte) 0);
            return plain;
        } catch (PKCS11Exception e) {
            Arrays.fill(out, (byte) 0);
            if (!encrypt && isTagFailure(e)) {
                AEADBadTagException bad = new AEADBadTagException("tag mismatch (" + e.getMessage() + ")");
                bad.initCause(e);
                throw bad;
            }
            throw Lease.failure(name + " " + (encrypt ? "encryption" : "decryption") + " failed", e);
        } finally {
            reset();
        }
    }

    /** The token's operation on the whole input, single-part in one session call. */
    int crypt(Object param, NativePKCS11Object k, byte[] in, int inOff, int inLen, byte[] out) throws PKCS11Exception {
        return key.keyObject.call(s -> {
            if (encrypt) {
                s.encryptInit(mechanism, param, k);
                return s.encrypt(in, inOff, inLen, out, 0);
            }
            s.decryptInit(mechanism, param, k);
            return s.decrypt(in, inOff, inLen, out, 0);
        });
    }

    /**
     * A key and IV of an encryption, as the re-use check compares them: a software key by its
     * value (another object with the same value is the same key, and so is the same object after
     * its imported token object was collected and made anew), through the digest its import
     * keeps; a token key by its token and handle (the same key fetched twice from a KeyStore is
     * one key); then the IV.
     */
    static final class KeyAndIv {
        private final Token token;
        private final int handle;
        private final byte[] valueDigest;
        private final byte[] iv;

        private KeyAndIv(Token token, int handle, byte[] valueDigest, byte[] iv) {
            this.token = token;
            this.handle = handle;
            this.valueDigest = valueDigest;
            this.iv = iv.clone();
        }

        /**
         * @param k the token key the caller's key is used as
         * @param iv the IV or nonce
         */
        static KeyAndIv of(TokenSecretKey k, byte[] iv) {
            if (k.importedValueDigest != null) return new KeyAndIv(null, 0, k.importedValueDigest, iv);
            return new KeyAndIv(k.getToken(), k.getHandle(), null, iv);
        }

        boolean sameAs(KeyAndIv o) {
            if (o == null) return false;
            boolean sameKey = valueDigest != null
                    ? o.valueDigest != null && MessageDigest.isEqual(valueDigest, o.valueDigest)
                    : o.valueDigest == null && token == o.token && handle == o.handle;
            return sameKey && MessageDigest.isEqual(iv, o.iv);
        }
    }

    /** The errors with which tokens refuse a decryption whose tag does not match. */
    static boolean isTagFailure(PKCS11Exception e) {
        return Codes.in(Codes.TAG_MISMATCH, e);
    }

    private void reset() {
        aad.reset();
        data.reset();
        dataSeen = false;
    }

    @Override
    protected int engineDoFinal(byte[] input, int offset, int len, byte[] output, int outOff)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        return CipherSupport.intoOutput(engineGetOutputSize(input == null ? 0 : len), output, outOff,
                () -> engineDoFinal(input, offset, len));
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
