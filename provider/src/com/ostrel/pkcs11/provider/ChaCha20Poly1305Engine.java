package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11MechPar_SALSA20_CHACHA20_POLY1305;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import javax.crypto.Cipher;
import javax.crypto.NoSuchPaddingException;
import javax.crypto.spec.IvParameterSpec;

/**
 * ChaCha20-Poly1305 with a 12-byte nonce and a 16-byte tag after the ciphertext, in the AEAD
 * flow of {@link AeadEngine}, as {@link GcmEngine}: data and AAD are gathered in Java and the
 * token is called once at doFinal, so that decryption gives nothing before the tag is checked.
 * As with the JDK's own, an encrypting cipher must be initialised again after each doFinal, and
 * never with the key and nonce of its last encryption.
 */
final class ChaCha20Poly1305Engine extends AeadEngine {
    static final int NONCE = 12;
    static final int TAG = 16;

    private AeadEngine.KeyAndIv lastEncryption;

    ChaCha20Poly1305Engine(Token token) {
        super(token, "ChaCha20-Poly1305", "nonce", CKM_CHACHA20_POLY1305, IvParameterSpec.class);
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
    int tagLength() { return TAG; }

    @Override
    AlgorithmParameterSpec parameterSpec() { return new IvParameterSpec(iv); }

    @Override
    Object mechanismParameter(byte[] aad) { return new PKCS11MechPar_SALSA20_CHACHA20_POLY1305(iv.clone(), aad); }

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
        if (enc) {
            AeadEngine.KeyAndIv keyNonce = AeadEngine.KeyAndIv.of(k, newNonce);
            if (keyNonce.sameAs(lastEncryption)) throw new InvalidKeyException("cannot reuse the key and nonce of the last encryption");
            lastEncryption = keyNonce;
        }
        start(opmode, enc, k, newNonce);
    }
}
