package com.ostrel.pkcs11.nat;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Properties;
import java.util.Set;

/**
 * Loads the native bridge once, the first time a class of this package is used.
 *
 * <p>The system property {@code com.ostrel.pkcs11.library} names the library file (a relative
 * path is taken from the working directory); then only that file is tried. Without it the
 * bridge is looked for, in order: as the library "pkcs11" on {@code java.library.path}; beside
 * the jar (the library folder of the prefix the jar is installed in, then the jar's own
 * folder); and as the copy carried inside the jar for this platform, extracted into a private
 * temporary folder of the user, loaded, and removed. A file beside the jar is loaded only when
 * it and its folder belong to this user or root and nobody else may write to them (a folder
 * with the sticky bit, as /tmp has, excepted): the way from the jar to the library folder may
 * lead into a folder of someone else. When all fail, the
 * {@link UnsatisfiedLinkError} lists every place tried and why each failed.
 */
final class BridgeLibrary {
    static final String PROPERTY = "com.ostrel.pkcs11.library";
    static final String NAME = "pkcs11";

    private BridgeLibrary() {}

    static {
        load();
    }

    /** Touching this method runs the static initialiser above exactly once. */
    static void ensureLoaded() {}

    private static void load() {
        String property = System.getProperty(PROPERTY);
        if (property != null && !property.isEmpty()) {
            Path path = Paths.get(property).toAbsolutePath().normalize();
            String failure = tryLoad(path);
            if (failure != null) {
                throw new UnsatisfiedLinkError("the bridge named by -D" + PROPERTY + "=" + property
                        + " could not be loaded: " + path + ": " + failure);
            }
            return;
        }

        List<String> tried = new ArrayList<>();
        try {
            System.loadLibrary(NAME);
            return;
        } catch (UnsatisfiedLinkError e) {
            tried.add("java.library.path (" + System.getProperty("java.library.path") + "): " + e.getMessage());
        }

        String file = System.mapLibraryName(NAME);
        Properties layout = layout();
        Path jarFolder = jarFolder(tried);
        if (jarFolder != null) {
            List<Path> beside = new ArrayList<>();
            beside.add(jarFolder.resolve(layout.getProperty("jar.to.libdir", "../lib")).resolve(file).normalize());
            beside.add(jarFolder.resolve(file));
            for (Path path : beside) {
                String failure = untrusted(path);
                if (failure == null) failure = tryLoad(path);
                if (failure == null) return;
                tried.add(path + ": " + failure);
            }
        }

        String resource = "/com/ostrel/pkcs11/nat/native/" + platform() + "/" + file;
        String failure = loadCarriedCopy(resource, file, layout.getProperty("platform"));
        if (failure == null) return;
        tried.add("the copy inside the jar (" + resource + "): " + failure);

        StringBuilder message = new StringBuilder("the bridge library (" + file + ") could not be loaded;"
                + " set -D" + PROPERTY + "=<path of " + file + "> or put it on java.library.path. Tried:");
        for (String place : tried) message.append("\n  ").append(place);
        throw new UnsatisfiedLinkError(message.toString());
    }

    /** Loads one file; null when loaded, else why not. */
    private static String tryLoad(Path path) {
        if (Files.isDirectory(path)) return "a directory, not a library";
        if (!Files.exists(path)) return "no such file";
        if (!Files.isReadable(path)) return "not readable";
        try {
            System.load(path.toString());
            return null;
        } catch (UnsatisfiedLinkError e) {
            return e.getMessage();
        }
    }

    /**
     * Why a file found beside the jar is not to be loaded: the path from the jar to the library
     * folder may lead into a folder that others can write to (a jar under /tmp reaches /tmp/lib),
     * so the file and its folder must belong to this user or root and not be writable by
     * everyone. Null when the file may be loaded, or is missing (tryLoad says so), or where the
     * file system has no owners.
     */
    private static String untrusted(Path file) {
        if (!Files.exists(file)) return null;
        String user = System.getProperty("user.name", "");
        for (Path path : new Path[] {file, file.getParent()}) {
            if (path == null) continue;
            try {
                PosixFileAttributes attributes = Files.readAttributes(path, PosixFileAttributes.class);
                String owner = attributes.owner().getName();
                if (!owner.equals("root") && !owner.equals(user)) {
                    return "not loaded: " + path + " belongs to " + owner + ", neither this user nor root";
                }
                Set<PosixFilePermission> permissions = attributes.permissions();
                // A folder everyone may write to is safe only with the sticky bit (as /tmp has):
                // then nobody else can replace this user's file in it.
                if (permissions.contains(PosixFilePermission.OTHERS_WRITE) && (path == file || !sticky(path))) {
                    return "not loaded: " + path + " is writable by every user";
                }
            } catch (UnsupportedOperationException e) {
                return null;
            } catch (IOException | RuntimeException e) {
                return "not loaded: its owner cannot be read (" + e + ")";
            }
        }
        return null;
    }

    private static boolean sticky(Path folder) {
        try {
            Object mode = Files.getAttribute(folder, "unix:mode");
            return mode instanceof Integer && ((Integer) mode & 01000) != 0;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    /** The folder of the jar (or class folder) these classes came from; null when unknown. */
    private static Path jarFolder(List<String> tried) {
        try {
            CodeSource source = BridgeLibrary.class.getProtectionDomain().getCodeSource();
            URL location = source == null ? null : source.getLocation();
            if (location == null || !"file".equals(location.getProtocol())) {
                tried.add("beside the jar: the classes were not loaded from a local file");
                return null;
            }
            Path path = Paths.get(location.toURI());
            return Files.isDirectory(path) ? path : path.getParent();
        } catch (Exception e) {
            tried.add("beside the jar: its location is unknown (" + e + ")");
            return null;
        }
    }

    /**
     * Extracts the jar's copy of the bridge into a new folder that only this user can read
     * (created atomically under a random name, so nobody can put a file there first), loads
     * it and removes it again: once loaded, the file is no longer needed where the system
     * allows removing it; elsewhere it goes when the JVM exits.
     */
    private static String loadCarriedCopy(String resourceName, String file, String builtFor) {
        URL resource = BridgeLibrary.class.getResource(resourceName);
        if (resource == null) {
            return builtFor == null || builtFor.equals(platform())
                    ? "the jar carries none (the installed jar carries one)"
                    : "the jar carries one for " + builtFor + " only";
        }
        Path folder;
        try {
            folder = Files.createTempDirectory("ostrel-pkcs11-");
        } catch (IOException | RuntimeException e) {
            return "no private temporary folder (" + e + ")";
        }
        Path copy = folder.resolve(file);
        try {
            try (InputStream in = resource.openStream()) {
                Files.copy(in, copy);   // the folder is new and private: the name cannot be taken
            }
            System.load(copy.toString());
            return null;
        } catch (IOException | RuntimeException | UnsatisfiedLinkError e) {
            return e.getMessage() == null ? e.toString() : e.getMessage();
        } finally {
            remove(copy);
            remove(folder);
        }
    }

    /** This JVM's platform as the jar names its folders: os.name's first word in lower case, os.arch. */
    private static String platform() {
        return System.getProperty("os.name", "").toLowerCase(Locale.ROOT).split(" ")[0]
                + "-" + System.getProperty("os.arch", "");
    }

    /** The install layout the jar was built for; empty when the classes come without it. */
    private static Properties layout() {
        Properties layout = new Properties();
        try (InputStream in = BridgeLibrary.class.getResourceAsStream("bridge-layout.properties")) {
            if (in != null) layout.load(in);
        } catch (IOException | RuntimeException e) {
            // Without it, the defaults of a plain prefix apply.
        }
        return layout;
    }

    private static void remove(Path path) {
        try {
            Files.deleteIfExists(path);
        } catch (IOException | RuntimeException e) {
            path.toFile().deleteOnExit();
        }
    }
}
