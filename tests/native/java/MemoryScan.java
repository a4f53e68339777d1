package com.ostrel.pkcs11.testfixtures;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.List;
import java.util.Random;

/**
 * Looks for a secret's modified UTF-8 bytes in the writable memory of this
 * process (/proc/self/maps and /proc/self/mem).
 *
 * <p>The secrets are made of characters U+0100..U+07FF: the VM keeps such a
 * String as UTF-16, so its own bytes never look like the UTF-8 form searched
 * for, and the class files hold no literal of it. The searched bytes are
 * never stored as a byte sequence either: each is computed from the
 * String's characters when compared, and memory is read straight into a
 * direct buffer (no copy through the Java heap or a native staging block).
 * A copy that a native layer made and did not wipe is what is found.
 */
public final class MemoryScan {
    private static final int CHUNK = 1 << 20;
    private static ByteBuffer chunk;

    private MemoryScan() {}

    /**
     * A secret of {@code length} characters, each two bytes in UTF-8.
     *
     * @param seed the generator's seed
     * @param length the number of characters
     * @return the secret
     */
    public static String secret(long seed, int length) {
        Random random = new Random(seed);
        char[] chars = new char[length];
        for (int i = 0; i < length; i++) chars[i] = (char) (0x100 + random.nextInt(0x700));
        String s = new String(chars);
        java.util.Arrays.fill(chars, '\0');
        return s;
    }

    // Byte i of the UTF-8 form of s (two bytes per character).
    private static byte utf8At(String s, int i) {
        char c = s.charAt(i / 2);
        return (byte) ((i & 1) == 0 ? 0xC0 | (c >> 6) : 0x80 | (c & 0x3F));
    }

    // Byte i of the data pattern of a seed: a mix of both that no other data holds.
    private static byte patternAt(long seed, long i) {
        long x = (i + 1) * 0x9E3779B97F4A7C15L ^ seed * 0xC2B2AE3D27D4EB4FL;
        x ^= x >>> 29;
        x *= 0xBF58476D1CE4E5B9L;
        return (byte) (x ^ (x >>> 32));
    }

    /**
     * Fills an array with the data pattern of a seed (caller data to look for).
     *
     * @param a the array
     * @param seed the pattern's seed
     */
    public static void fill(byte[] a, long seed) {
        for (int i = 0; i < a.length; i++) a[i] = patternAt(seed, i);
    }

    /**
     * How often bytes [from, from + length) of a seed's data pattern occur in
     * the writable memory of the process.
     *
     * @param seed the pattern's seed
     * @param from where in the pattern the searched bytes start
     * @param length how many bytes to look for
     * @return the number of places found
     * @throws IOException when the process's memory cannot be read at all
     */
    public static int occurrencesOfPattern(long seed, int from, int length) throws IOException {
        return scan(k -> patternAt(seed, from + k), length);
    }

    /**
     * Writes the secret's UTF-8 bytes into a native block, as an unwiped copy
     * would be: a scan must then find it.
     *
     * @param s the secret
     * @return the block, to give to {@link #wipe}
     */
    public static ByteBuffer plant(String s) {
        ByteBuffer b = ByteBuffer.allocateDirect(2 * s.length());
        for (int i = 0; i < 2 * s.length(); i++) b.put(i, utf8At(s, i));
        return b;
    }

    /**
     * Zeroes a planted block and the scan's own buffer.
     *
     * @param b the block {@link #plant} made
     */
    public static void wipe(ByteBuffer b) {
        for (int i = 0; i < b.capacity(); i++) b.put(i, (byte) 0);
        if (chunk != null) {
            chunk.clear();
            for (int i = 0; i < chunk.capacity(); i++) chunk.put(i, (byte) 0);
        }
    }

    /**
     * How often the last {@code tail} UTF-8 bytes of the secret occur in the
     * writable memory of the process. The tail is searched rather than the
     * whole, since the allocator writes its own words over the start of a
     * freed block.
     *
     * @param s the secret
     * @param tail how many of its last bytes to look for
     * @return the number of places found
     * @throws IOException when the process's memory cannot be read at all
     */
    public static int occurrences(String s, int tail) throws IOException {
        int from = 2 * s.length() - tail;
        return scan(k -> utf8At(s, from + k), tail);
    }

    private interface Needle {
        byte at(int k);
    }

    private static int scan(Needle needle, int length) throws IOException {
        if (chunk == null) chunk = ByteBuffer.allocateDirect(CHUNK);
        byte first = needle.at(0);
        int found = 0;
        List<String> maps = Files.readAllLines(Path.of("/proc/self/maps"));
        try (FileChannel mem = FileChannel.open(Path.of("/proc/self/mem"), StandardOpenOption.READ)) {
            for (String line : maps) {
                String[] f = line.split("\\s+");
                if (f.length < 2 || f[1].charAt(0) != 'r' || f[1].charAt(1) != 'w') continue;
                if (line.endsWith("[vvar]") || line.endsWith("[vsyscall]")) continue;
                String[] range = f[0].split("-");
                long start = Long.parseUnsignedLong(range[0], 16);
                long end = Long.parseUnsignedLong(range[1], 16);
                // Chunks overlap by one byte less than the needle, so that a match
                // across their border is seen, and seen once.
                for (long at = start; at < end; at += CHUNK - (length - 1)) {
                    int want = (int) Math.min(CHUNK, end - at);
                    chunk.clear().limit(want);
                    int got;
                    try {
                        got = mem.read(chunk, at);
                    } catch (IOException e) {
                        break;  // a mapping the kernel does not let us read
                    }
                    if (got <= 0) break;
                    for (int i = 0; i + length <= got; i++) {
                        if (chunk.get(i) != first) continue;
                        int k = 1;
                        while (k < length && chunk.get(i + k) == needle.at(k)) k++;
                        if (k == length) found++;
                    }
                    if (want < CHUNK) break;
                }
            }
        }
        return found;
    }
}
