package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.ECPoints;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_ECDH1_DERIVE;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.SecureRandom;
import java.security.interfaces.ECPublicKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.Arrays;
import javax.crypto.KeyAgreementSpi;
import javax.crypto.SecretKey;
import javax.crypto.ShortBufferException;
import javax.crypto.spec.SecretKeySpec;

/**
 * ECDH with the private key on the token (CKM_ECDH1_DERIVE, no KDF): the shared secret is
 * derived into a short-lived session object, read and destroyed. The other party's key is checked
 * here first: same curve, point on the curve. Imported private keys carry CKA_DERIVE.
 */
final class EcdhEngine extends KeyAgreementSpi {
    private final Token token;
    private TokenECPrivateKey key;
    private byte[] peerPoint;

    EcdhEngine(Token token) {
        this.token = token;
    }

    @Override
    protected void engineInit(Key key, SecureRandom random) throws InvalidKeyException {
        TokenPrivateKey k = TokenKeys.privateFor(token, key);
        if (!(k instanceof TokenECPrivateKey)) throw new InvalidKeyException("ECDH needs an EC private key");
        this.key = (TokenECPrivateKey) k;
        this.peerPoint = null;
    }

    @Override
    protected void engineInit(Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        if (params != null) throw new InvalidAlgorithmParameterException("ECDH takes no parameters");
        engineInit(key, random);
    }

    @Override
    protected Key engineDoPhase(Key key, boolean lastPhase) throws InvalidKeyException {
        if (this.key == null) throw new IllegalStateException("the agreement is not initialised");
        if (!lastPhase) throw new IllegalStateException("ECDH has one phase only");
        if (!(key instanceof ECPublicKey)) throw new InvalidKeyException("an EC public key is needed");
        ECPublicKey pub = (ECPublicKey) key;
        String curve = ECCurves.curveName(pub.getParams());
        if (curve == null || !curve.equals(this.key.getCurveName())) {
            throw new InvalidKeyException("the public key is not on the private key's curve (" + this.key.getCurveName() + ")");
        }
        ECParameterSpec spec = this.key.getParams();
        if (!ECPoints.isOnCurve(pub.getW(), spec)) throw new InvalidKeyException("the public point is not on the curve");
        this.peerPoint = ECPoints.encode(pub.getW(), spec);
        return null;
    }

    @Override
    protected byte[] engineGenerateSecret() {
        if (key == null || peerPoint == null) throw new IllegalStateException("the agreement has no public key yet");
        int len = ECCurves.fieldBytes(key.getParams());
        NativePKCS11Object base = key.keyObject.object;
        byte[] peer = peerPoint;
        peerPoint = null;
        try {
            return key.keyObject.call(s -> derive(s, base, peer, len));
        } catch (PKCS11Exception e) {
            throw Lease.failure("the token could not derive the secret", e);
        }
    }

    /**
     * The raw shared secret of CKM_ECDH1_DERIVE (no KDF) with the other party's public value:
     * derived into a short-lived session object, read and destroyed.
     */
    static byte[] derive(NativePKCS11Session s, NativePKCS11Object base, byte[] otherPublic, int len) throws PKCS11Exception {
        Template t = new Template().with(CKA_CLASS, CKO_SECRET_KEY).with(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                .with(CKA_TOKEN, false).with(CKA_PRIVATE, false).with(CKA_SENSITIVE, false).with(CKA_EXTRACTABLE, true)
                .with(CKA_VALUE_LEN, len);
        NativePKCS11Object secret = s.deriveKey(CKM_ECDH1_DERIVE, new PKCS11MechPar_ECDH1_DERIVE(CKD_NULL, null, otherPublic),
                base, t.types(), t.values());
        try {
            return secret.getByteArrayAttributeValue(CKA_VALUE);
        } finally {
            secret.destroy();
        }
    }

    /** A shared secret as a key of the algorithm asked for; the secret's array is wiped. */
    static SecretKey secretKey(byte[] s, String algorithm) throws NoSuchAlgorithmException {
        if (algorithm == null) throw new NoSuchAlgorithmException("no algorithm given");
        try {
            return new SecretKeySpec(s, algorithm.equalsIgnoreCase("TlsPremasterSecret") ? "TlsPremasterSecret" : algorithm);
        } finally {
            Arrays.fill(s, (byte) 0);
        }
    }

    @Override
    protected int engineGenerateSecret(byte[] sharedSecret, int offset) throws ShortBufferException {
        int len = ECCurves.fieldBytes(key.getParams());
        if (sharedSecret.length - offset < len) throw new ShortBufferException("the secret needs " + len + " bytes");
        byte[] s = engineGenerateSecret();
        System.arraycopy(s, 0, sharedSecret, offset, s.length);
        Arrays.fill(s, (byte) 0);
        return len;
    }

    @Override
    protected SecretKey engineGenerateSecret(String algorithm) throws NoSuchAlgorithmException {
        if (algorithm == null) throw new NoSuchAlgorithmException("no algorithm given");
        return secretKey(engineGenerateSecret(), algorithm);
    }
}
