package com.ostrel.pkcs11.provider;

import java.security.KeyStore;

/**
 * Chooses the token a {@code PKCS11} KeyStore opens, and how the user logs in to it. One
 * provider configuration reaches every token of its module this way: the KeyStore opens the
 * token whose label is given, whichever slot it is in. Its keys are taken by that token's
 * provider, which {@link TokenKey#getProvider()} gives and nothing installs.
 *
 * <pre>
 * KeyStore ks = KeyStore.getInstance("PKCS11", provider);
 * ks.load(new TokenLoadParameter("signing card", new KeyStore.CallbackHandlerProtection(handler)));
 * </pre>
 */
public final class TokenLoadParameter implements KeyStore.LoadStoreParameter {
    private final String tokenLabel;
    private final KeyStore.ProtectionParameter protection;

    /**
     * A token by its label.
     *
     * @param tokenLabel the token's label without its padding blanks; null for the provider's
     *        own token
     * @param protection how to log in: a {@link KeyStore.PasswordProtection} with the PIN, a
     *        {@link KeyStore.CallbackHandlerProtection} whose handler is asked for it, or null
     *        to open the token without logging in (public objects only)
     */
    public TokenLoadParameter(String tokenLabel, KeyStore.ProtectionParameter protection) {
        this.tokenLabel = tokenLabel;
        this.protection = protection;
    }

    /**
     * The token's label.
     *
     * @return the label, or null for the provider's own token
     */
    public String getTokenLabel() { return tokenLabel; }

    @Override
    public KeyStore.ProtectionParameter getProtectionParameter() { return protection; }
}
