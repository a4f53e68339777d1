package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.CKA_EXTRACTABLE;
import static com.ostrel.pkcs11.PKCS11Constants.CKR_KEY_HANDLE_INVALID;
import static com.ostrel.pkcs11.PKCS11Constants.CKR_OBJECT_HANDLE_INVALID;
import static com.ostrel.pkcs11.PKCS11Constants.CKA_SENSITIVE;
import static com.ostrel.pkcs11.PKCS11Constants.CKA_TOKEN;


import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;

/**
 * A key's object on the token. Objects the provider made for itself are destroyed once no Java
 * key or engine refers to this holder any more; objects found on the token (a KeyStore's keys)
 * are only referred to. It knows whether the token lets the key's value out: from the template
 * the provider made the object with, or read from the token for an object found there. An engine
 * keeps the holder (never the bare handle) for as long as it may use the object, and makes its
 * calls through {@link #call}, so that the object cannot be destroyed while the token uses it.
 */
final class KeyObject {
    private static final Cleaner CLEANER = Cleaner.create();

    final Token token;
    final NativePKCS11Object object;
    final int handle;
    final boolean owned;
    private final Cleaner.Cleanable destroy;
    /** CKA_SENSITIVE: the value cannot be read in the clear. */
    final boolean sensitive;
    /** CKA_EXTRACTABLE: the key may be wrapped out of the token. */
    final boolean extractable;

    private KeyObject(Token token, int handle, boolean owned, boolean sensitive, boolean extractable) {
        this.token = token;
        this.handle = handle;
        this.object = token.object(handle);
        this.owned = owned;
        this.sensitive = sensitive;
        this.extractable = extractable;
        this.destroy = owned ? CLEANER.register(this, new Destroy(token, handle)) : null;
    }

    /** Destroys an object the provider made now, when what it was made for failed; once only. */
    void destroyNow() {
        if (destroy != null) destroy.clean();
    }

    /**
     * An object the provider made with this template. A session object is the provider's and is
     * destroyed when unreachable; a token object (the configuration asked for CKA_TOKEN) stays.
     */
    static KeyObject made(Token token, int handle, Template template) {
        return new KeyObject(token, handle, !template.isTrue(CKA_TOKEN), template.isTrue(CKA_SENSITIVE),
                template.isTrue(CKA_EXTRACTABLE));
    }

    /**
     * An object the token made for the provider with this template (a generated or unwrapped
     * key): owned as {@link #made}, its protection read back, since a token may make a key other
     * than the template asks.
     */
    static KeyObject generated(Token token, int handle, Template template) {
        boolean[] p = protection(token.object(handle), template.isTrue(CKA_SENSITIVE), template.isTrue(CKA_EXTRACTABLE));
        return new KeyObject(token, handle, !template.isTrue(CKA_TOKEN), p[0], p[1]);
    }

    /**
     * An object that belongs to the token (or to someone else); never destroyed here. Its
     * protection is read from the token; an object that does not answer counts as protected.
     */
    static KeyObject found(Token token, int handle) {
        boolean[] p = protection(token.object(handle), true, false);
        return new KeyObject(token, handle, false, p[0], p[1]);
    }

    /** CKA_SENSITIVE and CKA_EXTRACTABLE as the token says, else the values given. */
    private static boolean[] protection(NativePKCS11Object o, boolean sensitive, boolean extractable) {
        try {
            return new boolean[] {o.getBoolAttributeValue(CKA_SENSITIVE), o.getBoolAttributeValue(CKA_EXTRACTABLE)};
        } catch (PKCS11Exception e) {
            return new boolean[] {sensitive, extractable};
        }
    }

    /**
     * What to add to a failure of an operation with this key: when the token no longer knows a
     * session object the provider made, it went at logout (a token destroys private session
     * objects then), which its handle's code alone does not say.
     */
    String whyGone(PKCS11Exception e) {
        if (!owned || !e.hasErrorCode()) return "";
        int code = e.getErrorCode();
        if (code != CKR_KEY_HANDLE_INVALID && code != CKR_OBJECT_HANDLE_INVALID) return "";
        return "; the key was a session object, and the token destroys those at logout: make the key again after"
                + " logging in, or store it in the provider's KeyStore, whose entries are token objects that stay";
    }

    /** Whether the token lets the value out in the clear. */
    boolean readable() { return !sensitive && extractable; }

    /** A call in a pooled session that uses this object; the holder stays reachable until it returns. */
    <T> T call(Token.SessionCall<T> call) throws PKCS11Exception {
        try {
            return token.call(call);
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    // Holds no reference to the KeyObject, or the holder would never become unreachable.
    private static final class Destroy implements Runnable {
        private final Token token;
        private final int handle;

        Destroy(Token token, int handle) {
            this.token = token;
            this.handle = handle;
        }

        @Override
        public void run() {
            token.destroyQuietly(handle);
        }
    }
}
