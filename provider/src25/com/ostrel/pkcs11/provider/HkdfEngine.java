package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_HKDF;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.NoSuchAlgorithmException;
import java.security.spec.AlgorithmParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.crypto.KDFParameters;
import javax.crypto.KDFSpi;
import javax.crypto.SecretKey;
import javax.crypto.spec.HKDFParameterSpec;

/**
 * HKDF (RFC 5869) on the token by CKM_HKDF_DERIVE: extract, expand, or both, as
 * {@link HKDFParameterSpec} describes them. Loaded only on JDK 25 and later, where the
 * {@code KDF} API exists.
 *
 * <p>The input keying material (or, for expand alone, the pseudorandom key) is a key of this
 * token, used where it is, or software key material: the parts of a software IKM are joined and
 * imported as one short-lived generic secret. A salt is a key of this token (CKF_HKDF_SALT_KEY)
 * or software bytes (CKF_HKDF_SALT_DATA). A token key may not be joined with other parts: the
 * token cannot join what it does not let out.
 *
 * <p>{@code deriveKey} leaves the derived key on the token: a session object, sensitive and
 * unextractable, of the key type its algorithm name says (AES, DESede, ChaCha20, else a generic
 * secret that also derives, so that a derived PRK can be expanded). {@code deriveData} hands
 * the bytes out, and so only where every key it starts from is software material or a token key
 * that lets its value out; from a key the token keeps in it throws
 * {@code UnsupportedOperationException}, as the KDF API has it for material that is not
 * extractable: derive a key instead.
 */
final class HkdfEngine extends KDFSpi {

    private final Token token;
    private final String name;
    private final int hash;
    private final int hashLength;

    HkdfEngine(Token token, String name, int hash, int hashLength) throws InvalidAlgorithmParameterException {
        super(null);
        this.token = token;
        this.name = name;
        this.hash = hash;
        this.hashLength = hashLength;
    }

    @Override
    protected KDFParameters engineGetParameters() {
        return null;
    }

    @Override
    protected SecretKey engineDeriveKey(String alg, AlgorithmParameterSpec derivationSpec)
            throws InvalidAlgorithmParameterException, NoSuchAlgorithmException {
        if (alg == null || alg.isEmpty()) throw new NoSuchAlgorithmException("no algorithm given for the derived key");
        Request r = request(derivationSpec);
        try {
            TokenKeys.SecretUse use = TokenKeys.SecretUse.of(alg);
            String wrongLength = TokenKeys.lengthProblem(use.keyType, r.length);
            if (wrongLength != null) throw new InvalidAlgorithmParameterException(wrongLength + ", as derived for " + alg);
            // As a generated key: the configuration's attributes(generate, ...) apply.
            Template t = KeyTemplates.generatedSecret(token, use.keyType, use.keyType == CKK_DES3 ? 0 : r.length);
            // In the keeper session, so that the key outlives any pooled session.
            NativePKCS11Object o = token.inKeeper(s -> s.deriveKey(CKM_HKDF_DERIVE, r.parameter, r.base.object, t.types(), t.values()));
            return new TokenSecretKey(KeyObject.generated(token, o.getObjectID(), t), use.algorithm != null ? use.algorithm : alg,
                    use.keyType, r.length);
        } catch (PKCS11Exception e) {
            throw failure(e);
        } finally {
            r.close();
        }
    }

    @Override
    protected byte[] engineDeriveData(AlgorithmParameterSpec derivationSpec) throws InvalidAlgorithmParameterException {
        Request r = request(derivationSpec);
        try {
            if (r.keptIn != null) {
                throw new UnsupportedOperationException("the " + r.keptIn + " is a key the token keeps in ("
                        + r.keptInKey + "), so what is derived from it stays there too: use deriveKey");
            }
            // A secret read out for the caller and destroyed, as a key agreement's.
            Template t = KeyTemplates.derivedSecret(token, r.length);
            return token.call(s -> {
                NativePKCS11Object out = s.deriveKey(CKM_HKDF_DERIVE, r.parameter, r.base.object, t.types(), t.values());
                try {
                    return out.getByteArrayAttributeValue(CKA_VALUE);
                } finally {
                    out.destroy();
                }
            });
        } catch (PKCS11Exception e) {
            throw failure(e);
        } finally {
            r.close();
        }
    }

    /**
     * The token's answer as the KDF API has it: a refusal of the inputs as the exception to
     * throw; any other failure is thrown here, as a ProviderException.
     */
    private InvalidAlgorithmParameterException failure(PKCS11Exception e) {
        if (Codes.in(Codes.INPUTS_REFUSED, e)) {
            return new InvalidAlgorithmParameterException("the token refused the " + name + " inputs: " + e.getMessage(), e);
        }
        throw Lease.failure("the token could not derive by " + name, e);
    }

    // ---------------------------------------------------------------------------------------
    // The derivation's inputs on the token

    /**
     * One derivation's inputs: the base key on the token, the mechanism's parameter, and the
     * output length; the software material imported for it is destroyed by {@link #close}.
     */
    private static final class Request {
        KeyObject base;
        PKCS11MechPar_HKDF parameter;
        int length;
        /** Which input the token keeps in ("input keying material", "salt", ...), or null. */
        String keptIn;
        TokenSecretKey keptInKey;
        private KeyObject imported;

        void keptIn(String what, TokenSecretKey key) {
            if (keptIn == null) {
                keptIn = what;
                keptInKey = key;
            }
        }

        void close() {
            if (imported != null) imported.destroyNow();
        }
    }

    private Request request(AlgorithmParameterSpec spec) throws InvalidAlgorithmParameterException {
        if (spec == null) throw new InvalidAlgorithmParameterException("no derivation parameters given");
        Request r = new Request();
        try {
            if (spec instanceof HKDFParameterSpec.Expand x) {
                r.base = base(r, List.of(x.prk()), "pseudorandom key");
                checkPrk(x.prk());
                r.length = expandLength(x.length());
                r.parameter = new PKCS11MechPar_HKDF(false, true, hash, CKF_HKDF_SALT_NULL, null, null, info(x.info()));
            } else if (spec instanceof HKDFParameterSpec.ExtractThenExpand x) {
                r.base = base(r, x.ikms(), "input keying material");
                r.length = expandLength(x.length());
                r.parameter = extract(r, x.salts(), true, info(x.info()));
            } else if (spec instanceof HKDFParameterSpec.Extract x) {
                r.base = base(r, x.ikms(), "input keying material");
                r.length = hashLength;
                r.parameter = extract(r, x.salts(), false, null);
            } else {
                throw new InvalidAlgorithmParameterException(name + " takes an HKDFParameterSpec, not "
                        + spec.getClass().getName());
            }
            return r;
        } catch (InvalidAlgorithmParameterException | RuntimeException e) {
            r.close();
            throw e;
        }
    }

    private int expandLength(int length) throws InvalidAlgorithmParameterException {
        if (length > 255 * hashLength) {
            throw new InvalidAlgorithmParameterException(name + " gives at most " + 255 * hashLength + " bytes, not " + length);
        }
        return length;
    }

    /** A pseudorandom key shorter than the hash is refused, as the KDF API asks. */
    private void checkPrk(SecretKey prk) throws InvalidAlgorithmParameterException {
        int known = prk instanceof TokenSecretKey k ? k.length() : 0;
        if (known > 0 && known < hashLength) {
            throw new InvalidAlgorithmParameterException("the pseudorandom key has " + known + " bytes, fewer than the "
                    + hashLength + " of " + name);
        }
    }

    private static byte[] info(byte[] info) {
        return info == null || info.length == 0 ? null : info;
    }

    /**
     * The key the derivation starts from: a single key of this token as it is, else the parts
     * joined and imported for this derivation.
     */
    private KeyObject base(Request r, List<SecretKey> parts, String what) throws InvalidAlgorithmParameterException {
        if (parts.size() == 1 && parts.get(0) instanceof TokenSecretKey k) {
            if (k.getToken() != token) throw new InvalidAlgorithmParameterException("the " + what + " belongs to another token: " + k);
            if (!k.keyObject.readable()) r.keptIn(what, k);
            return k.keyObject;
        }
        byte[] value = joined(parts, what);
        try {
            if (what.equals("pseudorandom key") && value.length < hashLength) {
                throw new InvalidAlgorithmParameterException("the pseudorandom key has " + value.length + " bytes, fewer than the "
                        + hashLength + " of " + name);
            }
            TokenSecretKey k = TokenKeys.importSecret(token, value, TokenKeys.SecretUse.MAC, "GenericSecret");
            r.imported = k.keyObject;
            return k.keyObject;
        } catch (InvalidKeyException e) {
            throw new InvalidAlgorithmParameterException("the token refused the " + what + ": " + e.getMessage(), e);
        } finally {
            Arrays.fill(value, (byte) 0);
        }
    }

    /** The extract step's parameter: no salt, the salt as a key of this token, or the salt's bytes. */
    private PKCS11MechPar_HKDF extract(Request r, List<SecretKey> salts, boolean expand, byte[] info)
            throws InvalidAlgorithmParameterException {
        if (salts.isEmpty()) return new PKCS11MechPar_HKDF(true, expand, hash, CKF_HKDF_SALT_NULL, null, null, info);
        if (salts.size() == 1 && salts.get(0) instanceof TokenSecretKey k && !k.keyObject.readable()) {
            if (k.getToken() != token) throw new InvalidAlgorithmParameterException("the salt belongs to another token: " + k);
            r.keptIn("salt", k);
            return new PKCS11MechPar_HKDF(true, expand, hash, CKF_HKDF_SALT_KEY, null, k.keyObject.object, info);
        }
        byte[] salt = joined(salts, "salt");
        if (salt.length == 0) return new PKCS11MechPar_HKDF(true, expand, hash, CKF_HKDF_SALT_NULL, null, null, info);
        return new PKCS11MechPar_HKDF(true, expand, hash, CKF_HKDF_SALT_DATA, salt, null, info);
    }

    /** The parts' values one after the other; a part whose value the token keeps in cannot be joined. */
    private byte[] joined(List<SecretKey> parts, String what) throws InvalidAlgorithmParameterException {
        List<byte[]> values = new ArrayList<>(parts.size());
        try {
            int total = 0;
            for (SecretKey part : parts) {
                if (part instanceof TokenSecretKey k && k.getToken() != token) {
                    throw new InvalidAlgorithmParameterException("a part of the " + what + " belongs to another token: " + k);
                }
                byte[] v = part.getEncoded();
                if (v == null) {
                    throw new InvalidAlgorithmParameterException("a part of the " + what + " does not let its value out ("
                            + part + "), so it cannot be joined with the other parts; give it alone");
                }
                values.add(v);
                total += v.length;
            }
            byte[] out = new byte[total];
            int at = 0;
            for (byte[] v : values) {
                System.arraycopy(v, 0, out, at, v.length);
                at += v.length;
            }
            return out;
        } finally {
            for (byte[] v : values) Arrays.fill(v, (byte) 0);
        }
    }
}
