package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;

/**
 * A key's object on the token. Objects the provider made for itself are destroyed once no Java
 * key or engine refers to this holder any more; objects found on the token (a KeyStore's keys)
 * are only referred to. An engine keeps the holder (never the bare handle) for as long as it
 * may use the object, and makes its calls through {@link #call}, so that the object cannot be
 * destroyed while the token uses it.
 */
final class KeyObject {
    private static final Cleaner CLEANER = Cleaner.create();

    final Token token;
    final NativePKCS11Object object;
    final int handle;
    final boolean owned;

    private KeyObject(Token token, int handle, boolean owned) {
        this.token = token;
        this.handle = handle;
        this.object = token.object(handle);
        this.owned = owned;
        if (owned) CLEANER.register(this, new Destroy(token, handle));
    }

    /** An object the provider made; destroyed when unreachable. */
    static KeyObject owned(Token token, int handle) {
        return new KeyObject(token, handle, true);
    }

    /** An object that belongs to the token (or to someone else); never destroyed here. */
    static KeyObject found(Token token, int handle) {
        return new KeyObject(token, handle, false);
    }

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
