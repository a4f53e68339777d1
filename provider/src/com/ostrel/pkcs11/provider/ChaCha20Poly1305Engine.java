package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_SALSA20_CHACHA20_POLY1305;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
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
import javax.crypto.Cipher;
import javax.crypto.CipherSpi;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.NoSuchPaddingException;
import javax.crypto.ShortBufferException;
import javax.crypto.spec.IvParameterSpec;

/**
 * ChaCha20-Poly1305 with a 12-byte nonce and a 16-byte tag after the ciphertext. As in
 * {@link GcmEngine}, data and AAD are gathered in Java and the token is called once at doFinal,
 * so that decryption gives nothing before the tag is checked. As with the JDK's own, an
 * encrypting cipher must be initialised again after each doFinal, and never with the key and
 * nonce of its last encryption.
 */
final class ChaCha20Poly1305Engine extends CipherSpi {
    static final int NONCE = 12;
    static final int TAG = 16;

    private final Token token;
    private int opmode;
    private boolean encrypt;
    private TokenSecretKey key;
    private byte[] nonce;
    private final ByteArrayOutputStream aad = new ByteArrayOutputStream();
    private final ByteArrayOutputStream data = new ByteArrayOutputStream();
    private boolean needsNewNonce;
    private byte[] lastEncryptionKeyNonce;
    private boolean dataSeen;

    ChaCha20Poly1305Engine(Token token) {
        this.token = token;
    }

    @Override
    protected void engineSetMode(String mode) throws NoSuchAlgorithmException {
        if (!"None".equalsIgnoreCase(mode)) throw new NoSuchAlgorithmException("ChaCha20-Poly1305 has no modes");
    }

    @Override
    protected void engineSetPadding(String padding) throws NoSuchPaddingException {
        if (!"NoPadding".equalsIgnoreCase(padding)) throw new NoSuchPaddingException("ChaCha20-Poly1305 takes no padding");
    }

    @Override
    protected int engineGetBlockSize() { return 0; }

    @Override
    protected int engineGetOutputSize(int inputLen) {
        int total = data.size() + Math.max(0, inputLen);
        return encrypt ? total + TAG : Math.max(0, total - TAG);
    }

    @Override
    protected byte[] engineGetIV() { return nonce == null ? null : nonce.clone(); }

    @Override
    protected AlgorithmParameters engineGetParameters() {
        if (nonce == null) return null;
        try {
            AlgorithmParameters p = AlgorithmParameters.getInstance("ChaCha20-Poly1305");
            p.init(new IvParameterSpec(nonce));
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
        IvParameterSpec given = null;
        if (params != null) {
            try {
                given = params.getParameterSpec(IvParameterSpec.class);
            } catch (GeneralSecurityException e) {
                throw new InvalidAlgorithmParameterException("ChaCha20-Poly1305 parameters expected", e);
            }
        }
        engineInit(opmode, key, given, random);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        boolean enc = opmode == Cipher.ENCRYPT_MODE || opmode == Cipher.WRAP_MODE;
        byte[] newNonce;
        if (params == null) {
            if (!enc) throw new InvalidAlgorithmParameterException("decryption needs the nonce");
            newNonce = new byte[NONCE];
            (random != null ? random : new SecureRandom()).nextBytes(newNonce);
        } else if (params instanceof IvParameterSpec) {
            newNonce = ((IvParameterSpec) params).getIV();
        } else {
            throw new InvalidAlgorithmParameterException("IvParameterSpec expected");
        }
        if (newNonce.length != NONCE) {
            throw new InvalidAlgorithmParameterException("ChaCha20-Poly1305 takes a " + NONCE + "-byte nonce, not " + newNonce.length);
        }
        TokenSecretKey k = TokenKeys.secretFor(token, key, TokenKeys.SecretUse.CHACHA20);
        byte[] keyNonce = null;
        if (enc) {
            keyNonce = keyNonce(key, k, newNonce);
            if (lastEncryptionKeyNonce != null && MessageDigest.isEqual(keyNonce, lastEncryptionKeyNonce)) {
                throw new InvalidKeyException("cannot reuse the key and nonce of the last encryption");
            }
        }
        this.key = k;
        this.nonce = newNonce;
        this.opmode = opmode;
        this.encrypt = enc;
        if (enc) lastEncryptionKeyNonce = keyNonce;
        this.needsNewNonce = false;
        reset();
    }

    /**
     * What the re-use check compares: a software key by its value (another object with the same
     * value is the same key), a token key by its object; then the nonce.
     */
    private static byte[] keyNonce(Key given, TokenSecretKey k, byte[] nonce) throws InvalidKeyException {
        ByteBuffer b = ByteBuffer.allocate(1 + 32 + NONCE);
        if (given instanceof TokenSecretKey) {
            b.put((byte) 0).putInt(System.identityHashCode(k.getToken())).putInt(k.getHandle()).position(1 + 32);
        } else {
            byte[] value = given.getEncoded();
            if (value == null) throw new InvalidKeyException("the key has no value");
            try {
                b.put((byte) 1).put(sha256().digest(value));
            } finally {
                Arrays.fill(value, (byte) 0);
            }
        }
        return b.put(nonce).array();
    }

    /** The JDK's own SHA-256 where there is one, so that comparing keys costs no token call. */
    private static MessageDigest sha256() throws InvalidKeyException {
        try {
            return MessageDigest.getInstance("SHA-256", "SUN");
        } catch (GeneralSecurityException e) {
            try {
                return MessageDigest.getInstance("SHA-256");
            } catch (NoSuchAlgorithmException none) {
                throw new InvalidKeyException("no SHA-256 to compare the key with the last one", none);
            }
        }
    }

    private void checkState() {
        if (key == null) throw new IllegalStateException("the cipher is not initialised");
        if (needsNewNonce) throw new IllegalStateException("ChaCha20-Poly1305 encryption must be initialised again with a new nonce");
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
        if (!encrypt && inLen < TAG) {
            reset();
            throw new AEADBadTagException("the input is shorter than the tag");
        }
        int expected = encrypt ? inLen + TAG : inLen - TAG;
        // Room for the whole input when decrypting, as for GCM.
        byte[] out = new byte[encrypt ? expected : inLen];
        NativePKCS11Object k = key.keyObject.object;
        PKCS11MechPar_SALSA20_CHACHA20_POLY1305 param =
                new PKCS11MechPar_SALSA20_CHACHA20_POLY1305(nonce.clone(), aad.size() == 0 ? null : aad.toByteArray());
        try {
            int n = token.call(s -> {
                if (encrypt) {
                    s.encryptInit(CKM_CHACHA20_POLY1305, param, k);
                    return s.encrypt(in, inOff, inLen, out, 0);
                }
                s.decryptInit(CKM_CHACHA20_POLY1305, param, k);
                return s.decrypt(in, inOff, inLen, out, 0);
            });
            if (n != expected) throw new PKCS11Exception("the token gave " + n + " bytes where " + expected + " were due");
            if (encrypt) {
                needsNewNonce = true;
                return out;
            }
            byte[] plain = Arrays.copyOf(out, n);
            Arrays.fill(out, (byte) 0);
            return plain;
        } catch (PKCS11Exception e) {
            Arrays.fill(out, (byte) 0);
            if (!encrypt && GcmEngine.isTagFailure(e)) {
                AEADBadTagException bad = new AEADBadTagException("tag mismatch (" + e.getMessage() + ")");
                bad.initCause(e);
                throw bad;
            }
            throw Lease.failure("ChaCha20-Poly1305 " + (encrypt ? "encryption" : "decryption") + " failed", e);
        } finally {
            reset();
        }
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
        int bits = b.length * 8;
        Arrays.fill(b, (byte) 0);
        return bits;
    }
}
