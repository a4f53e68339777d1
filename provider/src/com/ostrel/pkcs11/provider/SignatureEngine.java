package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.ECSignatures;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_RSA_PKCS_PSS;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.InvalidParameterException;
import java.security.MessageDigest;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.SignatureException;
import java.security.SignatureSpi;
import java.security.interfaces.ECPublicKey;
import java.security.interfaces.EdECPublicKey;
import java.security.interfaces.RSAPublicKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.MGF1ParameterSpec;
import java.security.spec.PSSParameterSpec;
import java.util.Arrays;
import java.util.Map;

/**
 * Every signature form, parameterised by its row: RSA PKCS #1 v1.5, RSA-PSS, ECDSA (DER or
 * r‖s) and EdDSA. Where the token has the raw mechanism (CKM_RSA_PKCS, CKM_RSA_PKCS_PSS,
 * CKM_ECDSA), the data is hashed in Java as it comes and the token signs the hash in one call;
 * otherwise (the hash-and-sign mechanism only, or EdDSA, which signs the message itself) the data
 * is gathered and signed in one call. An RSA PKCS #1 verification takes the hash-and-verify
 * mechanism where the token lists it, so that another message is told apart as a signature that
 * does not verify on every token. ECDSA signatures are converted with the curve's sizes and
 * read as strict DER.
 */
final class SignatureEngine extends SignatureSpi {
    enum Kind { RSA_PKCS1, RSA_PSS, ECDSA_DER, ECDSA_P1363, EDDSA }

    private static final Map<String, byte[]> DIGEST_INFO = Map.of(
            "SHA-1", hex("3021300906052b0e03021a05000414"),
            "SHA-224", hex("302d300d06096086480165030402040500041c"),
            "SHA-256", hex("3031300d060960864801650304020105000420"),
            "SHA-384", hex("3041300d060960864801650304020205000430"),
            "SHA-512", hex("3051300d060960864801650304020305000440"));

    private static final Map<String, int[]> PSS_MECHS = Map.of(
            "SHA-1", new int[] {CKM_SHA_1, CKG_MGF1_SHA1},
            "SHA-224", new int[] {CKM_SHA224, CKG_MGF1_SHA224},
            "SHA-256", new int[] {CKM_SHA256, CKG_MGF1_SHA256},
            "SHA-384", new int[] {CKM_SHA384, CKG_MGF1_SHA384},
            "SHA-512", new int[] {CKM_SHA512, CKG_MGF1_SHA512});

    private final Token token;
    private final Kind kind;
    /** The digest of the row (null for NONEwith*, RSASSA-PSS and EdDSA), or the EdDSA curve. */
    private final String rowDigest;
    private final int combinedMechanism;

    private boolean signing;
    /** The key's holder, kept for as long as the engine may use the key. */
    private KeyObject key;
    private int sigLen;
    private ECParameterSpec ecParams;
    private String edCurve;
    private PSSParameterSpec pss;
    private MessageDigest md;
    private boolean gather;
    private final ByteArrayOutputStream gathered = new ByteArrayOutputStream();

    SignatureEngine(Token token, Kind kind, String digest, int combinedMechanism) {
        this.token = token;
        this.kind = kind;
        this.rowDigest = digest;
        this.combinedMechanism = combinedMechanism;
        if (kind == Kind.RSA_PSS && digest != null) {
            pss = new PSSParameterSpec(digest, "MGF1", new MGF1ParameterSpec(digest), Oaep.digest(digest).getDigestLength(), 1);
        }
    }

    private static byte[] hex(String s) {
        byte[] b = new byte[s.length() / 2];
        for (int i = 0; i < b.length; i++) b[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return b;
    }

    @Override
    protected void engineInitSign(PrivateKey key) throws InvalidKeyException {
        TokenPrivateKey k = TokenKeys.privateFor(token, key);
        checkKind(k);
        this.key = k.keyObject;
        if (k instanceof TokenRSAPrivateKey) sigLen = (((TokenRSAPrivateKey) k).getModulus().bitLength() + 7) / 8;
        if (k instanceof TokenECPrivateKey) {
            ecParams = ((TokenECPrivateKey) k).getParams();
            sigLen = 2 * ECCurves.orderBytes(ecParams);
        }
        if (k instanceof TokenEdECPrivateKey) {
            edCurve = k.getAlgorithm();
            sigLen = edCurve.equals("Ed25519") ? 64 : 114;
        }
        this.signing = true;
        start();
    }

    @Override
    protected void engineInitVerify(PublicKey key) throws InvalidKeyException {
        KeyObject po = TokenKeys.publicFor(token, key);
        switch (kind) {
            case RSA_PKCS1:
            case RSA_PSS:
                if (!(key instanceof RSAPublicKey)) throw new InvalidKeyException("an RSA key is needed");
                sigLen = (((RSAPublicKey) key).getModulus().bitLength() + 7) / 8;
                break;
            case ECDSA_DER:
            case ECDSA_P1363:
                if (!(key instanceof ECPublicKey)) throw new InvalidKeyException("an EC key is needed");
                ecParams = ECCurves.parameterSpec(ECCurves.curveName(((ECPublicKey) key).getParams()));
                sigLen = 2 * ECCurves.orderBytes(ecParams);
                break;
            default:
                if (!(key instanceof EdECPublicKey)) throw new InvalidKeyException("an EdDSA key is needed");
                edCurve = TokenKeys.edwardsName(((EdECPublicKey) key).getParams());
                if (rowDigest != null && !rowDigest.equals(edCurve)) throw new InvalidKeyException("an " + rowDigest + " key is needed");
                sigLen = edCurve.equals("Ed25519") ? 64 : 114;
        }
        this.key = po;
        this.signing = false;
        start();
    }

    private void checkKind(TokenPrivateKey k) throws InvalidKeyException {
        boolean ok;
        switch (kind) {
            case RSA_PKCS1:
            case RSA_PSS:
                ok = k instanceof TokenRSAPrivateKey;
                break;
            case ECDSA_DER:
            case ECDSA_P1363:
                ok = k instanceof TokenECPrivateKey;
                break;
            default:
                ok = k instanceof TokenEdECPrivateKey && (rowDigest == null || rowDigest.equals(k.getAlgorithm()));
        }
        if (!ok) throw new InvalidKeyException("this signature cannot use a " + k.getAlgorithm() + " key");
    }

    /** The digest in use: the row's, or the PSS parameters'. */
    private String digestName() {
        if (kind == Kind.RSA_PSS) return pss == null ? null : pss.getDigestAlgorithm();
        return rowDigest;
    }

    private void start() {
        gathered.reset();
        String d = kind == Kind.EDDSA ? null : digestName();
        boolean raw = true;
        if (kind == Kind.RSA_PKCS1) {
            // A verification goes through the hash-and-verify mechanism where the token lists it:
            // NSS's softoken answers a raw CKM_RSA_PKCS verification of another message's
            // DigestInfo with CKR_DEVICE_ERROR, not CKR_SIGNATURE_INVALID.
            boolean combinedVerify = !signing && combinedMechanism != 0 && token.supports(combinedMechanism, Mechanisms.CKF_VERIFY);
            raw = !combinedVerify && token.supports(CKM_RSA_PKCS, Mechanisms.CKF_SIGN | Mechanisms.CKF_VERIFY);
        }
        gather = d == null || !raw;
        // The digest of the last signature is used again (digest() left it reset): one lookup per engine, not per signature.
        if (gather) md = null;
        else if (md == null || !md.getAlgorithm().equals(d)) md = Oaep.digest(d);
        else md.reset();
    }

    @Override
    protected void engineUpdate(byte b) throws SignatureException {
        engineUpdate(new byte[] {b}, 0, 1);
    }

    @Override
    protected void engineUpdate(byte[] b, int off, int len) throws SignatureException {
        if (key == null) throw new SignatureException("the signature is not initialised");
        if (kind == Kind.RSA_PSS && pss == null) throw new SignatureException("RSASSA-PSS needs its parameters first");
        if (md != null) md.update(b, off, len);
        else gathered.write(b, off, len);
    }

    /** What the token signs, and with which mechanism and parameter. */
    private record Input(byte[] data, int mechanism, Object parameter) {}

    /** The input gathered so far, for the token; the gathering starts again. */
    private Input input() throws SignatureException {
        byte[] data;
        int mech;
        Object param = null;
        switch (kind) {
            case RSA_PKCS1:
                if (gather && digestName() != null) {
                    data = gathered.toByteArray();
                    mech = combinedMechanism;
                } else if (digestName() == null) {
                    data = gathered.toByteArray();
                    mech = CKM_RSA_PKCS;
                } else {
                    byte[] h = md.digest();
                    byte[] prefix = DIGEST_INFO.get(digestName());
                    data = Arrays.copyOf(prefix, prefix.length + h.length);
                    System.arraycopy(h, 0, data, prefix.length, h.length);
                    mech = CKM_RSA_PKCS;
                }
                break;
            case RSA_PSS: {
                int[] m = PSS_MECHS.get(canonical(pss.getDigestAlgorithm()));
                int[] mgf = PSS_MECHS.get(canonical(((MGF1ParameterSpec) pss.getMGFParameters()).getDigestAlgorithm()));
                data = md.digest();
                mech = CKM_RSA_PKCS_PSS;
                param = new PKCS11MechPar_RSA_PKCS_PSS(m[0], mgf[1], pss.getSaltLength());
                break;
            }
            case ECDSA_DER:
            case ECDSA_P1363:
                data = md != null ? md.digest() : gathered.toByteArray();
                mech = CKM_ECDSA;
                break;
            default:
                data = gathered.toByteArray();
                mech = CKM_EDDSA;
        }
        gathered.reset();
        return new Input(data, mech, param);
    }

    @Override
    protected byte[] engineSign() throws SignatureException {
        if (key == null || !signing) throw new SignatureException("the signature is not initialised for signing");
        Input in = input();
        byte[] data = in.data();
        int mech = in.mechanism();
        Object param = in.parameter();
        byte[] out = new byte[sigLen];
        NativePKCS11Object k = key.object;
        try {
            int n = key.call(s -> {
                s.signInit(mech, param, k);
                KeyLogin.beforeUse(token, k, s);
                return s.sign(data, 0, data.length, out, 0);
            });
            byte[] sig = n == out.length ? out : Arrays.copyOf(out, n);
            if (kind == Kind.ECDSA_DER) return ECSignatures.toDer(sig);
            return sig;
        } catch (PKCS11Exception e) {
            SignatureException se = new SignatureException("the token could not sign: " + e.getMessage()
                    + key.whyGone(e));
            se.initCause(e);
            throw se;
        } finally {
            start();
        }
    }

    @Override
    protected boolean engineVerify(byte[] sigBytes) throws SignatureException {
        if (key == null || signing) throw new SignatureException("the signature is not initialised for verification");
        Input in = input();
        start();
        byte[] sig = sigBytes;
        switch (kind) {
            case ECDSA_DER:
                try {
                    sig = ECSignatures.fromDer(sigBytes, sigLen / 2);
                } catch (IllegalArgumentException e) {
                    throw new SignatureException("not a DER ECDSA signature: " + e.getMessage(), e);
                }
                if (!inRange(sig)) return false;
                break;
            case ECDSA_P1363:
                if (sigBytes.length != sigLen) return false;
                if (!inRange(sig)) return false;
                break;
            default:
                if (sigBytes.length != sigLen) {
                    if (kind == Kind.EDDSA) return false;
                    throw new SignatureException("the signature must have " + sigLen + " bytes, not " + sigBytes.length);
                }
        }
        byte[] data = in.data();
        int mech = in.mechanism();
        Object param = in.parameter();
        NativePKCS11Object k = key.object;
        byte[] s2 = sig;
        try {
            return key.call(s -> {
                s.verifyInit(mech, param, k);
                try {
                    return s.verify(data, 0, data.length, s2, 0, s2.length);
                } catch (PKCS11Exception e) {
                    // C_Verify ends the operation whatever it answers: the session stays clean.
                    if (e.getErrorCode() == CKR_SIGNATURE_LEN_RANGE) return false;
                    throw e;
                }
            });
        } catch (PKCS11Exception e) {
            SignatureException se = new SignatureException("the token could not verify: " + e.getMessage()
                    + key.whyGone(e));
            se.initCause(e);
            throw se;
        }
    }

    /** Both halves of r‖s in [1, n-1]; anything else is no signature at all. */
    private boolean inRange(byte[] rs) {
        int half = rs.length / 2;
        BigInteger n = ecParams.getOrder();
        BigInteger r = new BigInteger(1, Arrays.copyOfRange(rs, 0, half));
        BigInteger s = new BigInteger(1, Arrays.copyOfRange(rs, half, rs.length));
        return r.signum() > 0 && s.signum() > 0 && r.compareTo(n) < 0 && s.compareTo(n) < 0;
    }

    private static String canonical(String d) {
        String u = d.toUpperCase().replace("-", "");
        switch (u) {
            case "SHA1": case "SHA": return "SHA-1";
            case "SHA224": return "SHA-224";
            case "SHA256": return "SHA-256";
            case "SHA384": return "SHA-384";
            case "SHA512": return "SHA-512";
            default: return d;
        }
    }

    @Override
    protected void engineSetParameter(AlgorithmParameterSpec params) throws InvalidAlgorithmParameterException {
        if (kind != Kind.RSA_PSS) {
            if (params == null) return;
            throw new InvalidAlgorithmParameterException("this signature takes no parameters");
        }
        if (!(params instanceof PSSParameterSpec)) throw new InvalidAlgorithmParameterException("PSSParameterSpec expected");
        PSSParameterSpec p = (PSSParameterSpec) params;
        if (!"MGF1".equalsIgnoreCase(p.getMGFAlgorithm()) || !(p.getMGFParameters() instanceof MGF1ParameterSpec)) {
            throw new InvalidAlgorithmParameterException("only MGF1 is supported");
        }
        if (p.getTrailerField() != 1) throw new InvalidAlgorithmParameterException("only trailer field 1 is supported");
        if (PSS_MECHS.get(canonical(p.getDigestAlgorithm())) == null
                || PSS_MECHS.get(canonical(((MGF1ParameterSpec) p.getMGFParameters()).getDigestAlgorithm())) == null) {
            throw new InvalidAlgorithmParameterException("digest not supported: " + p.getDigestAlgorithm());
        }
        if (rowDigest != null && !canonical(p.getDigestAlgorithm()).equals(rowDigest)) {
            throw new InvalidAlgorithmParameterException("this signature uses " + rowDigest);
        }
        if (p.getSaltLength() < 0) throw new InvalidAlgorithmParameterException("negative salt length");
        this.pss = p;
        if (key != null) start();
    }

    @Override
    protected AlgorithmParameters engineGetParameters() {
        if (kind != Kind.RSA_PSS || pss == null) return null;
        try {
            AlgorithmParameters ap = AlgorithmParameters.getInstance("RSASSA-PSS");
            ap.init(pss);
            return ap;
        } catch (GeneralSecurityException e) {
            return null;
        }
    }

    @Override
    @Deprecated
    protected void engineSetParameter(String param, Object value) {
        throw new InvalidParameterException("no such parameter: " + param);
    }

    @Override
    @Deprecated
    protected Object engineGetParameter(String param) {
        throw new InvalidParameterException("no such parameter: " + param);
    }
}
