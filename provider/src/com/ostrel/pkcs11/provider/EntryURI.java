package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11URI;
import java.security.KeyStore;

/**
 * The PKCS #11 URI of a KeyStore entry, an attribute of every entry the {@code PKCS11}
 * KeyStore gives. The URI names the token and the entry's main object (its private or secret
 * key, or its certificate), and the KeyStore takes it back where it takes an alias:
 *
 * <pre>
 * PKCS11URI uri = EntryURI.of(ks.getEntry("signer", null));
 * Key key = ks.getKey(uri.format(), null);
 * </pre>
 */
public final class EntryURI implements KeyStore.Entry.Attribute {
    /** The attribute's name. */
    public static final String NAME = "pkcs11-uri";

    private final PKCS11URI uri;

    /**
     * The attribute of a URI.
     *
     * @param uri the entry's URI
     */
    public EntryURI(PKCS11URI uri) {
        if (uri == null) throw new NullPointerException("uri");
        this.uri = uri;
    }

    /**
     * The URI of an entry.
     *
     * @param entry an entry of the {@code PKCS11} KeyStore, or any other
     * @return its URI, or null when the entry has none (null, or not from a token)
     */
    public static PKCS11URI of(KeyStore.Entry entry) {
        if (entry == null) return null;
        for (KeyStore.Entry.Attribute a : entry.getAttributes()) {
            if (a instanceof EntryURI) return ((EntryURI) a).uri;
        }
        return null;
    }

    /** @return the URI */
    public PKCS11URI uri() { return uri; }

    @Override
    public String getName() { return NAME; }

    /** @return the URI as text */
    @Override
    public String getValue() { return uri.format(); }

    @Override
    public boolean equals(Object o) {
        return o instanceof EntryURI && uri.equals(((EntryURI) o).uri);
    }

    @Override
    public int hashCode() { return uri.hashCode(); }

    @Override
    public String toString() { return NAME + "=" + uri; }
}
