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

    static final String USAGE = String.join("\n",
        "usage: token-tool [--module PATH] [--slot ID | --token LABEL] [--no-selftest]",
        "                  [--token-objects] [--without MECHANISM,...]",
        "",
        "Shows a Cryptoki module's information, its slots, the chosen token and its",
        "mechanisms, then runs a self-test on a logged-in R/W session with session",
        "objects only, unless --token-objects is given (the token is left unchanged).",
        "",
        "  --module PATH   the Cryptoki module (2.0 or 2.01) to bind; a newer module",
        "                  goes through the adapter: PKCS11_ADAPTER_MODULE=<module>",
        "                  token-tool --module <path to libpkcs11adapter.so>",
        "  --slot ID       the slot to use, decimal or 0x-hex (default: the first slot",
        "                  with an initialised token)",
        "  --token LABEL   the slot whose token has this label",
        "  --no-selftest   inspection only: no session, no login, no PIN",
        "  --token-objects the self-test makes token objects (CKA_TOKEN true) and",
        "                  destroys them at its end; for tokens that make no session",
        "                  objects. An interrupted run may leave them on the token.",
        "  --without M,... the self-test leaves these mechanisms out (names such as",
        "                  CKM_AES_GCM, or 0x-hex types): for a token that lists a",
        "                  mechanism that something in between cannot carry",
        "  --help          this text",
        "  --version       the tool's and the binding's version",
        "",
        "The user PIN is read from the environment variable PKCS11_PIN, or asked for",
        "on the terminal without echo. It is never taken from the command line.",
        "",
        "Exit status: 0 all well; 1 a self-test step failed; 2 usage error; 3 nothing",
        "to test: no Java runtime, the bridge or the module could not be loaded or",
        "bound, no slot or token to use, or the module failed while it was read.");

    String module;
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
                    options.version = true;
                    break;
                case "--no-selftest":
                    options.selfTest = false;
                    break;
                case "--token-objects":
                    options.tokenObjects = true;
                    break;
                case "--without":
                    for (String m : (value != null ? value : next(args, ++i, name)).split(",")) {
                        options.leftOut.add(parseMechanism(m.trim()));
                    }
                    break;
                case "--module":
                    options.module = value != null ? value : next(args, ++i, name);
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
                    // A stray word is not echoed: it may be a PIN typed in the wrong place.
                    // It is named by its place and the option before it.
                    if (!name.startsWith("-")) {
                        throw new UsageException("unexpected argument " + (i + 1)
                                + (i > 0 ? " (after " + quote(args[i - 1].startsWith("-") ? args[i - 1] : "argument " + i) + ")" : "")
                                + ", not shown as it may be a PIN: the tool takes options only; values follow"
                                + " --module, --slot and --token");
                    }
                    throw new UsageException("unknown option " + quote(name));
            }
        }
        if (options.slotID != null && options.tokenLabel != null) {
            throw new UsageException("give --slot or --token, not both");
        }
        if (options.module == null) options.module = defaultModule;
        if (!options.help && !options.version && (options.module == null || options.module.isEmpty())) {
            throw new UsageException("no module: give --module PATH");
        }
        return options;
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
            throw new UsageException("--slot takes a slot ID (decimal or 0x-hex, 32 bits), not " + quote(text));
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
        throw new UsageException("--without takes mechanism names (CKM_...) or 0x-hex types, not " + quote(text));
    }

    private static String quote(String text) {
        return "\"" + text + "\"";
    }
}
