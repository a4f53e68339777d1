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
import java.security.ProviderException;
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
        this.peerPoint = unambiguous(ECPoints.encode(pub.getW(), spec));
        return null;
    }

    /**
     * The other party's point in a form no token misreads. A token may take the public data
     * either as a raw point or as a DER OCTET STRING around one, and tell them apart by whether
     * the bytes parse as the latter (SoftHSM2 does). A raw point whose first bytes happen to read
     * as such a header (04 7f ... on brainpoolP512r1, 04 81 36 ... on secp224r1) is then misread;
     * that one is given wrapped, which such a token unwraps and any other reads as DER. Every other
     * point is given raw, as the standard has it.
     */
    static byte[] unambiguous(byte[] point) {
        return readsAsOctetString(point) ? ECPoints.toOctetString(point) : point;
    }

    /** Whether the bytes are, as a whole, a DER OCTET STRING: tag 04, a length, that many bytes. */
    static boolean readsAsOctetString(byte[] b) {
        if (b.length < 2 || b[0] != 0x04) return false;
        int first = b[1] & 0xff;
        if (first < 0x80) return 2 + first == b.length;
        int lengthBytes = first & 0x7f;
        if (lengthBytes == 0 || lengthBytes > 3 || b.length < 2 + lengthBytes) return false;
        int length = 0;
        for (int i = 0; i < lengthBytes; i++) length = (length << 8) | (b[2 + i] & 0xff);
        return 2 + lengthBytes + length == b.length;
    }

    @Override
    protected byte[] engineGenerateSecret() {
        if (key == null || peerPoint == null) throw new IllegalStateException("the agreement has no public key yet");
        int len = ECCurves.fieldBytes(key.getParams());
        NativePKCS11Object base = key.keyObject.object;
        byte[] peer = peerPoint;
        peerPoint = null;
        Template t = KeyTemplates.derivedSecret(token, len);
        try {
            return key.keyObject.call(s -> derive(s, base, peer, t));
        } catch (PKCS11Exception e) {
            throw new ProviderException(KeyTemplates.refusal("the token could not derive the secret", e, t), e);
        }
    }

    /**
     * The raw shared secret of CKM_ECDH1_DERIVE (no KDF) with the other party's public value:
     * derived into a short-lived object of template {@code t} (a readable secret of the
     * secret's length, {@link KeyTemplates#derivedSecret}), read and destroyed.
     */
    static byte[] derive(NativePKCS11Session s, NativePKCS11Object base, byte[] otherPublic, Template t) throws PKCS11Exception {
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
