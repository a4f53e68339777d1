package com.ostrel.pkcs11.tool;

import com.ostrel.pkcs11.BindingInfo;
import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11URI;
import com.ostrel.pkcs11.nat.ModuleRegistry;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.TokenLocator;
import java.io.Console;
import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.FileSystemException;
import java.util.Map;

/**
 * The token tool: binds a Cryptoki module through the bridge, shows its information, its
 * slots, a token and the token's mechanisms, and runs a self-test of the common operations.
 * It uses only the host Java layer, as any program of a user would.
 */
public final class TokenTool {
    static final String PIN_VARIABLE = "PKCS11_PIN";
    static final String ADAPTER_VARIABLE = "PKCS11_ADAPTER_MODULE";
    /** The module used without --module (the launcher sets it to the adapter of the build). */
    static final String DEFAULT_MODULE_PROPERTY = "com.ostrel.pkcs11.tool.module";
    /** Where the 2.01 adapter of the build is, for the advice after a version mismatch. */
    static final String ADAPTER_PROPERTY = "com.ostrel.pkcs11.tool.adapter";
    /** The name the tool was called by (the launcher sets it), for its usage, version and hints. */
    static final String NAME_PROPERTY = "com.ostrel.pkcs11.tool.name";

    static final int EXIT_OK = 0;
    static final int EXIT_SELFTEST_FAILED = 1;
    static final int EXIT_USAGE = 2;
    static final int EXIT_MODULE = 3;

    private TokenTool() {}

    /** The tool's name as called: "ostrel-token-tool" installed, "token-tool" in a build. */
    static String name() {
        String name = System.getProperty(NAME_PROPERTY);
        return name == null || name.isEmpty() ? "token-tool" : name;
    }

    public static void main(String[] args) {
        int status = run(args, System.out, System.err, System.getenv(), System.console());
        System.out.flush();
        System.exit(status);
    }

    static int run(String[] args, PrintStream out, PrintStream err, Map<String, String> env, Console console) {
        Options options;
        try {
            options = Options.parse(args, System.getProperty(DEFAULT_MODULE_PROPERTY));
        } catch (Options.UsageException e) {
            err.println(name() + ": " + e.getMessage());
            err.println("Try " + name() + " --help.");
            return EXIT_USAGE;
        }
        if (options.help) {
            out.println(Options.usage(name()));
            return EXIT_OK;
        }
        if (options.version) {
            out.println(name() + " " + BindingInfo.getVersion() + " (ostrel-pkcs11 " + BindingInfo.getVersion()
                    + ", Java " + System.getProperty("java.version") + ")");
            return EXIT_OK;
        }

        if (options.listModules) {
            try {
                return ModuleList.print(out, ModuleRegistry.read(ModuleRegistry.Folders.standard(),
                        Options.REGISTRY_NAMES)) ? EXIT_OK : EXIT_MODULE;
            } catch (UnsatisfiedLinkError e) {
                return bridgeMissing(err, e);
            }
        }

        NativePKCS11 pkcs11;
        String module = options.module;
        Integer slotID = options.slotID;
        String why = "as asked";
        try {
            if (options.uri != null) {
                TokenLocator.Found found = TokenLocator.find(options.uri, options.moduleGiven ? options.module : null,
                        options.initString, () -> ModuleRegistry.read(ModuleRegistry.Folders.standard(),
                                Options.REGISTRY_NAMES), TokenLocator.OWN);
                pkcs11 = found.binding();
                module = found.module().library();
                slotID = found.slot().getSlotID();
                why = "the first the URI matches" + (found.module().registration() != null
                        ? ", in the module registered with p11-kit as " + found.module().name() : "");
            } else {
                pkcs11 = NativePKCS11.bind(options.module, options.initString);
            }
        } catch (PKCS11Exception e) {
            // A module of the registry, or no module at all, is named by the message itself.
            if (module == null || (options.uri != null && (e.getMessage() == null || !e.getMessage().startsWith("cannot bind ")))) {
                err.println(name() + ": " + Printable.of(String.valueOf(e.getMessage())));
            } else {
                explainBinding(err, module, options.initString != null, e, env);
            }
            return EXIT_MODULE;
        } catch (UnsatisfiedLinkError e) {
            return bridgeMissing(err, e);
        }

        Inspector inspector = new Inspector(out);
        try {
            String presented = isAdapter(module) ? env.get(ADAPTER_VARIABLE) : null;
            inspector.printModule(pkcs11, module, presented == null || presented.isEmpty() ? null : presented);
            inspector.printSlots(pkcs11, slotID, options.tokenLabel, why);
            inspector.printToken();
            if (options.objects) inspector.printObjects(options.uri);
            inspector.printMechanisms();
        } catch (Inspector.InspectionException e) {
            out.flush();
            err.println(name() + ": " + e.getMessage());
            return EXIT_MODULE;
        }
        if (!options.selfTest) return EXIT_OK;
        String slot = Inspector.slotName(inspector.chosen.slot.getSlotID());
        if (!inspector.chosen.tokenInitialized()) {
            out.flush();
            err.println(name() + ": the token in slot " + slot + " is not initialised: there is nothing to self-test.");
            err.println("  Initialise it first (for SoftHSM2: softhsm2-util --init-token --slot ... --label ...),"
                    + " or choose another slot; --no-selftest shows it as it is.");
            return EXIT_MODULE;
        }
        boolean writeProtected = (inspector.chosen.token.getFlags() & PKCS11Constants.TOKEN_CKF_WRITE_PROTECTED) != 0;
        if (writeProtected && options.tokenObjects) {
            out.flush();
            err.println(name() + ": the token in slot " + slot + " is write-protected: it makes no token objects,"
                    + " which --token-objects asks for.");
            err.println("  Run without --token-objects to self-test it with session objects in a read-only session.");
            return EXIT_MODULE;
        }

        boolean fromUri = options.uri != null && options.uri.has("pin-source");
        String pinOrigin = fromUri ? "the URI's pin-source" : env.get(PIN_VARIABLE) != null ? PIN_VARIABLE : "the terminal";
        SelfTest.PinSource pins = fromUri ? uriPin(options.uri) : pinSource(out, env, console);
        SelfTest selfTest = new SelfTest(out, inspector.chosen.slot, inspector.chosen.token,
                inspector.mechanisms, pins, pinOrigin, options.tokenObjects);
        selfTest.leaveOut(options.leftOut);
        return selfTest.run() ? EXIT_OK : EXIT_SELFTEST_FAILED;
    }

    private static int bridgeMissing(PrintStream err, UnsatisfiedLinkError e) {
        err.println(name() + ": the bridge library could not be loaded: " + e.getMessage());
        err.println("  The launcher names it with -Dcom.ostrel.pkcs11.library=<path of libpkcs11.so>.");
        return EXIT_MODULE;
    }

    /** The user PIN from the file a URI's pin-source names. */
    static SelfTest.PinSource uriPin(PKCS11URI uri) {
        return label -> {
            try {
                return uri.pin();
            } catch (IOException e) {
                throw new SelfTest.NoPin(e.getMessage());
            }
        };
    }

    /** The user PIN from PKCS11_PIN, else asked for on the terminal without echo; null when neither is there. */
    static SelfTest.PinSource pinSource(PrintStream out, Map<String, String> env, Console console) {
        return label -> {
            String value = env.get(PIN_VARIABLE);
            if (value != null && value.isEmpty()) throw new SelfTest.NoPin(PIN_VARIABLE + " is set but empty: set it to the user PIN, or unset it to be asked for it");
            if (value != null) return value.toCharArray();
            if (console == null) return null;
            out.flush();
            return console.readPassword("User PIN for token \"%s\" (not shown): ", label);
        };
    }

    /** Says what went wrong when the module could not be bound, and what to do about it. */
    static void explainBinding(PrintStream err, String module, boolean initStringGiven, PKCS11Exception e,
            Map<String, String> env) {
        // A module that wants an initialisation string: said in the tool's own words (its option).
        if (e.hasErrorCode() && e.getErrorCode() == PKCS11Constants.CKR_ARGUMENTS_BAD && !initStringGiven) {
            err.println(name() + ": cannot bind " + Printable.of(module) + ": the module refused C_Initialize with "
                    + PKCS11Exception.describe(e.getErrorCode()) + ": it probably needs an initialisation string.");
            err.println("  Give it with --init-string TEXT (NSS's software token, for one: --init-string"
                    + " \"configdir='sql:DIR'\", DIR a folder for its databases; an empty one will do).");
            return;
        }
        // A binding by path says the path and the reason in its own message: that is the whole story.
        if (e.getMessage() != null && e.getMessage().startsWith("cannot bind ")) {
            err.println(name() + ": " + Printable.of(e.getMessage()));
            if (isAdapter(module)) adapterVariableHint(err, env);
            return;
        }
        String message = e.hasErrorCode() ? null : e.getMessage();
        err.println(name() + ": cannot bind the module " + module + ": " + Inspector.describe(e));
        if (e.hasErrorCode()) {
            err.println("  The module loaded, but its C_Initialize failed with "
                    + PKCS11Exception.describe(e.getErrorCode()) + ".");
        } else if (message != null && message.startsWith("wrong Cryptoki version (")) {
            String version = message.substring("wrong Cryptoki version (".length()).replace(")", "");
            String adapter = System.getProperty(ADAPTER_PROPERTY);
            String defaultModule = System.getProperty(DEFAULT_MODULE_PROPERTY);
            // Without --module the tool binds the adapter already: then the variable is all it takes.
            String moduleOption = adapter != null && !adapter.isEmpty() && adapter.equals(defaultModule) ? ""
                    : " --module " + (adapter == null || adapter.isEmpty() ? "<path to libpkcs11adapter.so>" : adapter);
            err.println("  The bridge binds Cryptoki 2.0 and 2.01 modules only; this module's function list says "
                    + version + ".");
            err.println("  Run it through the 2.01 adapter, which loads the module named by " + ADAPTER_VARIABLE);
            err.println("  and presents it as version 2.01:");
            err.println("    " + ADAPTER_VARIABLE + "=" + module + " " + name() + moduleOption);
        } else if ("LoadLibrary() failed".equals(message)) {
            err.println("  The file could not be loaded: " + reason(e, "the dynamic loader refused it") + ".");
        } else if ("GetProcAddress() failed".equals(message)) {
            err.println("  The library loaded but has no C_GetFunctionList: it is not a Cryptoki module.");
        } else if ("C_GetFunctionList() failed".equals(message)) {
            if (isAdapter(module)) {
                err.println("  The adapter could not present the real module; its own reason is on the line");
                err.println("  starting \"pkcs11adapter:\" above.");
            } else {
                err.println("  The module's C_GetFunctionList failed or gave no function list.");
            }
        } else if ("buffer too small for string!".equals(message)) {
            err.println("  The path is longer than the 200 bytes that the bridge takes.");
        }
        if (isAdapter(module)) adapterVariableHint(err, env);
    }

    /** What the adapter, bound by hand, was told to load. */
    private static void adapterVariableHint(PrintStream err, Map<String, String> env) {
        String target = env.get(ADAPTER_VARIABLE);
        if (target == null || target.isEmpty()) {
            err.println("  " + ADAPTER_VARIABLE + " is not set: the adapter needs the path of the real module in it.");
        } else {
            err.println("  The adapter loads " + ADAPTER_VARIABLE + "=" + target + "; check that this is the real module.");
        }
    }

    private static boolean isAdapter(String module) {
        return new File(module).getName().contains("pkcs11adapter");
    }

    /** The reason the host layer found for a binding failure, or the fallback. */
    private static String reason(PKCS11Exception e, String fallback) {
        Throwable cause = e.getCause();
        if (cause instanceof FileSystemException) {
            String reason = ((FileSystemException) cause).getReason();
            if (reason != null) return reason;
        }
        return fallback;
    }
}
