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
