package com.ostrel.pkcs11.nat;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;

/**
 * New folders that only this user can enter, made for a while to hold private copies of
 * native libraries (and the files they read beside them), then removed.
 *
 * <p>A folder is made in the first base folder that works, in this order: {@code java.io.tmpdir};
 * the user's runtime folder ({@code XDG_RUNTIME_DIR}); the user's cache folder
 * ({@code XDG_CACHE_HOME}, else {@code ~/.cache}). A base is passed over when it does not
 * exist, fails the checks of {@link TrustedPath#checkFolder}, lies on a file system mounted
 * noexec (nothing loaded from it could run), or a folder cannot be made in it; the reason for
 * each is kept for the caller's message. The new folder gets mode 0700 whatever the umask.
 */
final class PrivateFolder {
    private PrivateFolder() {}

    /** What is done in a private folder; throws {@link Unusable} when the folder cannot serve. */
    interface Use<T, E extends Exception> {
        T in(Path folder) throws Unusable, E;
    }

    /** The folder could not serve (its file system cannot map code, say): the next base is tried. */
    static final class Unusable extends Exception {
        private static final long serialVersionUID = 1L;

        Unusable(String reason) {
            super(reason);
        }
    }

    /**
     * Runs {@code use} in a new private folder, in the first base folder where a folder can be
     * made and serves; the folder and everything in it is removed afterwards.
     *
     * @param prefix the start of the new folder's name
     * @param use what to do there
     * @param failures receives one line per base folder passed over, with its reason
     * @return what {@code use} returned, or null when no base folder served
     */
    static <T, E extends Exception> T run(String prefix, Use<T, E> use, List<String> failures) throws E {
        for (String[] base : bases()) {
            String label = base[0];
            if (base[1] == null) {
                failures.add(label + ": " + base[2]);
                continue;
            }
            Path folder;
            try {
                Path real = TrustedPath.checkFolder(Paths.get(base[1]));
                if (noexec(real)) {
                    failures.add(label + " (" + real + "): on a file system mounted noexec");
                    continue;
                }
                folder = Files.createTempDirectory(real, prefix);
                restrict(folder, "rwx------");
            } catch (TrustedPath.Refused e) {
                failures.add(label + " (" + base[1] + "): " + e.getMessage());
                continue;
            } catch (IOException | RuntimeException e) {
                failures.add(label + " (" + base[1] + "): no private folder can be made there (" + e + ")");
                continue;
            }
            try {
                return use.in(folder);
            } catch (Unusable e) {
                failures.add(label + " (" + base[1] + "): " + e.getMessage());
            } finally {
                removeAll(folder);
            }
        }
        return null;
    }

    /** The base folders in order: {label, path or null, reason when null}. */
    private static List<String[]> bases() {
        List<String[]> bases = new ArrayList<>();
        bases.add(base("java.io.tmpdir", System.getProperty("java.io.tmpdir")));
        bases.add(base("XDG_RUNTIME_DIR", System.getenv("XDG_RUNTIME_DIR")));
        String cache = System.getenv("XDG_CACHE_HOME");
        if (cache != null && !cache.isEmpty()) {
            bases.add(base("XDG_CACHE_HOME", cache));
        } else {
            String home = System.getProperty("user.home");
            bases.add(home == null || home.isEmpty() || home.equals("?")
                    ? new String[] {"~/.cache", null, "the user has no home folder"}
                    : base("~/.cache", Paths.get(home, ".cache").toString()));
        }
        return bases;
    }

    private static String[] base(String label, String path) {
        if (path == null || path.isEmpty()) return new String[] {label, null, "not set"};
        if (!Paths.get(path).isAbsolute()) return new String[] {label, null, "not an absolute path (" + path + ")"};
        if (!Files.isDirectory(Paths.get(path))) return new String[] {label, null, path + " is not an existing folder"};
        return new String[] {label, path, null};
    }

    /** Whether the mount that holds a folder is mounted noexec (Linux; false where unknown). */
    static boolean noexec(Path real) {
        Path mounts = Paths.get("/proc/self/mounts");
        if (!Files.isReadable(mounts)) return false;
        String best = null;
        boolean bestNoexec = false;
        try {
            for (String line : Files.readAllLines(mounts)) {
                String[] fields = line.split(" ");
                if (fields.length < 4) continue;
                String point = fields[1].replace("\\040", " ");
                if (!real.startsWith(Paths.get(point))) continue;
                if (best == null || point.length() >= best.length()) {
                    best = point;
                    bestNoexec = (',' + fields[3] + ',').contains(",noexec,");
                }
            }
        } catch (IOException | RuntimeException e) {
            return false;
        }
        return bestNoexec;
    }

    /** Sets a file's mode whatever the umask, where the file system has modes. */
    static void restrict(Path path, String mode) throws IOException {
        try {
            Files.setPosixFilePermissions(path, PosixFilePermissions.fromString(mode));
        } catch (UnsupportedOperationException e) {
            // No POSIX modes: the folder is as private as the system makes new ones.
        }
    }

    /** Removes a private folder and what it holds; what cannot go now goes at exit. */
    static void removeAll(Path folder) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            for (Path entry : entries) {
                if (Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) {
                    removeAll(entry);
                } else {
                    remove(entry);
                }
            }
        } catch (IOException | RuntimeException e) {
            // Removed below, or at exit.
        }
        remove(folder);
    }

    private static void remove(Path path) {
        try {
            Files.deleteIfExists(path);
        } catch (IOException | RuntimeException e) {
            path.toFile().deleteOnExit();
        }
    }
}
