package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.CKR_KEY_HANDLE_INVALID;
import static com.ostrel.pkcs11.PKCS11Constants.CKR_OBJECT_HANDLE_INVALID;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.lang.ref.Cleaner;

/**
 * A key's object on the token. Objects the provider made for itself are destroyed once no Java
 * key or engine refers to this holder any more; objects found on the token (a KeyStore's keys)
 * are only referred to.
 */
final class KeyObject {
    private static final Cleaner CLEANER = Cleaner.create();

    final Token token;
    final NativePKCS11Object object;
    final int handle;
    final boolean owned;
    private final Cleaner.Cleanable destroy;

    private KeyObject(Token token, int handle, boolean owned) {
        this.token = token;
        this.handle = handle;
        this.object = token.object(handle);
        this.owned = owned;
        this.destroy = owned ? CLEANER.register(this, new Destroy(token, handle)) : null;
    }

    /** Destroys an object the provider made now, when what it was made for failed; once only. */
    void destroyNow() {
        if (destroy != null) destroy.clean();
    }

    /** An object the provider made; destroyed when unreachable. */
    static KeyObject owned(Token token, int handle) {
        return new KeyObject(token, handle, true);
    }

    /** An object that belongs to the token (or to someone else); never destroyed here. */
    static KeyObject found(Token token, int handle) {
        return new KeyObject(token, handle, false);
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
