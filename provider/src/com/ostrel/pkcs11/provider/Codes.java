package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import java.util.Set;

/**
 * The sets of Cryptoki return codes that mean one thing to the provider, each named once: what a
 * token answers when it is gone, when a tag does not match, when it refuses a curve or a key's
 * parameters, and so on. Every engine asks here rather than writing its own list.
 */
final class Codes {
    private Codes() {}

    /** The token, or the provider's sessions with it, are gone (removed, reinserted, finalised). */
    static final Set<Integer> TOKEN_GONE = Set.of(CKR_SESSION_HANDLE_INVALID, CKR_SESSION_CLOSED, CKR_DEVICE_REMOVED,
            CKR_TOKEN_NOT_PRESENT, CKR_TOKEN_NOT_RECOGNIZED, CKR_DEVICE_ERROR, CKR_CRYPTOKI_NOT_INITIALIZED);

    /** A decryption refused because its tag does not match, as tokens say it. */
    static final Set<Integer> TAG_MISMATCH = Set.of(CKR_ENCRYPTED_DATA_INVALID, CKR_ENCRYPTED_DATA_LEN_RANGE,
            CKR_SIGNATURE_INVALID, CKR_GENERAL_ERROR, CKR_FUNCTION_FAILED);

    /** A token refuses a curve's parameters (it cannot make keys on it). */
    static final Set<Integer> CURVE_REFUSED = Set.of(CKR_DOMAIN_PARAMS_INVALID, CKR_CURVE_NOT_SUPPORTED,
            CKR_ATTRIBUTE_VALUE_INVALID, CKR_TEMPLATE_INCONSISTENT, CKR_KEY_SIZE_RANGE, CKR_MECHANISM_PARAM_INVALID);

    /** A token refuses a key or the other party's value as the input of a derivation. */
    static final Set<Integer> KEY_REFUSED = Set.of(CKR_KEY_SIZE_RANGE, CKR_MECHANISM_PARAM_INVALID,
            CKR_DOMAIN_PARAMS_INVALID);

    /** A token refuses a key derivation's inputs, as opposed to failing. */
    static final Set<Integer> INPUTS_REFUSED = Set.of(CKR_MECHANISM_PARAM_INVALID, CKR_KEY_SIZE_RANGE,
            CKR_TEMPLATE_INCONSISTENT, CKR_ATTRIBUTE_VALUE_INVALID, CKR_KEY_TYPE_INCONSISTENT,
            CKR_KEY_FUNCTION_NOT_PERMITTED, CKR_DATA_LEN_RANGE);

    /** A token refuses CKA_TRUSTED in a template: the user may not set it. */
    static final Set<Integer> TRUST_REFUSED = Set.of(CKR_ATTRIBUTE_READ_ONLY, CKR_ATTRIBUTE_TYPE_INVALID,
            CKR_ATTRIBUTE_VALUE_INVALID, CKR_TEMPLATE_INCONSISTENT, CKR_ACTION_PROHIBITED);

    /**
     * Whether the token answered with one of the codes of a set.
     *
     * @param set one of the sets above
     * @param e the exception the host layer raised
     * @return true when it carries a code of the set
     */
    static boolean in(Set<Integer> set, PKCS11Exception e) {
        return e.hasErrorCode() && set.contains(e.getErrorCode());
    }
}
