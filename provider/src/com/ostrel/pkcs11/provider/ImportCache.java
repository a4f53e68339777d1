package com.ostrel.pkcs11.provider;

import java.lang.ref.Cleaner;
import java.util.HashMap;
import java.util.Map;
import java.util.WeakHashMap;

/**
 * The token objects made from software keys, remembered per key while the software key is
 * reachable, so that a key used again (a Cipher initialised many times with the same
 * {@code SecretKeySpec}) is not imported again. Once the software key is collected, its entry
 * lets go of the imported keys, and their token objects go when the last engine using them lets
 * go too.
 */
final class ImportCache {
    private static final Cleaner CLEANER = Cleaner.create();

    /** What one software key was imported as, by use. */
    private static final class Entry {
        final Map<String, Object> uses = new HashMap<>(2);
    }

    private final Map<Object, Entry> byKey = new WeakHashMap<>();

    synchronized Object get(Object softwareKey, String use) {
        Entry e = byKey.get(softwareKey);
        return e == null ? null : e.uses.get(use);
    }

    void put(Object softwareKey, String use, Object imported) {
        Entry entry;
        boolean first;
        synchronized (this) {
            entry = byKey.get(softwareKey);
            first = entry == null;
            if (first) {
                entry = new Entry();
                byKey.put(softwareKey, entry);
            }
            entry.uses.put(use, imported);
        }
        // The entry itself is dropped by the weak map whenever it next looks; its imported keys
        // are let go as soon as the software key is collected, whatever the map does.
        if (first) CLEANER.register(softwareKey, new Forget(this, entry));
    }

    // Holds the entry, never the software key, or the key would stay reachable.
    private static final class Forget implements Runnable {
        private final ImportCache cache;
        private final Entry entry;

        Forget(ImportCache cache, Entry entry) {
            this.cache = cache;
            this.entry = entry;
        }

        @Override
        public void run() {
            synchronized (cache) {
                entry.uses.clear();
            }
        }
    }
}
