package com.ostrel.pkcs11.nat;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Properties;

/**
 * Loads the native bridge once, the first time a class of this package is used.
 *
 * <p>The system property {@code com.ostrel.pkcs11.library} names the library file (a relative
 * path is taken from the working directory); then only that file is tried. Without it the
 * bridge is looked for, in order: in the folders of {@code java.library.path} (an empty or
 * relative entry there is passed over: it is not the working folder); beside the jar (the
 * library folder of the prefix the jar is installed in, then the jar's own folder); and as the
 * copy carried inside the jar for this platform.
 *
 * <p>A file found is loaded only when nobody but this user and root can have chosen or changed
 * it ({@link TrustedPath}: its path resolved once, every link followed and every folder from the
 * root down belonging to this user or root and writable by nobody else, sticky folders such as
 * /tmp excepted). What is loaded is a private copy of the file so checked, made in a new folder
 * that only this user can enter ({@link PrivateFolder}: in {@code java.io.tmpdir}, else the
 * user's runtime or cache folder) and removed once loaded: a swap of links or files after the
 * check cannot change what runs. When all fail, the {@link UnsatisfiedLinkError} lists every
 * place tried and why each failed.
 */
final class BridgeLibrary {
    static final String PROPERTY = "com.ostrel.pkcs11.library";
    static final String NAME = "pkcs11";

    /** The checked real path of the file whose copy was loaded; null for the jar's own copy. */
    private static Path loadedFrom;

    private BridgeLibrary() {}

    static {
        load();
    }

    /** Touching this method runs the static initialiser above exactly once. */
    static void ensureLoaded() {}

    /**
     * The folder of the bridge file that was loaded, for finding the libraries installed beside
     * it.
     *
     * @return the folder, or null when the bridge came from inside the jar
     */
    static Path folder() {
        return loadedFrom == null ? null : loadedFrom.getParent();
    }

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
        String file = System.mapLibraryName(NAME);
        if (loadFromLibraryPath(file, tried)) return;

        Properties layout = layout();
        Path jarFolder = jarFolder(tried);
        if (jarFolder != null) {
            List<Path> beside = new ArrayList<>();
            beside.add(jarFolder.resolve(layout.getProperty("jar.to.libdir", "../lib")).resolve(file).normalize());
            beside.add(jarFolder.resolve(file));
            for (Path path : beside) {
                String failure = tryLoad(path);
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

    /**
     * Looks for the bridge in the folders of java.library.path, as System.loadLibrary would,
     * but only in absolute folders: an empty or relative entry would be the working folder, or
     * one below it, which whoever chose the working folder controls.
     */
    private static boolean loadFromLibraryPath(String file, List<String> tried) {
        String value = System.getProperty("java.library.path", "");
        List<String> passedOver = new ArrayList<>();
        boolean found = false;
        for (String entry : value.split(java.util.regex.Pattern.quote(File.pathSeparator), -1)) {
            if (entry.isEmpty() || !Paths.get(entry).isAbsolute()) {
                passedOver.add(entry.isEmpty() ? "an empty entry" : "the relative entry " + entry);
                continue;
            }
            Path path = Paths.get(entry, file);
            if (!Files.exists(path, LinkOption.NOFOLLOW_LINKS)) continue;
            found = true;
            String failure = tryLoad(path);
            if (failure == null) return true;
            tried.add(path + " (on java.library.path): " + failure);
        }
        if (!found) tried.add("java.library.path (" + value + "): no " + file + " in its folders");
        if (!passedOver.isEmpty()) {
            tried.add("java.library.path: passed over " + String.join(", ", passedOver)
                    + " (not taken as the working folder)");
        }
        return false;
    }

    /** Loads a private copy of one file once it passed the checks; null when loaded, else why not. */
    private static String tryLoad(Path path) {
        if (!Files.exists(path)) return Files.exists(path, LinkOption.NOFOLLOW_LINKS)
                ? "a symbolic link to a file that does not exist" : "no such file";
        if (Files.isDirectory(path)) return "a directory, not a library";
        Path real;
        try {
            real = TrustedPath.check(path);
        } catch (TrustedPath.Refused e) {
            return e.getMessage();
        }
        if (!Files.isReadable(real)) return "not readable";
        String failure = loadCopy(() -> Files.newInputStream(real), real.getFileName().toString());
        if (failure == null) loadedFrom = real;
        return failure;
    }

    /** Where the bytes of a library come from. */
    interface Source {
        InputStream open() throws IOException;
    }

    /**
     * Copies a library into a new private folder (see {@link PrivateFolder}), loads the copy and
     * removes it again: once loaded, the file is no longer needed where the system allows
     * removing it; elsewhere it goes when the JVM exits.
     *
     * @return null when loaded, else why not (with every folder tried)
     */
    static String loadCopy(Source source, String file) {
        List<String> failures = new ArrayList<>();
        String[] failure = {null};
        Boolean loaded = PrivateFolder.run("ostrel-pkcs11-", folder -> {
            Path copy = folder.resolve(file);
            try (InputStream in = source.open()) {
                Files.copy(in, copy);   // the folder is new and private: the name cannot be taken
                PrivateFolder.restrict(copy, "r-x------");
            } catch (IOException | RuntimeException e) {
                failure[0] = "cannot be copied (" + e + ")";
                return Boolean.FALSE;
            }
            try {
                System.load(copy.toString());
                return Boolean.TRUE;
            } catch (UnsatisfiedLinkError e) {
                String message = e.getMessage() == null ? e.toString() : e.getMessage();
                // Code in this folder cannot be mapped: the next folder may do.
                if (message.contains("failed to map segment") || message.contains("Operation not permitted")) {
                    throw new PrivateFolder.Unusable("its copy could not be mapped (" + message + ")");
                }
                failure[0] = message;
                return Boolean.FALSE;
            }
        }, failures);
        if (Boolean.TRUE.equals(loaded)) return null;
        if (failure[0] != null) return failure[0];
        return "no private folder could hold its copy: " + String.join("; ", failures);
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

    /** Loads the jar's own copy of the bridge through a private copy; null when loaded. */
    private static String loadCarriedCopy(String resourceName, String file, String builtFor) {
        URL resource = BridgeLibrary.class.getResource(resourceName);
        if (resource == null) {
            return builtFor == null || builtFor.equals(platform())
                    ? "the jar carries none (the installed jar carries one)"
                    : "the jar carries one for " + builtFor + " only";
        }
        return loadCopy(resource::openStream, file);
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
}
