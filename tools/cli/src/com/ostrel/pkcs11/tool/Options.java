package com.ostrel.pkcs11.tool;

/** The command line of the tool. The PIN is never one of its options. */
final class Options {
    /** A command line the tool cannot use; its message says why. */
    static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }

    /** The usage text, with the name the tool was called by. */
    static String usage(String name) {
        String pad = " ".repeat(name.length());
        return String.join("\n",
            "usage: " + name + " [--module PATH [--init-string TEXT]]",
            "       " + pad + " [--slot ID | --token LABEL | --uri URI] [--objects]",
            "       " + pad + " [--no-selftest] [--token-objects] [--without MECHANISM,...]",
            "       " + name + " --list-modules",
            "       " + name + " --help | --version",
            "",
            "Shows a Cryptoki module's information, its slots, the chosen token and its",
            "mechanisms, then runs a self-test on a logged-in session with session objects",
            "only, unless --token-objects is given (the token is left unchanged).",
            "",
            "  --module PATH   the Cryptoki module to bind, of any version: a 2.0 module",
            "                  directly, 2.01 and newer ones through the 2.01 adapter",
            "                  (default: the adapter, which loads the module named by",
            "                  PKCS11_ADAPTER_MODULE)",
            "  --init-string TEXT  the module's initialisation string, for a module that",
            "                  needs one (NSS: configdir='sql:DIR')",
            "  --slot ID       the slot to use, decimal or 0x-hex (default: the first slot",
            "                  with an initialised token)",
            "  --token LABEL   the slot whose token has this label",
            "  --uri URI       the module, slot and token a PKCS #11 URI names, such as",
            "                  'pkcs11:token=my%20token;serial=1234?module-name=softhsm2':",
            "                  the module is module-path, else --module, else the module",
            "                  registered with p11-kit as module-name, else the first",
            "                  module registered with p11-kit that has a matching token.",
            "                  pin-source=file:/path gives the PIN; pin-value is refused",
            "  --objects       lists the token's objects visible without login, each with",
            "                  its URI (a read-only session; no PIN)",
            "  --list-modules  lists the modules registered with p11-kit (in",
            "                  ~/.config/pkcs11/modules, /etc/pkcs11/modules and",
            "                  /usr/share/p11-kit/modules) and each one's tokens with their",
            "                  URIs; enable-in and disable-in know this tool as",
            "                  " + REGISTRY_NAMES.get(0) + " and " + REGISTRY_NAMES.get(1),
            "  --no-selftest   inspection only: no session, no login, no PIN",
            "  --token-objects the self-test makes token objects (CKA_TOKEN true) and",
            "                  destroys them at its end; for tokens that make no session",
            "                  objects. An interrupted run may leave them on the token.",
            "  --without M,... the self-test leaves these mechanisms out (names such as",
            "                  CKM_AES_GCM, or 0x-hex types): for a token that lists a",
            "                  mechanism that something in between cannot carry",
            "  -h, --help      this text",
            "  -V, --version   the tool's and the binding's version",
            "",
            "The user PIN is read from the environment variable PKCS11_PIN, or asked for",
            "on the terminal without echo; a --uri with pin-source reads it from that",
            "file instead. It is never taken from the command line.",
            "Texts from the module are shown with control characters escaped (\\x1B).",
            "",
            "Exit status: 0 all well; 1 a self-test step failed; 2 usage error; 3 nothing",
            "to test: no Java runtime, the bridge or the module could not be loaded or",
            "bound, no slot or no initialised token to use, or the module failed while it",
            "was read.");
    }

    /** The names p11-kit's enable-in and disable-in lists know the tool by. */
    static final java.util.List<String> REGISTRY_NAMES = java.util.List.of("ostrel-token-tool", "java");

    String module;
    /** Whether --module was given (else the module is the default one, or the URI's). */
    boolean moduleGiven;
    String initString;
    com.ostrel.pkcs11.PKCS11URI uri;
    boolean listModules;
    boolean objects;
    Integer slotID;
    String tokenLabel;
    boolean selfTest = true;
    boolean tokenObjects;
    final java.util.Set<Integer> leftOut = new java.util.HashSet<>();
    boolean help;
    boolean version;

    static Options parse(String[] args, String defaultModule) throws UsageException {
        Options options = new Options();
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            String name = arg;
            String value = null;
            int eq = arg.indexOf('=');
            if (arg.startsWith("-") && eq > 0) {
                name = arg.substring(0, eq);
                value = arg.substring(eq + 1);
            }
            switch (name) {
                case "--help":
                case "-h":
                    options.help = true;
                    break;
                case "--version":
                case "-V":
                    options.version = true;
                    break;
                case "--no-selftest":
                    options.selfTest = false;
                    break;
                case "--token-objects":
                    options.tokenObjects = true;
                    break;
                case "--list-modules":
                    options.listModules = true;
                    break;
                case "--objects":
                    options.objects = true;
                    break;
                case "--uri":
                    options.uri = parseUri(value != null ? value : next(args, ++i, name));
                    break;
                case "--without":
                    for (String m : (value != null ? value : next(args, ++i, name)).split(",")) {
                        options.leftOut.add(parseMechanism(m.trim()));
                    }
                    break;
                case "--module":
                    options.module = value != null ? value : next(args, ++i, name);
                    options.moduleGiven = true;
                    break;
                case "--init-string":
                    options.initString = value != null ? value : next(args, ++i, name);
                    break;
                case "--slot":
                    options.slotID = parseSlotID(value != null ? value : next(args, ++i, name));
                    break;
                case "--token":
                    options.tokenLabel = value != null ? value : next(args, ++i, name);
                    break;
                case "--pin":
                case "--so-pin":
                case "-p":
                    // Named without the value: a PIN on the command line is seen by every user of the machine.
                    throw new UsageException("the PIN is never taken from the command line: set PKCS11_PIN, "
                            + "or leave it unset to be asked for it");
                default:
                    // Nothing the tool did not understand is echoed: it may be a PIN typed in the
                    // wrong place. It is named by its place and the option before it.
                    throw new UsageException((name.startsWith("-") ? "unknown option: argument " : "unexpected argument ")
                            + (i + 1) + after(args, i) + ", not shown as it may be a PIN: the tool takes"
                            + " the options listed by --help; values follow --module, --slot, --token, --uri and --without");
            }
        }
        if ((options.slotID != null ? 1 : 0) + (options.tokenLabel != null ? 1 : 0) + (options.uri != null ? 1 : 0) > 1) {
            throw new UsageException("give one of --slot, --token and --uri");
        }
        // With a URI the module is its module-path, --module, or p11-kit's registry: never the default.
        if (options.module == null && (options.uri == null || options.uri.get("module-path") != null)) {
            options.module = options.uri != null ? options.uri.get("module-path") : defaultModule;
        }
        if (options.listModules) return options;
        if (!options.help && !options.version && options.uri == null && (options.module == null || options.module.isEmpty())) {
            throw new UsageException("no module: give --module PATH");
        }
        return options;
    }

    /** A URI as --uri takes it: well formed, and without a PIN on the command line. */
    static com.ostrel.pkcs11.PKCS11URI parseUri(String text) throws UsageException {
        com.ostrel.pkcs11.PKCS11URI uri;
        try {
            uri = com.ostrel.pkcs11.PKCS11URI.parse(text);
        } catch (com.ostrel.pkcs11.PKCS11URI.SyntaxException e) {
            // The message names the place, not the text, which may hold a PIN.
            throw new UsageException("--uri: " + e.getMessage());
        }
        if (uri.has("pin-value")) {
            throw new UsageException("--uri: pin-value puts the PIN on the command line, where every user of the"
                    + " machine sees it: use pin-source=file:/path, or PKCS11_PIN");
        }
        return uri;
    }

    private static String next(String[] args, int i, String name) throws UsageException {
        if (i >= args.length || args[i].startsWith("--")) throw new UsageException(name + " needs a value");
        return args[i];
    }

    /** A slot ID as decimal or 0x-hex, unsigned 32 bits, kept bit for bit in an int. */
    static int parseSlotID(String text) throws UsageException {
        try {
            long id = text.startsWith("0x") || text.startsWith("0X")
                    ? Long.parseLong(text.substring(2), 16) : Long.parseLong(text);
            if (id < 0 || id > 0xFFFFFFFFL) throw new NumberFormatException();
            return (int) id;
        } catch (NumberFormatException e) {
            throw new UsageException("--slot takes a slot ID (decimal or 0x-hex, 32 bits); the value given is"
                    + " not one (not shown, as it may be a PIN)");
        }
    }

    /** A mechanism by its name in PKCS11Constants (CKM_...) or as a 0x-hex type. */
    static int parseMechanism(String text) throws UsageException {
        try {
            if (text.startsWith("0x") || text.startsWith("0X")) {
                long type = Long.parseLong(text.substring(2), 16);
                if (type < 0 || type > 0xFFFFFFFFL) throw new NumberFormatException();
                return (int) type;
            }
            if (text.startsWith("CKM_")) return com.ostrel.pkcs11.PKCS11Constants.class.getField(text).getInt(null);
        } catch (NumberFormatException | ReflectiveOperationException e) {
            // refused below
        }
        throw new UsageException("--without takes mechanism names (CKM_...) or 0x-hex types; a value given is"
                + " neither (not shown, as it may be a PIN)");
    }

    /** " (after --no-selftest)": the option before an argument, named only when it is one the tool knows. */
    private static String after(String[] args, int i) {
        if (i == 0) return "";
        String previous = args[i - 1];
        int eq = previous.indexOf('=');
        String name = eq > 0 ? previous.substring(0, eq) : previous;
        return KNOWN.contains(name) ? " (after \"" + name + "\")" : " (after argument " + i + ")";
    }

    private static final java.util.Set<String> KNOWN = java.util.Set.of("--help", "-h", "--version", "-V",
            "--no-selftest", "--token-objects", "--without", "--module", "--init-string", "--slot", "--token",
            "--uri", "--objects", "--list-modules");
}
