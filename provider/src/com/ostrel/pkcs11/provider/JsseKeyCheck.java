package com.ostrel.pkcs11.provider;

import java.security.Provider;
import java.security.Security;
import java.security.UnrecoverableKeyException;

/**
 * The KeyStore's check before it hands a key to JSSE. JSSE signs a handshake through
 * {@code Signature.getInstance(algorithm)}, which looks among installed providers only, and no
 * provider of the JDK can use a key that stays on the token: without a provider of the key's
 * token installed, the handshake fails later with nothing said. So a key that JSSE's key
 * manager asks for is refused at once with what to do, and the refusal is logged too, since
 * the key manager of the {@code PKIX} algorithm drops the exception.
 */
final class JsseKeyCheck {
    private JsseKeyCheck() {}

    private static final System.Logger LOG = System.getLogger("com.ostrel.pkcs11.provider");
    private static final StackWalker WALKER = StackWalker.getInstance();
    /** The package of JSSE's key managers. */
    private static final String JSSE = "sun.security.ssl.";

    /**
     * Refuses the key of {@code alias} when JSSE asks for it and no provider of its token is
     * installed.
     *
     * @throws UnrecoverableKeyException saying to install the provider
     */
    static void beforeHandingOut(Token token, String alias) throws UnrecoverableKeyException {
        if (installed(token) || !askedByJsse()) return;
        String message = "JSSE asked for the key \"" + alias + "\" of " + token + ", but no provider of that token is"
                + " installed, and JSSE signs only through installed providers: install the provider first"
                + " (Security.addProvider(provider), or a security.provider line in java.security; for a token other"
                + " than the configured one, TokenKey.getProvider() on one of its keys gives its provider)";
        LOG.log(System.Logger.Level.WARNING, message);
        throw new UnrecoverableKeyException(message);
    }

    private static boolean installed(Token token) {
        for (Provider p : Security.getProviders()) {
            if (p instanceof OstrelPKCS11Provider && ((OstrelPKCS11Provider) p).tokenOrNull() == token) return true;
        }
        return false;
    }

    private static boolean askedByJsse() {
        return WALKER.walk(frames -> frames.anyMatch(f -> f.getClassName().startsWith(JSSE)));
    }
}
