package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.math.BigInteger;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.ProviderException;
import java.security.SecureRandom;
import java.security.interfaces.XECKey;
import java.security.interfaces.XECPublicKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.NamedParameterSpec;
import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.KeyAgreementSpi;
import javax.crypto.SecretKey;
import javax.crypto.ShortBufferException;

/**
 * XDH (X25519, X448) with the private key on the token: CKM_ECDH1_DERIVE with the other party's
 * u-coordinate as raw bytes (no KDF), into a short-lived session object that is read and
 * destroyed. As the JDK's XDH does, the secret is computed in {@code doPhase}, and an all-zero
 * secret (a public key of small order) is refused there. Imported private keys carry
 * CKA_DERIVE and are kept as the token keeps such keys ({@link TokenKeys#montgomeryKeyType}).
 */
final class XdhEngine extends KeyAgreementSpi {
    private static final BigInteger P25519 = BigInteger.TWO.pow(255).subtract(BigInteger.valueOf(19));
    private static final BigInteger P448 = BigInteger.TWO.pow(448).subtract(BigInteger.TWO.pow(224)).subtract(BigInteger.ONE);
    /** Codes by which the token refuses the public key rather than fails. */

    private final Token token;
    private TokenXECPrivateKey key;
    private byte[] secret;

    XdhEngine(Token token) {
        this.token = token;
    }

    /**
     * Whether the token does X25519 as ECDH on CKK_EC keys of curve25519: one derivation of
     * RFC 7748's first vector (section 6.1) in a pooled session, its objects destroyed after.
     * Only a token that lists none of the Edwards mechanisms is asked: one that knows the newer
     * key types would list the Montgomery ones for X25519, and SoftHSM2 (which lists Edwards
     * mechanisms) crashes when asked to derive on a curve it does not know.
     */
    static boolean x25519OnEcKeys(Token token) {
        if (token.supports(CKM_EC_EDWARDS_KEY_PAIR_GEN, 0) || token.supports(CKM_EDDSA, 0)) return false;
        HexFormat hex = HexFormat.of();
        byte[] scalar = hex.parseHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        byte[] otherU = hex.parseHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
        byte[] shared = hex.parseHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        Template priv = new Template().with(CKA_CLASS, CKO_PRIVATE_KEY).with(CKA_KEY_TYPE, CKK_EC).with(CKA_TOKEN, false)
                .with(CKA_PRIVATE, false).with(CKA_DERIVE, true).with(CKA_EC_PARAMS, TokenKeys.CURVE25519_EC_PARAMS.clone())
                .with(CKA_VALUE, scalar);
        // The probe's own objects, which no configuration changes.
        Template secret = new Template().with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                .with(CKA_TOKEN, false).with(CKA_PRIVATE, false).with(CKA_SENSITIVE, false).with(CKA_EXTRACTABLE, true)
                .with(CKA_VALUE_LEN, 32);
        try {
            return token.call(s -> {
                NativePKCS11Object base = s.createObject(priv.types(), priv.values());
                try {
                    return Arrays.equals(shared, EcdhEngine.derive(s, base, otherU, secret));
                } finally {
                    base.destroy();
                }
            });
        } catch (PKCS11Exception e) {
            return false;
        }
    }

    @Override
    protected void engineInit(Key key, SecureRandom random) throws InvalidKeyException {
        // Checked before any import, so that a key of another kind never reaches the token.
        if (!(key instanceof XECKey && key instanceof PrivateKey)) {
            throw new InvalidKeyException("XDH needs an XDH private key, not " + (key == null ? "null" : key.getAlgorithm()));
        }
        TokenKeys.montgomeryName(((XECKey) key).getParams());
        TokenPrivateKey k = TokenKeys.privateFor(token, key);
        if (!(k instanceof TokenXECPrivateKey)) throw new InvalidKeyException("XDH needs an XDH private key");
        this.key = (TokenXECPrivateKey) k;
        clear();
    }

    @Override
    protected void engineInit(Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        if (params != null) {
            if (!(params instanceof NamedParameterSpec)) throw new InvalidAlgorithmParameterException("XDH takes a NamedParameterSpec only");
            if (key instanceof XECKey && !TokenKeys.montgomeryName(((XECKey) key).getParams())
                    .equalsIgnoreCase(((NamedParameterSpec) params).getName())) {
                throw new InvalidAlgorithmParameterException("the parameters are not the key's curve");
            }
        }
        engineInit(key, random);
    }

    @Override
    protected Key engineDoPhase(Key key, boolean lastPhase) throws InvalidKeyException {
        if (this.key == null) throw new IllegalStateException("the agreement is not initialised");
        if (secret != null) throw new IllegalStateException("the phase is done; generate the secret first");
        if (!lastPhase) throw new IllegalStateException("XDH has one phase only");
        if (!(key instanceof XECPublicKey)) throw new InvalidKeyException("an XDH public key is needed");
        XECPublicKey pub = (XECPublicKey) key;
        String curve = this.key.getParams().getName();
        if (!curve.equals(TokenKeys.montgomeryName(pub.getParams()))) {
            throw new InvalidKeyException("the public key is not on the private key's curve (" + curve + ")");
        }
        int len = TokenKeys.montgomeryLength(curve);
        byte[] u = littleEndian(pub.getU().mod(curve.equals("X25519") ? P25519 : P448), len);
        NativePKCS11Object base = this.key.keyObject.object;
        Template t = KeyTemplates.derivedSecret(token, len);
        byte[] s;
        try {
            s = this.key.keyObject.call(session -> EcdhEngine.derive(session, base, u, t));
        } catch (PKCS11Exception e) {
            if (Codes.in(Codes.KEY_REFUSED, e)) {
                throw new InvalidKeyException("the token refused the public key: " + e.getMessage(), e);
            }
            throw new ProviderException(KeyTemplates.refusal("the token could not derive the secret", e, t), e);
        }
        int bits = 0;
        for (byte b : s) bits |= b;
        if (bits == 0) throw new InvalidKeyException("the public key has small order: the secret is zero");
        if (s.length != len) throw new InvalidKeyException("the token gave a secret of " + s.length + " bytes, not " + len);
        secret = s;
        return null;
    }

    /** The u-coordinate's bytes as XDH sends them: little-endian, of the curve's length. */
    static byte[] littleEndian(BigInteger u, int len) {
        byte[] b = TokenKeys.fixed(u, len);
        for (int i = 0, j = len - 1; i < j; i++, j--) {
            byte x = b[i];
            b[i] = b[j];
            b[j] = x;
        }
        return b;
    }

    private void clear() {
        if (secret != null) Arrays.fill(secret, (byte) 0);
        secret = null;
    }

    @Override
    protected byte[] engineGenerateSecret() {
        if (secret == null) throw new IllegalStateException("the agreement has no public key yet");
        byte[] s = secret;
        secret = null;
        return s;
    }

    @Override
    protected int engineGenerateSecret(byte[] sharedSecret, int offset) throws ShortBufferException {
        if (secret == null) throw new IllegalStateException("the agreement has no public key yet");
        if (sharedSecret.length - offset < secret.length) throw new ShortBufferException("the secret needs " + secret.length + " bytes");
        int len = secret.length;
        System.arraycopy(secret, 0, sharedSecret, offset, len);
        clear();
        return len;
    }

    @Override
    protected SecretKey engineGenerateSecret(String algorithm) throws NoSuchAlgorithmException {
        if (algorithm == null) throw new NoSuchAlgorithmException("no algorithm given");
        return EcdhEngine.secretKey(engineGenerateSecret(), algorithm);
    }
}
