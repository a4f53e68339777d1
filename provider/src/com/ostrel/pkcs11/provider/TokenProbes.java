package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.function.Predicate;

/**
 * What one token was found to do where its mechanism list does not say: each question is asked
 * of the token once, on first need, and its answer kept for the token's life. The curves a token
 * generates on ({@link TokenCurves}) are kept here as well.
 */
final class TokenProbes {
    private final Token token;
    private final Map<String, Boolean> answers = new ConcurrentHashMap<>();

    TokenProbes(Token token) {
        this.token = token;
    }

    /** A probe's answer for this token, found once: the probe runs on the first question. */
    boolean answer(String name, Predicate<Token> probe) {
        return answers.computeIfAbsent(name, n -> probe.test(token));
    }

    /**
     * Whether the bridge can start a mechanism with a parameter of this kind: mechanisms of later
     * versions of the standard are known to the bridge only from some version on. Probed once per
     * mechanism with a digest start, which the bridge refuses by message for a mechanism or a
     * parameter kind it does not encode, and otherwise passes to the token (whose answer does not
     * matter here).
     */
    boolean bridgeCanStart(int mechanism, Object parameter) {
        return answer("the bridge starts 0x" + Integer.toHexString(mechanism), t -> {
            try {
                return t.call(s -> {
                    s.digestInit(mechanism, parameter);
                    // The token started a digest: end it so the session is clean.
                    s.digest(new byte[0], 0, 0, new byte[128], 0);
                    return true;
                });
            } catch (PKCS11Exception e) {
                return e.hasErrorCode();
            }
        });
    }

    /** Whether the token does X25519 as ECDH on CKK_EC keys of curve25519 ({@link #x25519OnEcKeys(Token)}). */
    boolean x25519OnEcKeys() {
        return answer("X25519 on CKK_EC keys", TokenProbes::x25519OnEcKeys);
    }

    /**
     * Whether the token does X25519 as ECDH on CKK_EC keys of curve25519: one derivation of
     * RFC 7748's first vector (section 6.1) in a pooled session, its objects destroyed after.
     * Only a token that lists none of the Edwards mechanisms is asked: one that knows the newer
     * key types would list the Montgomery ones for X25519, and SoftHSM2 (which lists Edwards
     * mechanisms) crashes when asked to derive on a curve it does not know.
     */
    private static boolean x25519OnEcKeys(Token token) {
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
}
