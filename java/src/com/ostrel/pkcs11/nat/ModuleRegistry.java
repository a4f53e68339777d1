package com.ostrel.pkcs11.nat;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collection;
import java.util.Collections;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

/**
 * The Cryptoki modules registered with p11-kit on this machine, read as p11-kit reads them.
 *
 * <p>Each {@code NAME.module} file in a module folder registers the module {@code NAME} with
 * {@code key: value} lines ({@code #} starts a comment). Three folders are read, in this order of
 * precedence: the user's ({@code ~/.config/pkcs11/modules}, or {@code $XDG_CONFIG_HOME/pkcs11/modules}),
 * the system's ({@code /etc/pkcs11/modules}) and the packages' ({@code /usr/share/p11-kit/modules}).
 * A file of a name already read fills in only the keys the earlier one lacks, so a user's
 * {@code softhsm2.module} holding {@code disable-in: java} disables the package's SoftHSM2 and
 * keeps its {@code module:}. The {@code user-config} setting of {@code /etc/pkcs11/pkcs11.conf}
 * and then of the user's {@code pkcs11.conf} says whether the user's folder is read: {@code none},
 * {@code merge} (the default) or {@code only} (the user's alone; also written {@code override}).
 * A process of root's reads no user configuration, as p11-kit does.
 *
 * <p>{@code module:} names the library, relative to p11-kit's module folder unless absolute
 * (on Debian {@code /usr/lib/<multiarch>/pkcs11}). {@code enable-in:} and {@code disable-in:}
 * list program names: this binding is known by the names its caller gives, {@code java} for the
 * provider and any Java program, and its own name too for the token tool. {@code priority:}
 * orders the modules (higher first, then by name), and every other key ({@code critical},
 * {@code trust-policy}, {@code x-init-reserved}, {@code remote}, ...) is kept as it is;
 * {@code x-init-reserved:} becomes the initialisation string the module is bound with.
 *
 * <p>Every file and folder read is checked as a library is before it is loaded: it must belong
 * to this user or root and be writable by no one else, for its {@code module:} line decides
 * what code runs. A file that fails the check, cannot be read or has a line without a colon is
 * left out, and the reason is kept in {@link #problems()}. Reading the registry loads no module:
 * the caller binds the one it needs, when it needs it.
 */
public final class ModuleRegistry {
    /** Where a module's registration was read. */
    public enum Origin {
        /** The user's folder. */
        USER,
        /** The system's folder, /etc/pkcs11/modules. */
        SYSTEM,
        /** The packages' folder, /usr/share/p11-kit/modules. */
        PACKAGE
    }

    /**
     * The files and folders a registry is read from.
     *
     * @param systemConfig the system's pkcs11.conf (its {@code user-config}), or null
     * @param userConfig the user's pkcs11.conf, or null
     * @param user the user's module folder, or null for none
     * @param system the system's module folder, or null
     * @param packages the packages' module folder, or null
     * @param moduleFolder the folder a relative {@code module:} path is taken in
     */
    public record Folders(Path systemConfig, Path userConfig, Path user, Path system, Path packages,
                          Path moduleFolder) {
        /**
         * The folders p11-kit reads for this process: the system's and packages' fixed ones, the
         * user's from {@code XDG_CONFIG_HOME} or {@code HOME} (none for root), and the module
         * folder from the system property {@code com.ostrel.pkcs11.p11kit.modules} or, failing
         * that, the first of {@code /usr/lib/<multiarch>/pkcs11}, {@code /usr/lib64/pkcs11},
         * {@code /usr/lib/pkcs11} that exists.
         *
         * @return the folders
         */
        public static Folders standard() {
            Path userBase = null;
            if (!"root".equals(TrustedPath.currentUser())) {
                String xdg = System.getenv("XDG_CONFIG_HOME");
                String home = System.getenv("HOME");
                if (home == null || home.isEmpty()) home = System.getProperty("user.home");
                if (xdg != null && !xdg.isEmpty()) userBase = Paths.get(xdg, "pkcs11");
                else if (home != null && !home.isEmpty() && !home.equals("?")) userBase = Paths.get(home, ".config", "pkcs11");
            }
            return new Folders(Paths.get("/etc/pkcs11/pkcs11.conf"),
                    userBase == null ? null : userBase.resolve("pkcs11.conf"),
                    userBase == null ? null : userBase.resolve("modules"),
                    Paths.get("/etc/pkcs11/modules"), Paths.get("/usr/share/p11-kit/modules"), standardModuleFolder());
        }

        private static Path standardModuleFolder() {
            String given = System.getProperty("com.ostrel.pkcs11.p11kit.modules");
            if (given != null && !given.isEmpty()) return Paths.get(given);
            List<Path> candidates = new ArrayList<>();
            String multiarch = multiarch();
            if (multiarch != null) candidates.add(Paths.get("/usr/lib", multiarch, "pkcs11"));
            candidates.add(Paths.get("/usr/lib64/pkcs11"));
            candidates.add(Paths.get("/usr/lib/pkcs11"));
            for (Path p : candidates) if (Files.isDirectory(p)) return p;
            return candidates.get(0);
        }

        /** Debian's multiarch name of this JVM's platform (x86_64-linux-gnu and kin). */
        private static String multiarch() {
            if (!System.getProperty("os.name", "").toLowerCase(Locale.ROOT).contains("linux")) return null;
            switch (System.getProperty("os.arch", "")) {
                case "amd64": case "x86_64": return "x86_64-linux-gnu";
                case "aarch64": return "aarch64-linux-gnu";
                case "x86": case "i386": case "i686": return "i386-linux-gnu";
                case "arm": return "arm-linux-gnueabihf";
                case "ppc64le": return "powerpc64le-linux-gnu";
                case "s390x": return "s390x-linux-gnu";
                case "riscv64": return "riscv64-linux-gnu";
                default: return null;
            }
        }
    }

    /** One registered module: its name, where it was read, and its settings as written. */
    public static final class Module {
        private final String name;
        private final Origin origin;
        private final Path file;
        private final Map<String, String> settings;
        private final Path moduleFolder;

        Module(String name, Origin origin, Path file, Map<String, String> settings, Path moduleFolder) {
            this.name = name;
            this.origin = origin;
            this.file = file;
            this.settings = settings;
            this.moduleFolder = moduleFolder;
        }

        /** @return the module's name: its file's name without {@code .module} */
        public String name() { return name; }

        /** @return where its first (deciding) file was read */
        public Origin origin() { return origin; }

        /** @return that file */
        public Path file() { return file; }

        /** @return every setting, with keys as written, merged over the folders; unmodifiable */
        public Map<String, String> settings() { return settings; }

        /**
         * One setting.
         *
         * @param key its key, such as {@code critical}
         * @return its value without surrounding blanks, or null when not set
         */
        public String get(String key) { return settings.get(key); }

        /**
         * The library to load: {@code module:}, taken in p11-kit's module folder when relative.
         *
         * @return its path, or null when the registration names none (a remote module, say)
         */
        public Path library() {
            String module = settings.get("module");
            if (module == null || module.isEmpty()) return null;
            Path p = Paths.get(module);
            return p.isAbsolute() ? p : moduleFolder.resolve(p);
        }

        /**
         * The initialisation string, {@code x-init-reserved:}, that p11-kit hands the module.
         *
         * @return the string, or null when not set or empty
         */
        public String initString() {
            String value = settings.get("x-init-reserved");
            return value == null || value.isEmpty() ? null : value;
        }

        /**
         * The module's {@code priority:}.
         *
         * @return the number, 0 when not set or not a number
         */
        public int priority() {
            try {
                String value = settings.get("priority");
                return value == null ? 0 : Integer.parseInt(value.trim());
            } catch (NumberFormatException e) {
                return 0;
            }
        }

        /**
         * Whether a failure of this module is to fail its user ({@code critical: yes}).
         *
         * @return true when critical
         */
        public boolean critical() { return yes(settings.get("critical")); }

        /**
         * Whether the module is a source of trust policy ({@code trust-policy: yes}).
         *
         * @return true when it is
         */
        public boolean trustPolicy() { return yes(settings.get("trust-policy")); }

        /**
         * Whether the module is enabled in a program known by these names: not when
         * {@code enable-in:} names none of them, not when {@code disable-in:} names one of them
         * (enable-in decides where both are set, as in p11-kit).
         *
         * @param programs the program's names
         * @return true when enabled
         */
        public boolean enabledIn(Collection<String> programs) {
            String enable = settings.get("enable-in");
            if (enable != null) return names(enable).stream().anyMatch(programs::contains);
            String disable = settings.get("disable-in");
            return disable == null || names(disable).stream().noneMatch(programs::contains);
        }

        /**
         * Whether a {@code module-name} names this module: its registered name, or its
         * library's file name without {@code lib} and {@code .so...} ({@code softhsm2} for
         * libsofthsm2.so).
         *
         * @param moduleName the name asked for
         * @return true when it is this module's
         */
        public boolean isNamed(String moduleName) {
            if (name.equals(moduleName)) return true;
            Path library = library();
            return library != null && bareName(library).equals(moduleName);
        }

        @Override
        public String toString() {
            return "registered module " + name + " (" + file + ")";
        }
    }

    private final List<Module> modules;
    private final List<String> problems;
    private final Set<String> programs;

    private ModuleRegistry(List<Module> modules, List<String> problems, Set<String> programs) {
        this.modules = modules;
        this.problems = problems;
        this.programs = programs;
    }

    /**
     * Reads the registry from p11-kit's folders for this process ({@link Folders#standard()}).
     *
     * @param programs the names the caller is known by in {@code enable-in:} and
     *        {@code disable-in:}, such as {@code "java"}
     * @return the registry
     */
    public static ModuleRegistry read(String... programs) {
        return read(Folders.standard(), List.of(programs));
    }

    /**
     * Reads the registry from the given folders.
     *
     * @param folders where to read
     * @param programs the names the caller is known by
     * @return the registry; folders that do not exist are passed over
     */
    public static ModuleRegistry read(Folders folders, Collection<String> programs) {
        List<String> problems = new ArrayList<>();
        String mode = "merge";
        mode = userMode(folders.systemConfig(), mode, problems);
        if (!mode.equals("none")) mode = userMode(folders.userConfig(), mode, problems);
        Map<String, Module> byName = new LinkedHashMap<>();
        if (!mode.equals("none")) readFolder(folders.user(), Origin.USER, folders, byName, problems);
        if (!mode.equals("only")) {
            readFolder(folders.system(), Origin.SYSTEM, folders, byName, problems);
            readFolder(folders.packages(), Origin.PACKAGE, folders, byName, problems);
        }
        List<Module> list = new ArrayList<>(byName.values());
        list.sort(Comparator.comparingInt(Module::priority).reversed().thenComparing(Module::name));
        return new ModuleRegistry(Collections.unmodifiableList(list), Collections.unmodifiableList(problems),
                Collections.unmodifiableSet(new LinkedHashSet<>(programs)));
    }

    /**
     * Every registered module, enabled or not, in p11-kit's order: higher priority first, then by name.
     *
     * @return the modules; unmodifiable
     */
    public List<Module> all() { return modules; }

    /**
     * The modules enabled in this program that name a library, in p11-kit's order.
     *
     * @return the modules; a new list
     */
    public List<Module> enabled() {
        List<Module> out = new ArrayList<>();
        for (Module m : modules) if (m.enabledIn(programs) && m.library() != null) out.add(m);
        return out;
    }

    /**
     * Whether a registered module is enabled in this program.
     *
     * @param module one of this registry's modules
     * @return true when enabled
     */
    public boolean isEnabled(Module module) {
        return module.enabledIn(programs);
    }

    /**
     * The enabled module a {@code module-name} names (see {@link Module#isNamed}).
     *
     * @param moduleName the name
     * @return the first such module in p11-kit's order, or null
     */
    public Module named(String moduleName) {
        for (Module m : enabled()) if (m.name().equals(moduleName)) return m;
        for (Module m : enabled()) if (m.isNamed(moduleName)) return m;
        return null;
    }

    /**
     * What was left out while reading, one line each with the file and the reason.
     *
     * @return the lines; empty when all was well
     */
    public List<String> problems() { return problems; }

    /** @return the names this program is known by */
    public Set<String> programs() { return programs; }

    // -------------------------------------------------------------------------------------------

    private static String userMode(Path config, String mode, List<String> problems) {
        if (config == null) return mode;
        Map<String, String> settings = readChecked(config, problems, true);
        if (settings == null) return mode;
        String value = settings.get("user-config");
        if (value == null) return mode;
        if (value.equals("none") || value.equals("merge") || value.equals("only")) return value;
        if (value.equals("override")) return "only";
        problems.add(config + ": user-config is \"" + value + "\", not none, merge, only or override; merge is used");
        return mode;
    }

    private static void readFolder(Path folder, Origin origin, Folders folders, Map<String, Module> byName,
                                   List<String> problems) {
        if (folder == null || !Files.isDirectory(folder)) return;
        try {
            TrustedPath.checkFolder(folder);
        } catch (TrustedPath.Refused e) {
            problems.add(folder + ": not read: " + e.getMessage());
            return;
        }
        // In name order, so that what is read does not depend on the file system's.
        Map<String, Path> files = new TreeMap<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            for (Path entry : entries) {
                String file = entry.getFileName().toString();
                if (file.startsWith(".") || file.endsWith("~")) continue;
                if (!Files.isRegularFile(entry)) continue;
                files.put(file, entry);
            }
        } catch (IOException e) {
            problems.add(folder + ": cannot be listed (" + e.getMessage() + ")");
            return;
        }
        for (Map.Entry<String, Path> e : files.entrySet()) {
            String file = e.getKey();
            if (!file.endsWith(".module") || file.length() == ".module".length()) {
                // p11-kit reads such a file with a warning, and says it will not in time.
                problems.add(e.getValue() + ": not read: a registration's name ends in \".module\", and this one does not");
                continue;
            }
            Map<String, String> settings = readChecked(e.getValue(), problems, false);
            if (settings == null) continue;
            String name = file.substring(0, file.length() - ".module".length());
            Module earlier = byName.get(name);
            if (earlier == null) {
                byName.put(name, new Module(name, origin, e.getValue(), settings, folders.moduleFolder()));
            } else {
                Map<String, String> merged = new LinkedHashMap<>(earlier.settings());
                for (Map.Entry<String, String> s : settings.entrySet()) merged.putIfAbsent(s.getKey(), s.getValue());
                byName.put(name, new Module(name, earlier.origin(), earlier.file(),
                        Collections.unmodifiableMap(merged), folders.moduleFolder()));
            }
        }
    }

    /** A registration or configuration file's settings after the trust check, or null with the reason kept. */
    private static Map<String, String> readChecked(Path file, List<String> problems, boolean missingIsFine) {
        if (missingIsFine && !Files.exists(file, LinkOption.NOFOLLOW_LINKS)) return null;
        Path real;
        try {
            real = TrustedPath.check(file);
        } catch (TrustedPath.Refused e) {
            problems.add(file + ": not read: " + e.getMessage());
            return null;
        }
        List<String> lines;
        try {
            lines = Files.readAllLines(real, StandardCharsets.UTF_8);
        } catch (IOException e) {
            problems.add(file + ": cannot be read (" + e + ")");
            return null;
        }
        Map<String, String> ordered = new LinkedHashMap<>();
        for (int i = 0; i < lines.size(); i++) {
            String line = lines.get(i).strip();
            if (line.isEmpty() || line.startsWith("#")) continue;
            int colon = line.indexOf(':');
            if (colon < 0) {
                problems.add(file + ": not read: line " + (i + 1) + " has no \"key: value\"");
                return null;
            }
            String key = line.substring(0, colon).strip();
            String value = line.substring(colon + 1).strip();
            // A key given twice keeps its last value, as p11-kit's reader does.
            ordered.remove(key);
            ordered.put(key, value);
        }
        return Collections.unmodifiableMap(ordered);
    }

    private static boolean yes(String value) {
        return "yes".equals(value);
    }

    /** The words of an enable-in or disable-in list, split at commas and blanks. */
    private static List<String> names(String list) {
        List<String> out = new ArrayList<>();
        for (String word : list.split("[,\\s]+")) if (!word.isEmpty()) out.add(word);
        return out;
    }

    /** A library's bare name: libsofthsm2.so.1 gives softhsm2, opensc-pkcs11.so gives opensc-pkcs11. */
    static String bareName(Path library) {
        String file = library.getFileName().toString();
        int so = file.indexOf(".so");
        if (so > 0) file = file.substring(0, so);
        else if (file.endsWith(".dylib") || file.endsWith(".dll")) file = file.substring(0, file.lastIndexOf('.'));
        return file.startsWith("lib") && file.length() > 3 ? file.substring(3) : file;
    }
}
