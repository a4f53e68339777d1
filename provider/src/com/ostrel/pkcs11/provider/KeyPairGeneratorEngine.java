package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import java.math.BigInteger;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.InvalidParameterException;
import java.security.KeyPair;
import java.security.KeyPairGeneratorSpi;
import java.security.ProviderException;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.NamedParameterSpec;
import java.security.spec.RSAKeyGenParameterSpec;

/**
 * Key pairs generated on the token: RSA, EC (by curve name or parameters), EdDSA and XDH (as the
 * token keeps Montgomery keys: CKK_EC_MONTGOMERY, or CKK_EC on curve25519). The private
 * key stays on the token as a sensitive, unextractable session object of the provider's
 * (destroyed when the key is collected) unless the configuration's {@code attributes} say
 * otherwise; the public key is read out as the JDK's own type and its object destroyed.
 */
final class KeyPairGeneratorEngine extends KeyPairGeneratorSpi {
    private final Token token;
    private final String algorithm;
    private int rsaBits = 2048;
    private BigInteger rsaExponent = RSAKeyGenParameterSpec.F4;
    private String curve;
    /** The last curve the token was found to generate on (the default is taken on trust). */
    private String checkedCurve;

    KeyPairGeneratorEngine(Token token, String algorithm) {
        this.token = token;
        this.algorithm = algorithm;
        this.curve = algorithm.equals("EC") ? "secp256r1" : algorithm.equals("XDH") ? "X25519"
                : algorithm.equals("Ed448") ? "Ed448" : "Ed25519";
        this.checkedCurve = curve;
    }

    @Override
    public void initialize(int keysize, SecureRandom random) {
        switch (algorithm) {
            case "RSA":
                if (keysize < 512) throw new InvalidParameterException("RSA keys of " + keysize + " bits are too small");
                rsaBits = keysize;
                rsaExponent = RSAKeyGenParameterSpec.F4;
                break;
            case "EC":
                switch (keysize) {
                    case 224: curve = "secp224r1"; break;
                    case 256: curve = "secp256r1"; break;
                    case 384: curve = "secp384r1"; break;
                    case 521: curve = "secp521r1"; break;
                    default: throw new InvalidParameterException("no curve of " + keysize + " bits");
                }
                break;
            case "XDH":
                if (keysize == 255) curve = "X25519";
                else if (keysize == 448) curve = "X448";
                else throw new InvalidParameterException("no XDH curve of " + keysize + " bits");
                break;
            default:
                String c;
                if (keysize == 255 || keysize == 256) c = "Ed25519";
                else if (keysize == 448 || keysize == 456) c = "Ed448";
                else throw new InvalidParameterException("no EdDSA curve of " + keysize + " bits");
                if (!algorithm.equals("EdDSA") && !algorithm.equals(c)) throw new InvalidParameterException("this generator makes " + algorithm + " keys");
                curve = c;
        }
        if (!algorithm.equals("RSA")) {
            try {
                checkCurve();
            } catch (InvalidAlgorithmParameterException e) {
                throw new InvalidParameterException(e.getMessage());
            }
        }
    }

    @Override
    public void initialize(AlgorithmParameterSpec params, SecureRandom random) throws InvalidAlgorithmParameterException {
        switch (algorithm) {
            case "RSA":
                if (!(params instanceof RSAKeyGenParameterSpec)) throw new InvalidAlgorithmParameterException("RSAKeyGenParameterSpec expected");
                RSAKeyGenParameterSpec r = (RSAKeyGenParameterSpec) params;
                rsaBits = r.getKeysize();
                rsaExponent = r.getPublicExponent();
                break;
            case "EC": {
                String name;
                if (params instanceof ECGenParameterSpec) name = ECCurves.canonicalName(((ECGenParameterSpec) params).getName());
                else if (params instanceof ECParameterSpec) name = ECCurves.curveName((ECParameterSpec) params);
                else if (params instanceof NamedParameterSpec) name = ECCurves.canonicalName(((NamedParameterSpec) params).getName());
                else throw new InvalidAlgorithmParameterException("ECGenParameterSpec expected");
                if (name == null) throw new InvalidAlgorithmParameterException("unknown curve");
                curve = name;
                break;
            }
            case "XDH":
                try {
                    curve = TokenKeys.montgomeryName(params);
                } catch (InvalidKeyException e) {
                    throw new InvalidAlgorithmParameterException("this generator cannot make keys for " + params, e);
                }
                break;
            default: {
                if (!(params instanceof NamedParameterSpec)) throw new InvalidAlgorithmParameterException("NamedParameterSpec expected");
                String n = ((NamedParameterSpec) params).getName();
                String c = n.equalsIgnoreCase("Ed25519") ? "Ed25519" : n.equalsIgnoreCase("Ed448") ? "Ed448" : null;
                if (c == null || (!algorithm.equals("EdDSA") && !algorithm.equals(c))) {
                    throw new InvalidAlgorithmParameterException("this generator cannot make " + n + " keys");
                }
                curve = c;
            }
        }
        if (!algorithm.equals("RSA")) checkCurve();
    }

    /**
     * Refuses a curve the token does not generate on, so that the caller (or the JCA's own
     * fallback to the next provider) learns it here rather than from generateKeyPair. The curve
     * is set already; on refusal it goes back to the one before.
     */
    private void checkCurve() throws InvalidAlgorithmParameterException {
        boolean can;
        try {
            can = TokenCurves.canGenerate(token, curveMechanism(), curveParams());
        } catch (InvalidKeyException e) {
            can = false;
        }
        if (!can) {
            String refused = curve;
            curve = checkedCurve;
            throw new InvalidAlgorithmParameterException("the token cannot generate keys on " + refused);
        }
        checkedCurve = curve;
    }

    /** The mechanism that generates key pairs of this algorithm on this token. */
    private int curveMechanism() {
        switch (algorithm) {
            case "EC": return CKM_EC_KEY_PAIR_GEN;
            case "XDH": return TokenKeys.montgomeryKeyType(token) == CKK_EC_MONTGOMERY ? CKM_EC_MONTGOMERY_KEY_PAIR_GEN : CKM_EC_KEY_PAIR_GEN;
            default: return CKM_EC_EDWARDS_KEY_PAIR_GEN;
        }
    }

    /** The CKA_EC_PARAMS of the chosen curve, as this token keeps keys of this algorithm. */
    private byte[] curveParams() throws InvalidKeyException {
        if (algorithm.equals("XDH")) return TokenKeys.montgomeryParams(TokenKeys.montgomeryKeyType(token), curve);
        return ECCurves.encodeParameters(curve);
    }

    @Override
    public KeyPair generateKeyPair() {
        KeyTemplates.Kind kind;
        int keyType;
        int mech;
        byte[] params = null;
        switch (algorithm) {
            case "RSA":
                kind = KeyTemplates.Kind.RSA;
                keyType = CKK_RSA;
                mech = CKM_RSA_PKCS_KEY_PAIR_GEN;
                break;
            case "EC":
                kind = KeyTemplates.Kind.EC;
                keyType = CKK_EC;
                mech = CKM_EC_KEY_PAIR_GEN;
                params = ECCurves.encodeParameters(curve);
                break;
            case "XDH":
                kind = KeyTemplates.Kind.XDH;
                keyType = TokenKeys.montgomeryKeyType(token);
                mech = keyType == CKK_EC_MONTGOMERY ? CKM_EC_MONTGOMERY_KEY_PAIR_GEN : CKM_EC_KEY_PAIR_GEN;
                try {
                    params = TokenKeys.montgomeryParams(keyType, curve);
                } catch (InvalidKeyException e) {
                    throw new ProviderException("the token cannot make " + curve + " keys: " + e.getMessage(), e);
                }
                break;
            default:
                kind = KeyTemplates.Kind.EDDSA;
                keyType = CKK_EC_EDWARDS;
                mech = CKM_EC_EDWARDS_KEY_PAIR_GEN;
                params = ECCurves.encodeParameters(curve);
        }
        Template pub = KeyTemplates.generatedPublic(token, kind, keyType);
        Template priv = KeyTemplates.generatedPrivate(token, kind, keyType);
        if (kind == KeyTemplates.Kind.RSA) pub.with(CKA_MODULUS_BITS, rsaBits).with(CKA_PUBLIC_EXPONENT, rsaExponent);
        else pub.with(CKA_EC_PARAMS, params);
        PKCS11Object[] pair;
        try {
            pair = token.generateKeyPair(mech, pub.types(), pub.values(), priv.types(), priv.values());
        } catch (PKCS11Exception e) {
            throw new ProviderException(KeyTemplates.refusal("the token could not generate the " + algorithm + " key pair", e, pub, priv), e);
        }
        KeyObject privateObject = KeyObject.generated(token, pair[0].getObjectID(), priv);
        int publicHandle = pair[1].getObjectID();
        boolean made = false;
        try {
            String named = algorithm.equals("EC") ? ECCurves.curveName(ECCurves.encodeParameters(curve)) : null;
            KeyPair keys;
            if (named != null) {
                keys = TokenKeys.generatedEcPair(token.object(publicHandle), privateObject, named);
            } else {
                keys = new KeyPair(TokenKeys.publicKey(token, publicHandle), TokenKeys.privateKey(privateObject));
            }
            made = true;
            return keys;
        } catch (InvalidKeyException e) {
            throw new ProviderException("the generated key pair cannot be read: " + e.getMessage(), e);
        } finally {
            // The public half lives on as the JDK's key; its object goes unless the configuration made it a token object.
            if (!pub.isTrue(CKA_TOKEN)) token.destroyQuietly(publicHandle);
            // A pair that cannot be handed out goes at once, not when the collector finds it.
            if (!made) privateObject.destroyNow();
        }
    }
}
