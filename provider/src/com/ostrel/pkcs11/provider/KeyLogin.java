package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.io.IOException;
import java.util.Arrays;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.ConcurrentHashMap;
import javax.security.auth.callback.Callback;
import javax.security.auth.callback.CallbackHandler;
import javax.security.auth.callback.PasswordCallback;
import javax.security.auth.callback.UnsupportedCallbackException;

/**
 * Per-key (context-specific) login for keys with CKA_ALWAYS_AUTHENTICATE: a card whose
 * signature key has a PIN of its own wants that PIN after each start of an operation with the
 * key, before the operation's data. The KeyStore registers such keys with the callback handler
 * it was loaded with; the engines call {@link #beforeUse} right after starting an operation
 * with a private key, in the same session, and the handler is asked for the PIN each time.
 *
 * <p>The bridge logs in with the user types CKU_SO and CKU_USER only; a login of the user in a
 * session where an operation with such a key has just started is passed on to the module as the
 * context-specific login by the adapter, which stands between the bridge and every module of
 * version 2.20 and later.
 */
final class KeyLogin {
    private KeyLogin() {}

    /** A key by its token and handle, as the engines know it. */
    private static final class Ref {
        final Token token;
        final int handle;

        Ref(Token token, int handle) {
            this.token = token;
            this.handle = handle;
        }

        @Override
        public boolean equals(Object o) {
            return o instanceof Ref && ((Ref) o).token == token && ((Ref) o).handle == handle;
        }

        @Override
        public int hashCode() { return System.identityHashCode(token) * 31 + handle; }
    }

    private static final Map<Ref, Optional<CallbackHandler>> ASK = new ConcurrentHashMap<>();
    /** Whether any key was ever registered: engines pay nothing on tokens without such keys. */
    private static volatile boolean any;

    /** Whether a token key wants its PIN before each use. */
    static boolean alwaysAuthenticate(TokenKey key) {
        try {
            return key.getObject().getBoolAttributeValue(CKA_ALWAYS_AUTHENTICATE);
        } catch (PKCS11Exception e) {
            return false;  // attribute unknown to the token: no such keys there
        }
    }

    /** Registers a key that wants its PIN before each use, with the handler to ask (null: none). */
    static void register(TokenKey key, CallbackHandler handler) {
        ASK.put(new Ref(key.getToken(), key.getHandle()), Optional.ofNullable(handler));
        any = true;
    }

    /**
     * Asks for the key's PIN and logs in for the operation just started in the session. A key
     * that needs no PIN of its own costs one volatile read. The engines call this right after
     * {@code signInit} or {@code decryptInit} with a private key.
     *
     * @param token the token of the key
     * @param key the key object the operation was started with
     * @param session the session the operation is active in
     * @throws PKCS11Exception when no handler can be asked, the handler gives no PIN, or the
     *         token refuses it ({@code CKR_PIN_INCORRECT})
     */
    static void beforeUse(Token token, NativePKCS11Object key, NativePKCS11Session session) throws PKCS11Exception {
        if (!any) return;
        Optional<CallbackHandler> ask = ASK.get(new Ref(token, key.getObjectID()));
        if (ask == null) return;
        CallbackHandler handler = ask.orElse(null);
        if (handler == null) {
            throw new PKCS11Exception("the key 0x" + Integer.toHexString(key.getObjectID()) + " of " + token
                    + " wants its PIN before each use: load the KeyStore with a CallbackHandlerProtection to be asked for it");
        }
        PasswordCallback pc = new PasswordCallback("PIN for the key " + StoreIndex.label(key) + ": ", false);
        try {
            handler.handle(new Callback[] {pc});
        } catch (IOException | UnsupportedCallbackException e) {
            PKCS11Exception pe = new PKCS11Exception("cannot ask for the key's PIN: " + e.getMessage());
            pe.initCause(e);
            throw pe;
        }
        char[] pin = pc.getPassword();
        pc.clearPassword();
        if (pin == null) throw new PKCS11Exception("no PIN given for the key " + StoreIndex.label(key));
        try {
            Token.login(session, pin);
        } catch (PKCS11Exception e) {
            // The token took the key's attribute but wants no login of its own for it.
            if (e.getErrorCode() != CKR_USER_ALREADY_LOGGED_IN) throw e;
        } finally {
            Arrays.fill(pin, '\0');
        }
    }
}
