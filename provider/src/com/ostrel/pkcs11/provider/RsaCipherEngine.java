package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_RSA_PKCS_OAEP;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.interfaces.RSAKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.MGF1ParameterSpec;
import java.util.Arrays;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.CipherSpi;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.NoSuchPaddingException;
import javax.crypto.ShortBufferException;
import javax.crypto.spec.OAEPParameterSpec;
import javax.crypto.spec.PSource;

/**
 * RSA encryption: PKCS #1 v1.5 (CKM_RSA_PKCS), none (CKM_RSA_X_509) and OAEP. OAEP with SHA-1,
 * MGF1 with SHA-1 and no label goes to the token's CKM_RSA_PKCS_OAEP; any other OAEP parameters
 * (SHA-2, labels), which tokens support unevenly, are padded and checked here around the token's
 * raw RSA operation, so the private key still never leaves the token.
 */
final class RsaCipherEngine extends CipherSpi {
    enum Padding { PKCS1, NONE, OAEP }

    private final Token token;
    private Padding padding;
    private final String oaepDigest;
    private OAEPParameterSpec oaep;
    private int opmode;
    private boolean encrypt;
    private TokenPrivateKey privateKey;
    private KeyObject publicKey;
    /** The modulus of the public key, for the range check of raw RSA. */
    private BigInteger publicModulus;
    private int k;
    private final ByteArrayOutputStream data = new ByteArrayOutputStream();
    private SecureRandom random;

    RsaCipherEngine(Token token, Padding padding, String oaepDigest) {
        this.token = token;
        this.padding = padding;
        this.oaepDigest = oaepDigest;
    }

    @Override
    protected void engineSetMode(String mode) throws NoSuchAlgorithmException {
        if (!"ECB".equalsIgnoreCase(mode) && !"NONE".equalsIgnoreCase(mode)) throw new NoSuchAlgorithmException("RSA has no mode " + mode);
    }

    @Override
    protected void engineSetPadding(String p) throws NoSuchPaddingException {
        String mine = padding == Padding.PKCS1 ? "PKCS1Padding" : padding == Padding.NONE ? "NoPadding" : null;
        if (mine != null ? !mine.equalsIgnoreCase(p) : !p.toUpperCase().startsWith("OAEP")) {
            throw new NoSuchPaddingException("no padding " + p + " here");
        }
    }

    @Override
    protected int engineGetBlockSize() { return 0; }

    @Override
    protected int engineGetOutputSize(int inputLen) { return k; }

    @Override
    protected byte[] engineGetIV() { return null; }

    @Override
    protected AlgorithmParameters engineGetParameters() {
        if (padding != Padding.OAEP) return null;
        try {
            AlgorithmParameters p = AlgorithmParameters.getInstance("OAEP");
            p.init(oaepSpec());
            return p;
        } catch (GeneralSecurityException e) {
            return null;
        }
    }

    private OAEPParameterSpec oaepSpec() {
        if (oaep != null) return oaep;
        String d = oaepDigest == null ? "SHA-1" : oaepDigest;
        return new OAEPParameterSpec(d, "MGF1", MGF1ParameterSpec.SHA1, PSource.PSpecified.DEFAULT);
    }

    @Override
    protected void engineInit(int opmode, Key key, SecureRandom random) throws InvalidKeyException {
        CipherSupport.withoutParameters(p -> engineInit(opmode, key, p, random));
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameters params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        engineInit(opmode, key, CipherSupport.specOf(params, OAEPParameterSpec.class, "OAEP parameters expected"), random);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        if (params != null) {
            if (padding != Padding.OAEP || !(params instanceof OAEPParameterSpec)) {
                throw new InvalidAlgorithmParameterException("only OAEP takes parameters: OAEPParameterSpec");
            }
            OAEPParameterSpec o = (OAEPParameterSpec) params;
            if (!"MGF1".equalsIgnoreCase(o.getMGFAlgorithm()) || !(o.getMGFParameters() instanceof MGF1ParameterSpec)) {
                throw new InvalidAlgorithmParameterException("only MGF1 is supported");
            }
            if (!(o.getPSource() instanceof PSource.PSpecified)) throw new InvalidAlgorithmParameterException("PSpecified expected");
            try {
                MessageDigest.getInstance(o.getDigestAlgorithm());
                MessageDigest.getInstance(((MGF1ParameterSpec) o.getMGFParameters()).getDigestAlgorithm());
            } catch (NoSuchAlgorithmException e) {
                throw new InvalidAlgorithmParameterException(e.getMessage(), e);
            }
            this.oaep = o;
        } else {
            this.oaep = null;
        }
        boolean enc = opmode == Cipher.ENCRYPT_MODE || opmode == Cipher.WRAP_MODE;
        privateKey = null;
        publicKey = null;
        if (key instanceof PublicKey) {
            if (!enc) throw new InvalidKeyException("decryption needs the private key");
            if (!(key instanceof RSAKey)) throw new InvalidKeyException("an RSA key is needed");
            publicKey = TokenKeys.publicFor(token, key);
            publicModulus = ((RSAKey) key).getModulus();
        } else if (key instanceof PrivateKey) {
            if (enc) throw new InvalidKeyException("encryption with a private key is not offered; use Signature");
            privateKey = TokenKeys.privateFor(token, key);
            if (!(privateKey instanceof TokenRSAPrivateKey)) throw new InvalidKeyException("an RSA key is needed");
        } else {
            throw new InvalidKeyException("an RSA public or private key is needed");
        }
        this.k = (((RSAKey) (publicKey != null ? key : privateKey)).getModulus().bitLength() + 7) / 8;
        this.opmode = opmode;
        this.encrypt = enc;
        this.random = random;
        data.reset();
    }

    @Override
    protected byte[] engineUpdate(byte[] input, int offset, int len) {
        if (k == 0) throw new IllegalStateException("the cipher is not initialised");
        if (input != null) data.write(input, offset, len);
        return new byte[0];
    }

    @Override
    protected int engineUpdate(byte[] input, int offset, int len, byte[] output, int outOff) {
        engineUpdate(input, offset, len);
        return 0;
    }

    @Override
    protected int engineDoFinal(byte[] input, int offset, int len, byte[] output, int outOff)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        byte[] out = engineDoFinal(input, offset, len);
        if (output == null || output.length - outOff < out.length) {
            Arrays.fill(out, (byte) 0);
            throw new ShortBufferException("the output needs " + out.length + " bytes");
        }
        System.arraycopy(out, 0, output, outOff, out.length);
        return out.length;
    }

    private boolean tokenOaep() {
        OAEPParameterSpec o = oaepSpec();
        boolean sha1 = normal(o.getDigestAlgorithm()).equals("SHA1")
                && normal(((MGF1ParameterSpec) o.getMGFParameters()).getDigestAlgorithm()).equals("SHA1");
        boolean noLabel = ((PSource.PSpecified) o.getPSource()).getValue().length == 0;
        return sha1 && noLabel && token.supports(CKM_RSA_PKCS_OAEP, encrypt ? Mechanisms.CKF_ENCRYPT : Mechanisms.CKF_DECRYPT);
    }

    private static String normal(String d) { return d.replace("-", "").toUpperCase(); }

    @Override
    protected byte[] engineDoFinal(byte[] input, int offset, int len) throws IllegalBlockSizeException, BadPaddingException {
        if (k == 0) throw new IllegalStateException("the cipher is not initialised");
        if (input != null) data.write(input, offset, len);
        byte[] in = data.toByteArray();
        data.reset();
        try {
            if (encrypt) return encryptData(in);
            return decryptData(in);
        } finally {
            Arrays.fill(in, (byte) 0);
        }
    }

    private byte[] encryptData(byte[] in) throws IllegalBlockSizeException {
        int mech;
        Object param = null;
        byte[] block = in;
        switch (padding) {
            case PKCS1:
                if (in.length > k - 11) throw new IllegalBlockSizeException("at most " + (k - 11) + " bytes for this key");
                mech = CKM_RSA_PKCS;
                break;
            case NONE:
                if (in.length > k) throw new IllegalBlockSizeException("at most " + k + " bytes for this key");
                if (new BigInteger(1, in).compareTo(publicModulus) >= 0) {
                    throw new IllegalBlockSizeException("the input is not smaller than the modulus");
                }
                mech = CKM_RSA_X_509;
                block = in.length == k ? in : TokenKeys.fixed(new BigInteger(1, in), k);
                break;
            default:
                if (tokenOaep()) {
                    if (in.length > k - 42) throw new IllegalBlockSizeException("at most " + (k - 42) + " bytes for this key");
                    mech = CKM_RSA_PKCS_OAEP;
                    param = new PKCS11MechPar_RSA_PKCS_OAEP(CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, null);
                } else {
                    mech = CKM_RSA_X_509;
                    block = Oaep.pad(in, k, oaepSpec(), random != null ? random : new SecureRandom());
                }
        }
        NativePKCS11Object pub = publicKey.object;
        byte[] out = new byte[k];
        byte[] b = block;
        Object p = param;
        try {
            int n = publicKey.call(s -> {
                s.encryptInit(mech, p, pub);
                return s.encrypt(b, 0, b.length, out, 0);
            });
            return n == k ? out : TokenKeys.fixed(new BigInteger(1, Arrays.copyOf(out, n)), k);
        } catch (PKCS11Exception e) {
            throw Lease.failure("RSA encryption failed", e);
        }
    }

    private byte[] decryptData(byte[] in) throws IllegalBlockSizeException, BadPaddingException {
        if (in.length != k) throw new IllegalBlockSizeException("the ciphertext must have " + k + " bytes, not " + in.length);
        boolean raw = padding == Padding.NONE || (padding == Padding.OAEP && !tokenOaep());
        int mech;
        Object param = null;
        if (raw) {
            mech = CKM_RSA_X_509;
        } else if (padding == Padding.PKCS1) {
            mech = CKM_RSA_PKCS;
        } else {
            mech = CKM_RSA_PKCS_OAEP;
            param = new PKCS11MechPar_RSA_PKCS_OAEP(CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, null);
        }
        NativePKCS11Object priv = privateKey.keyObject.object;
        byte[] out = new byte[k];
        Object p = param;
        int n;
        try {
            n = privateKey.keyObject.call(s -> {
                s.decryptInit(mech, p, priv);
                KeyLogin.beforeUse(token, priv, s);
                return s.decrypt(in, 0, in.length, out, 0);
            });
        } catch (PKCS11Exception e) {
            if (!raw && e.hasErrorCode()) {
                BadPaddingException bad = new BadPaddingException("decryption failed (" + e.getMessage() + ")");
                bad.initCause(e);
                throw bad;
            }
            throw Lease.failure("RSA decryption failed", e);
        }
        if (!raw) return Arrays.copyOf(out, n);
        byte[] em = n == k ? out : TokenKeys.fixed(new BigInteger(1, Arrays.copyOf(out, n)), k);
        if (padding == Padding.NONE) return em;
        try {
            return Oaep.unpad(em, k, oaepSpec());
        } finally {
            Arrays.fill(em, (byte) 0);
            Arrays.fill(out, (byte) 0);
        }
    }

    @Override
    protected byte[] engineWrap(Key key) throws IllegalBlockSizeException, InvalidKeyException {
        return CipherSupport.wrap(opmode, key, this::encryptData);
    }

    @Override
    protected Key engineUnwrap(byte[] wrapped, String algorithm, int type) throws InvalidKeyException, NoSuchAlgorithmException {
        return CipherSupport.unwrap(token, opmode, wrapped, algorithm, type, this::decryptData);
    }

    @Override
    protected int engineGetKeySize(Key key) throws InvalidKeyException {
        if (key instanceof RSAKey) return ((RSAKey) key).getModulus().bitLength();
        throw new InvalidKeyException("not an RSA key");
    }
}
