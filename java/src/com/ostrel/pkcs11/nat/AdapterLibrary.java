package com.ostrel.pkcs11.nat;

import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Finds the 2.01 adapter library, which binding by path needs for modules newer than 2.01 and
 * for closing a binding.
 *
 * <p>Looked for, in order: the file the system property {@code com.ostrel.pkcs11.adapter}
 * names (then only there); beside the bridge that was loaded, in its {@code pkcs11} folder (the
 * installed layout) and in its own folder; the copy the jar carries for this platform. A file is
 * taken only when it passes the same checks as the bridge ({@link TrustedPath}); what is used
 * is always a private copy of it.
 */
final class AdapterLibrary {
    static final String PROPERTY = "com.ostrel.pkcs11.adapter";
    static final String FILE = System.mapLibraryName("pkcs11adapter");

    private AdapterLibrary() {}

    /** Where the adapter was found: its bytes and a description of the place. */
    static final class Found {
        final BridgeLibrary.Source source;
        final String place;

        Found(BridgeLibrary.Source source, String place) {
            this.source = source;
            this.place = place;
        }
    }

    /**
     * The adapter library.
     *
     * @return where it was found
     * @throws TrustedPath.Refused listing every place tried and why each failed
     */
    static Found find() throws TrustedPath.Refused {
        List<String> tried = new ArrayList<>();
        String property = System.getProperty(PROPERTY);
        List<Path> candidates = new ArrayList<>();
        if (property != null && !property.isEmpty()) {
            candidates.add(Paths.get(property).toAbsolutePath().normalize());
        } else {
            Path bridgeFolder = BridgeLibrary.folder();
            if (bridgeFolder != null) {
                candidates.add(bridgeFolder.resolve("pkcs11").resolve(FILE));
                // Debian's layout: the bridge in lib/<triplet>/jni, the adapter in lib/<triplet>/pkcs11.
                candidates.add(bridgeFolder.resolveSibling("pkcs11").resolve(FILE));
                candidates.add(bridgeFolder.resolve(FILE));
            } else {
                tried.add("beside the bridge: the bridge came from inside the jar");
            }
        }
        for (Path candidate : candidates) {
            if (!Files.exists(candidate)) {
                tried.add(candidate + ": no such file");
                continue;
            }
            try {
                Path real = TrustedPath.check(candidate);
                if (!Files.isRegularFile(real)) {
                    tried.add(candidate + ": not a regular file");
                    continue;
                }
                return new Found(() -> Files.newInputStream(real), real.toString());
            } catch (TrustedPath.Refused e) {
                tried.add(candidate + ": " + e.getMessage());
            }
        }
        if (property == null || property.isEmpty()) {
            String platform = System.getProperty("os.name", "").toLowerCase(Locale.ROOT).split(" ")[0] + "-"
                    + System.getProperty("os.arch", "");
            String resource = "/com/ostrel/pkcs11/nat/native/" + platform + "/" + FILE;
            URL url = AdapterLibrary.class.getResource(resource);
            if (url != null) return new Found(url::openStream, "the copy inside the jar (" + resource + ")");
            tried.add("the copy inside the jar (" + resource + "): the jar carries none");
        }
        throw new TrustedPath.Refused("the adapter library (" + FILE + ") was not found; set -D" + PROPERTY
                + "=<path of " + FILE + ">. Tried: " + String.join("; ", tried));
    }
}
