package com.ostrel.pkcs11.provider;

import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.NoSuchAlgorithmException;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.Arrays;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.ShortBufferException;
import javax.crypto.spec.SecretKeySpec;

/**
 * What the cipher engines share: the Cipher SPI's plumbing around their own initialisation and
 * operation (parameters read from {@link AlgorithmParameters}, initialisation without
 * parameters, wrap and unwrap as one operation on a key's encoding), and keys rebuilt after
 * unwrapping.
 */
final class CipherSupport {
    private CipherSupport() {}

    /** An engine's initialisation with the given parameters (null for none). */
    @FunctionalInterface
    interface Init {
        void init(AlgorithmParameterSpec params) throws InvalidKeyException, InvalidAlgorithmParameterException;
    }

    /** An engine's whole operation on one input, as its doFinal. */
    @FunctionalInterface
    interface Operation {
        byte[] apply(byte[] input) throws IllegalBlockSizeException, BadPaddingException;
    }

    /** What doFinal gives, to be copied to the caller's output. */
    @FunctionalInterface
    interface Final {
        byte[] run() throws IllegalBlockSizeException, BadPaddingException;
    }

    /**
     * Initialisation without parameters, as {@code engineInit(opmode, key, random)}: parameters the
     * engine cannot do without are a fault of the key's use, so their refusal becomes an
     * InvalidKeyException.
     */
    static void withoutParameters(Init init) throws InvalidKeyException {
        withoutParameters("", init);
    }

    /** As {@link #withoutParameters(Init)}, with {@code prefix} before the refusal's message. */
    static void withoutParameters(String prefix, Init init) throws InvalidKeyException {
        try {
            init.init(null);
        } catch (InvalidAlgorithmParameterException e) {
            throw new InvalidKeyException(prefix + e.getMessage(), e);
        }
    }

    /** The parameters as {@code type}, null for none; {@code expected} is the refusal's message. */
    static <T extends AlgorithmParameterSpec> T specOf(AlgorithmParameters params, Class<T> type, String expected)
            throws InvalidAlgorithmParameterException {
        if (params == null) return null;
        try {
            return params.getParameterSpec(type);
        } catch (GeneralSecurityException e) {
            throw new InvalidAlgorithmParameterException(expected, e);
        }
    }

    /** Refuses a wrap or unwrap in a cipher that was not initialised for it. */
    static void requireMode(int opmode, int wanted) {
        if (opmode != wanted) {
            throw new IllegalStateException("the cipher is not in " + (wanted == Cipher.WRAP_MODE ? "wrap" : "unwrap") + " mode");
        }
    }

    /** {@code engineWrap}: the key's encoding encrypted by {@code encrypt}. */
    static byte[] wrap(int opmode, Key key, Operation encrypt) throws IllegalBlockSizeException, InvalidKeyException {
        requireMode(opmode, Cipher.WRAP_MODE);
        byte[] enc = encodingOf(key);
        try {
            return encrypt.apply(enc);
        } catch (BadPaddingException e) {
            throw new InvalidKeyException(e);
        }
    }

    /**
     * {@code engineUnwrap}: {@code wrapped} decrypted by {@code decrypt}, as a key. A secret key
     * of a type the token keeps (AES, DESede, ChaCha20, a MAC key) goes onto the token as an
     * unwrapped key, sensitive and unextractable unless the configuration says otherwise, and its
     * value is wiped here; other keys (a TLS secret, a public key, a private key) are the JDK's
     * own types.
     */
    static Key unwrap(Token token, int opmode, byte[] wrapped, String algorithm, int type, Operation decrypt)
            throws InvalidKeyException, NoSuchAlgorithmException {
        requireMode(opmode, Cipher.UNWRAP_MODE);
        byte[] plain;
        try {
            plain = decrypt.apply(wrapped);
        } catch (IllegalBlockSizeException | BadPaddingException e) {
            throw new InvalidKeyException("cannot unwrap: " + e.getMessage(), e);
        }
        if (type == Cipher.SECRET_KEY && algorithm != null && TokenKeys.SecretUse.kept(algorithm) != null) {
            try {
                return TokenKeys.unwrappedSecret(token, plain, TokenKeys.SecretUse.kept(algorithm), algorithm);
            } finally {
                Arrays.fill(plain, (byte) 0);
            }
        }
        return unwrapped(plain, algorithm, type);
    }

    /**
     * doFinal into the caller's output for an engine whose output size is exact: a short output
     * is refused before the operation, which then leaves the engine as it was.
     */
    static int intoOutput(int need, byte[] output, int outOff, Final doFinal)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        if (output == null || output.length - outOff < need) throw new ShortBufferException("the output needs " + need + " bytes");
        byte[] out = doFinal.run();
        System.arraycopy(out, 0, output, outOff, out.length);
        return out.length;
    }

    /** A secret key's size in bits, a token key's without asking for its value. */
    static int secretKeyBits(Key key) throws InvalidKeyException {
        if (key instanceof TokenSecretKey) return ((TokenSecretKey) key).length * 8;
        byte[] b = key.getEncoded();
        if (b == null) throw new InvalidKeyException("unknown key size");
        int bits = b.length * 8;
        Arrays.fill(b, (byte) 0);
        return bits;
    }

    /** The key a decrypted key encoding stands for, as the JDK's own types. */
    static Key unwrapped(byte[] encoded, String algorithm, int type) throws InvalidKeyException, NoSuchAlgorithmException {
        try {
            switch (type) {
                case Cipher.SECRET_KEY:
                    return new SecretKeySpec(encoded, algorithm);
                case Cipher.PRIVATE_KEY: {
                    KeyFactory kf = JdkKeys.keyFactory(algorithm);
                    return kf.generatePrivate(new PKCS8EncodedKeySpec(encoded));
                }
                case Cipher.PUBLIC_KEY: {
                    KeyFactory kf = JdkKeys.keyFactory(algorithm);
                    return kf.generatePublic(new X509EncodedKeySpec(encoded));
                }
                default:
                    throw new InvalidKeyException("unknown key type " + type);
            }
        } catch (NoSuchAlgorithmException | InvalidKeyException e) {
            throw e;
        } catch (GeneralSecurityException | IllegalArgumentException e) {
            throw new InvalidKeyException("the unwrapped bytes are not a " + algorithm + " key", e);
        }
    }

    /** The key's encoding, which wrapping encrypts; a key without one cannot be wrapped this way. */
    static byte[] encodingOf(Key key) throws InvalidKeyException {
        byte[] b = key.getEncoded();
        if (b == null) throw new InvalidKeyException("the key has no encoding to wrap: " + key);
        return b;
    }
}
