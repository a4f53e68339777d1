package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import java.util.HexFormat;

/**
 * Which curves a token generates key pairs on. A token lists its key pair generation mechanism
 * once for all its curves, and some refuse a curve only when asked to generate on it (NSS's
 * software token and secp224r1, brainpool or secp256k1: CKR_DOMAIN_PARAMS_INVALID). So each
 * (mechanism, curve) is probed once per token, by generating a pair of session objects and
 * destroying them, and the answer kept with the token's other probes ({@link TokenProbes}).
 */
final class TokenCurves {
    private TokenCurves() {}


    /**
     * Whether the token generates key pairs by this mechanism on the curve these CKA_EC_PARAMS
     * name. Any other failure of the probe counts as "can": the generation itself then reports it.
     */
    static boolean canGenerate(Token token, int mechanism, byte[] ecParams) {
        String name = "key pairs by 0x" + Integer.toHexString(mechanism) + " on " + HexFormat.of().formatHex(ecParams);
        return token.probes.answer(name, t -> generates(t, mechanism, ecParams));
    }

    private static boolean generates(Token token, int mechanism, byte[] ecParams) {
        Template pub = new Template().with(CKA_TOKEN, false).with(CKA_PRIVATE, false).with(CKA_EC_PARAMS, ecParams);
        Template priv = new Template().with(CKA_TOKEN, false).with(CKA_PRIVATE, false).with(CKA_SENSITIVE, true);
        try {
            PKCS11Object[] pair = token.generateKeyPair(mechanism, pub.types(), pub.values(), priv.types(), priv.values());
            token.destroyQuietly(pair[0].getObjectID());
            token.destroyQuietly(pair[1].getObjectID());
            return true;
        } catch (PKCS11Exception e) {
            return !Codes.in(Codes.CURVE_REFUSED, e);
        }
    }
}
