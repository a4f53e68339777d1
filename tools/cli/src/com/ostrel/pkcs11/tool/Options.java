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
        "                  [--token-objects]",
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
        "  --help          this text",
        "",
        "The user PIN is read from the environment variable PKCS11_PIN, or asked for",
        "on the terminal without echo. It is never taken from the command line.",
        "",
        "Exit status: 0 all well, 1 a self-test step failed, 2 usage error,",
        "3 the module could not be bound or the token not be read.");

    String module;
    Integer slotID;
    String tokenLabel;
    boolean selfTest = true;
    boolean tokenObjects;
    boolean help;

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
                case "--no-selftest":
                    options.selfTest = false;
                    break;
                case "--token-objects":
                    options.tokenObjects = true;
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
                    if (!name.startsWith("-")) throw new UsageException("unexpected argument: the tool takes options only");
                    throw new UsageException("unknown option " + quote(name));
            }
        }
        if (options.slotID != null && options.tokenLabel != null) {
            throw new UsageException("give --slot or --token, not both");
        }
        if (options.module == null) options.module = defaultModule;
        if (!options.help && (options.module == null || options.module.isEmpty())) {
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

    private static String quote(String text) {
        return "\"" + text + "\"";
    }
}
