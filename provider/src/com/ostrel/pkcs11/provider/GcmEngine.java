package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11MechPar_GCM;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import javax.crypto.Cipher;
import javax.crypto.NoSuchPaddingException;
import javax.crypto.spec.GCMParameterSpec;

/**
 * AES-GCM, in the AEAD flow of {@link AeadEngine}: data and AAD are gathered in Java and the
 * token is called once at doFinal. As with the JDK's own GCM, an encrypting cipher must be
 * initialised again with a new IV after each doFinal, and never with the key and IV of its last
 * encryption.
 */
final class GcmEngine extends AeadEngine {
    /** The longest IV the provider passes on; longer ones are refused rather than risked. */
    static final int MAX_IV = 256;

    private int tagBits = 128;
    /** The key and IV of the last encryption, and of the one initialised now. */
    private AeadEngine.KeyAndIv lastEncryption;
    private AeadEngine.KeyAndIv current;

    GcmEngine(Token token) {
        super(token, "GCM", "IV", CKM_AES_GCM, GCMParameterSpec.class);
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
    int tagLength() { return tagBits / 8; }

    @Override
    AlgorithmParameterSpec parameterSpec() { return new GCMParameterSpec(tagBits, iv); }

    @Override
    Object mechanismParameter(byte[] aad) { return new PKCS11MechPar_GCM(iv.clone(), aad, tagBits); }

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
        AeadEngine.KeyAndIv keyIv = enc ? AeadEngine.KeyAndIv.of(k, newIv) : null;
        if (enc && keyIv.sameAs(lastEncryption)) {
            throw new InvalidAlgorithmParameterException("cannot reuse the key and IV of the last encryption");
        }
        this.current = keyIv;
        this.tagBits = newTag;
        start(opmode, enc, k, newIv);
    }

    /** The key and IV of an encryption done are not to be used for the next one. */
    @Override
    void encrypted() {
        lastEncryption = current;
    }
}
