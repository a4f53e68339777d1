package com.ostrel.pkcs11.provider;

import java.security.KeyStore;

/**
 * How a key written with {@code KeyStore.setEntry} is protected on the token. Without it (or
 * with a password, which a token key does not use), keys are stored as the configuration's
 * {@code attributes(import, ...)} blocks say, else sensitive and unextractable: their value never
 * leaves the token. Given, it wins over the configuration. A key this provider generated is
 * copied, and a copy cannot be made less protected than its key: asking a generated,
 * unextractable key to be stored {@link #EXTRACTABLE} is refused.
 *
 * <pre>
 * ks.setEntry("backup-key", new KeyStore.SecretKeyEntry(key), TokenKeyProtection.EXTRACTABLE);
 * </pre>
 */
public final class TokenKeyProtection implements KeyStore.ProtectionParameter {
    /** Sensitive and unextractable: the default. */
    public static final TokenKeyProtection NON_EXTRACTABLE = new TokenKeyProtection(true, false);
    /** Sensitive but extractable: the value may leave the token wrapped by another key. */
    public static final TokenKeyProtection EXTRACTABLE = new TokenKeyProtection(true, true);
    /** Neither sensitive nor unextractable: the value may be read in the clear. */
    public static final TokenKeyProtection READABLE = new TokenKeyProtection(false, true);

    private final boolean sensitive;
    private final boolean extractable;

    private TokenKeyProtection(boolean sensitive, boolean extractable) {
        this.sensitive = sensitive;
        this.extractable = extractable;
    }

    /**
     * Whether the key is stored with CKA_SENSITIVE set.
     *
     * @return true when its value cannot be read in the clear
     */
    public boolean sensitive() { return sensitive; }

    /**
     * Whether the key is stored with CKA_EXTRACTABLE set.
     *
     * @return true when the key may be wrapped out of the token
     */
    public boolean extractable() { return extractable; }

    @Override
    public String toString() {
        return "TokenKeyProtection[sensitive=" + sensitive + ", extractable=" + extractable + "]";
    }
}
