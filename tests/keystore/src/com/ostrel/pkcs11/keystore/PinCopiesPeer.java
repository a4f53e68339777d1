package com.ostrel.pkcs11.keystore;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.ProviderConfig;
import com.sun.management.HotSpotDiagnosticMXBean;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.util.Arrays;

/**
 * Loads the KeyStore with the PIN in a JVM of its own, wipes the caller's array, dumps the whole
 * heap (unreachable objects too) and counts the PIN's copies in it: as UTF-16 (char arrays) and as
 * Latin-1 (the bytes of a compact String). The PIN is read from the runner's file as bytes and
 * never becomes a String or a Properties value here, so that every copy found is the provider's.
 * Prints {@code utf16=N latin1=M}. Arguments: the dump's path.
 */
public final class PinCopiesPeer {
    private PinCopiesPeer() {}

    /**
     * Loads, dumps and counts.
     *
     * @param args the heap dump's path (removed afterwards)
     * @throws Exception on any failure
     */
    public static void main(String[] args) throws Exception {
        char[] pin = pinFromFile(Path.of(System.getProperty("ks.pins")));
        int length = pin.length;
        ProviderConfig.Builder b = ProviderConfig.builder().name("pins").library(System.getProperty("ks.library"))
                .tokenLabel(System.getProperty("ks.token"));
        String init = System.getProperty("ks.initString");
        if (init != null && !init.isEmpty()) b.initString(init);
        KeyStore ks = KeyStore.getInstance("PKCS11", new OstrelPKCS11Provider(b.build()));
        ks.load(null, pin);
        Arrays.fill(pin, '\0');

        Path dump = Path.of(args[0]);
        ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class).dumpHeap(dump.toString(), false);
        byte[] heap = Files.readAllBytes(dump);
        Files.delete(dump);
        // The PIN again, for the search only: from the file once more, after the dump.
        char[] again = pinFromFile(Path.of(System.getProperty("ks.pins")));
        byte[] latin1 = new byte[length];
        byte[] utf16be = new byte[2 * length];
        byte[] utf16le = new byte[2 * length];
        for (int i = 0; i < length; i++) {
            latin1[i] = (byte) again[i];
            utf16be[2 * i + 1] = (byte) again[i];
            utf16le[2 * i] = (byte) again[i];
        }
        System.out.println("utf16=" + (count(heap, utf16be) + count(heap, utf16le)) + " latin1=" + count(heap, latin1));
    }

    /** The {@code pin=} line of the runner's file, as characters, the file's bytes wiped. */
    private static char[] pinFromFile(Path file) throws Exception {
        byte[] all = Files.readAllBytes(file);
        try {
            for (int start = 0; start < all.length; ) {
                int end = start;
                while (end < all.length && all[end] != '\n') end++;
                if (end - start > 4 && all[start] == 'p' && all[start + 1] == 'i' && all[start + 2] == 'n' && all[start + 3] == '=') {
                    char[] pin = new char[end - start - 4];
                    for (int i = 0; i < pin.length; i++) pin[i] = (char) (all[start + 4 + i] & 0xFF);
                    return pin;
                }
                start = end + 1;
            }
            throw new IllegalStateException("no pin= line in " + file);
        } finally {
            Arrays.fill(all, (byte) 0);
        }
    }

    private static int count(byte[] heap, byte[] pattern) {
        int n = 0;
        outer:
        for (int i = 0; i + pattern.length <= heap.length; i++) {
            for (int j = 0; j < pattern.length; j++) {
                if (heap[i + j] != pattern[j]) continue outer;
            }
            n++;
        }
        return n;
    }
}
