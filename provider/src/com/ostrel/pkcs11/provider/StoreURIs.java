package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11URI;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.security.KeyStore;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;

/**
 * KeyStore entries by PKCS #11 URI. A URI names an entry when it names this token (its module,
 * slot and token attributes match) and one of the entry's objects: the label and ID are the
 * entry's, and {@code type} is the class of its key or certificate, or of the public key or
 * certificate a private key entry holds. The query ({@code pin-source}, {@code module-name},
 * ...) plays no part here: the store is open already.
 */
final class StoreURIs {
    private StoreURIs() {}

    /**
     * The entry a URI names.
     *
     * @return the entry, or null when none matches
     * @throws IllegalArgumentException when the URI is ill-formed (the message names the
     *         position), or names more than one entry
     */
    static StoreIndex.Entry find(StoreIndex index, String text, Token token) {
        PKCS11URI uri = PKCS11URI.parse(text);
        if (!namesToken(uri, token)) return null;
        List<StoreIndex.Entry> found = new ArrayList<>();
        for (StoreIndex.Entry e : index.entries.values()) if (matches(uri, e)) found.add(e);
        if (found.size() <= 1) return found.isEmpty() ? null : found.get(0);
        List<String> aliases = new ArrayList<>();
        for (StoreIndex.Entry e : found) aliases.add(e.alias);
        throw new IllegalArgumentException(uri + " names " + found.size() + " entries (" + String.join(", ", aliases)
                + "): add type= or id= to name one");
    }

    /** The URI of an entry: the token's attributes, its main object's class, label and ID. */
    static PKCS11URI uri(StoreIndex.Entry e, Token token) {
        return PKCS11URI.forObject(token.info(), mainClass(e), e.label, e.id);
    }

    /** An entry's attributes: its URI. */
    static Set<KeyStore.Entry.Attribute> attributes(StoreIndex.Entry e, Token token) {
        return Set.of(new EntryURI(uri(e, token)));
    }

    private static boolean namesToken(PKCS11URI uri, Token token) {
        if (!uri.matchesToken(token.info())) return false;
        NativePKCS11Slot slot = token.slot();
        try {
            return uri.matchesSlot(slot.getSlotID(), slot.getInfo()) && uri.matchesModule(slot.getPKCS11().getInfo());
        } catch (PKCS11Exception e) {
            // What cannot be read cannot be told to match.
            return false;
        }
    }

    private static boolean matches(PKCS11URI uri, StoreIndex.Entry e) {
        Integer wanted = uri.objectClass();
        int objectClass = mainClass(e);
        if (wanted != null && wanted != objectClass) {
            boolean held = e.kind == StoreIndex.Kind.PRIVATE_KEY
                    && ((wanted == CKO_PUBLIC_KEY && e.publicKey >= 0) || (wanted == CKO_CERTIFICATE && e.cert != null));
            if (!held) return false;
            objectClass = wanted;
        }
        return uri.matchesObject(objectClass, e.label, e.id);
    }

    private static int mainClass(StoreIndex.Entry e) {
        switch (e.kind) {
            case CERTIFICATE: return CKO_CERTIFICATE;
            case SECRET_KEY: return CKO_SECRET_KEY;
            default: return CKO_PRIVATE_KEY;
        }
    }
}
