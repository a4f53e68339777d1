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
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.NamedParameterSpec;
import java.security.spec.RSAKeyGenParameterSpec;

/**
 * Key pairs generated on the token: RSA, EC (by curve name or parameters), EdDSA and XDH (as the
 * token keeps Montgomery keys: CKK_EC_MONTGOMERY, or CKK_EC on curve25519). The private
 * key stays on the token as a sensitive session object of the provider's (destroyed when the key
 * is collected); the public key is read out as the JDK's own type and its object destroyed.
 */
final class KeyPairGeneratorEngine extends KeyPairGeneratorSpi {
    private final Token token;
    private final String algorithm;
    private int rsaBits = 2048;
    private BigInteger rsaExponent = RSAKeyGenParameterSpec.F4;
    private String curve;

    KeyPairGeneratorEngine(Token token, String algorithm) {
        this.token = token;
        this.algorithm = algorithm;
        this.curve = algorithm.equals("EC") ? "secp256r1" : algorithm.equals("XDH") ? "X25519"
                : algorithm.equals("Ed448") ? "Ed448" : "Ed25519";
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
                if (keysize == 255 || keysize == 256) curve = "Ed25519";
                else if (keysize == 448 || keysize == 456) curve = "Ed448";
                else throw new InvalidParameterException("no EdDSA curve of " + keysize + " bits");
                if (!algorithm.equals("EdDSA") && !algorithm.equals(curve)) throw new InvalidParameterException("this generator makes " + algorithm + " keys");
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
    }

    @Override
    public KeyPair generateKeyPair() {
        boolean loggedIn = token.isLoggedIn();
        Template pub = new Template().with(CKA_TOKEN, false).with(CKA_PRIVATE, false);
        Template priv = new Template().with(CKA_TOKEN, false).with(CKA_PRIVATE, loggedIn)
                .with(CKA_SENSITIVE, true).with(CKA_EXTRACTABLE, false);
        // Keys that sign; an XDH key only derives.
        if (!algorithm.equals("XDH")) {
            pub.with(CKA_VERIFY, true);
            priv.with(CKA_SIGN, true);
        }
        int mech;
        switch (algorithm) {
            case "RSA":
                mech = CKM_RSA_PKCS_KEY_PAIR_GEN;
                pub.with(CKA_ENCRYPT, true).with(CKA_WRAP, true).with(CKA_MODULUS_BITS, rsaBits).with(CKA_PUBLIC_EXPONENT, rsaExponent);
                priv.with(CKA_DECRYPT, true).with(CKA_UNWRAP, true);
                break;
            case "EC":
                mech = CKM_EC_KEY_PAIR_GEN;
                pub.with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve));
                priv.with(CKA_DERIVE, true);
                break;
            case "XDH": {
                int keyType = TokenKeys.montgomeryKeyType(token);
                mech = keyType == CKK_EC_MONTGOMERY ? CKM_EC_MONTGOMERY_KEY_PAIR_GEN : CKM_EC_KEY_PAIR_GEN;
                try {
                    pub.with(CKA_EC_PARAMS, TokenKeys.montgomeryParams(keyType, curve));
                } catch (InvalidKeyException e) {
                    throw new ProviderException("the token cannot make " + curve + " keys: " + e.getMessage(), e);
                }
                priv.with(CKA_DERIVE, true);
                break;
            }
            default:
                mech = CKM_EC_EDWARDS_KEY_PAIR_GEN;
                pub.with(CKA_EC_PARAMS, ECCurves.encodeParameters(curve));
        }
        PKCS11Object[] pair;
        try {
            pair = token.generateKeyPair(mech, pub.types(), pub.values(), priv.types(), priv.values());
        } catch (PKCS11Exception e) {
            throw Lease.failure("the token could not generate the " + algorithm + " key pair", e);
        }
        KeyObject privateObject = KeyObject.owned(token, pair[0].getObjectID());
        int publicHandle = pair[1].getObjectID();
        try {
            String named = algorithm.equals("EC") ? ECCurves.curveName(ECCurves.encodeParameters(curve)) : null;
            if (named != null) return TokenKeys.generatedEcPair(token.object(publicHandle), privateObject, named);
            PublicKey publicKey = TokenKeys.publicKey(token, publicHandle);
            TokenPrivateKey privateKey = TokenKeys.privateKey(privateObject);
            return new KeyPair(publicKey, privateKey);
        } catch (InvalidKeyException e) {
            throw new ProviderException("the generated key pair cannot be read: " + e.getMessage(), e);
        } finally {
            token.destroyQuietly(publicHandle);
        }
    }
}
