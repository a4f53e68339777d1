package com.ostrel.pkcs11.provider;

import java.lang.ref.Cleaner;
import java.util.HashMap;
import java.util.Map;
import java.util.WeakHashMap;

/**
 * The token objects made from software keys, remembered per key while the software key is
 * reachable, so that a key used again (a Cipher initialised many times with the same
 * {@code SecretKeySpec}) is not imported again. The object holders are held by value only: an
 * entry goes when its software key is collected, and its token object when the last engine using
 * it lets go.
 */
final class ImportCache {
    private static final Cleaner CLEANER = Cleaner.create();

    private final Map<Object, Map<String, Object>> byKey = new WeakHashMap<>();

    synchronized Object get(Object softwareKey, String use) {
        Map<String, Object> uses = byKey.get(softwareKey);
        return uses == null ? null : uses.get(use);
    }

    void put(Object softwareKey, String use, Object imported) {
        boolean first;
        synchronized (this) {
            first = !byKey.containsKey(softwareKey);
            byKey.computeIfAbsent(softwareKey, k -> new HashMap<>(2)).put(use, imported);
        }
        // A weak map lets go of its entries only when it is next used: once the software key is
        // collected, look at the map, so that the token object can go too.
        if (first) CLEANER.register(softwareKey, this::expunge);
    }

    private synchronized void expunge() {
        byKey.size();
    }
}
