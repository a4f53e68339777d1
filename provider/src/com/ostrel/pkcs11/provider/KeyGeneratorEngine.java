package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidParameterException;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import javax.crypto.KeyGeneratorSpi;
import javax.crypto.SecretKey;

/**
 * Secret keys generated on the token: AES, DESede, ChaCha20, and HMAC keys (generic secrets as long as the
 * hash's output by default). They are sensitive session objects, extractable only by wrapping.
 */
final class KeyGeneratorEngine extends KeyGeneratorSpi {
    private final Token token;
    private final String algorithm;
    private int bytes;

    KeyGeneratorEngine(Token token, String algorithm) {
        this.token = token;
        this.algorithm = algorithm;
        switch (algorithm) {
            case "AES": bytes = 16; break;
            case "DESede": bytes = 24; break;
            case "ChaCha20": bytes = 32; break;
            case "HmacSHA1": bytes = 20; break;
            case "HmacSHA224": bytes = 28; break;
            case "HmacSHA256": bytes = 32; break;
            case "HmacSHA384": bytes = 48; break;
            default: bytes = 64;
        }
    }

    @Override
    protected void engineInit(SecureRandom random) {}

    @Override
    protected void engineInit(AlgorithmParameterSpec params, SecureRandom random) throws InvalidAlgorithmParameterException {
        throw new InvalidAlgorithmParameterException("no parameters; give the key size");
    }

    @Override
    protected void engineInit(int keysize, SecureRandom random) {
        switch (algorithm) {
            case "AES":
                if (keysize != 128 && keysize != 192 && keysize != 256) throw new InvalidParameterException("AES keys have 128, 192 or 256 bits");
                bytes = keysize / 8;
                break;
            case "DESede":
                if (keysize != 112 && keysize != 168 && keysize != 192) throw new InvalidParameterException("DESede keys have 112 or 168 bits");
                bytes = 24;
                break;
            case "ChaCha20":
                if (keysize != 256) throw new InvalidParameterException("ChaCha20 keys have 256 bits");
                break;
            default:
                if (keysize <= 0 || keysize % 8 != 0) throw new InvalidParameterException("key sizes are whole bytes");
                bytes = keysize / 8;
        }
    }

    @Override
    protected SecretKey engineGenerateKey() {
        Template t = new Template().with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_TOKEN, false).with(CKA_PRIVATE, token.isLoggedIn())
                .with(CKA_SENSITIVE, true).with(CKA_EXTRACTABLE, true).with(CKA_SIGN, true).with(CKA_VERIFY, true);
        int mech;
        int type;
        switch (algorithm) {
            case "AES":
                mech = CKM_AES_KEY_GEN;
                type = CKK_AES;
                t.with(CKA_VALUE_LEN, bytes);
                break;
            case "DESede":
                mech = CKM_DES3_KEY_GEN;
                type = CKK_DES3;
                break;
            case "ChaCha20":
                mech = CKM_CHACHA20_KEY_GEN;
                type = CKK_CHACHA20;
                t.with(CKA_VALUE_LEN, bytes);
                break;
            default:
                mech = CKM_GENERIC_SECRET_KEY_GEN;
                type = CKK_GENERIC_SECRET;
                t.with(CKA_VALUE_LEN, bytes);
        }
        // A generic secret is a KDF's input keying material too.
        if (type == CKK_GENERIC_SECRET) t.with(CKA_DERIVE, true);
        if (type != CKK_GENERIC_SECRET) t.with(CKA_ENCRYPT, true).with(CKA_DECRYPT, true).with(CKA_WRAP, true).with(CKA_UNWRAP, true);
        t.with(CKA_KEY_TYPE, type);
        try {
            NativePKCS11Object o = token.generateKey(mech, null, t.types(), t.values());
            return new TokenSecretKey(KeyObject.owned(token, o.getObjectID()), algorithm, type, bytes, false);
        } catch (PKCS11Exception e) {
            throw Lease.failure("the token could not generate the " + algorithm + " key", e);
        }
    }
}
