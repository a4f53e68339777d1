package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;

/**
 * How {@link NativePKCS11#bind(String, String)} binds a module: through a copy of the 2.01
 * adapter made for this one binding, or directly where the adapter does not take the module (a
 * 2.0 list) and no initialisation string is given.
 *
 * <p>The copy lies in a new folder that only this user can enter ({@link PrivateFolder}),
 * beside a settings file naming the module and its initialisation string; the adapter checks
 * that folder and file before it reads them, and writes its messages beside them. The bridge
 * loads the copy, the adapter loads the module, and the folder is removed: each binding has an
 * adapter instance of its own, and no environment variable is read or written.
 *
 * <p>Each module file is bound once at a time: binding it again, by the same path or another
 * naming the same file, shares the binding, which is finalised when the last of its
 * {@link NativePKCS11} objects is closed.
 */
final class ModuleBinding {
    private ModuleBinding() {}

    static final String SETTINGS = "adapter.settings";
    static final String MESSAGES = "adapter.messages";

    /** The outcome of one binding: the list, or the bridge's exception and what the adapter said. */
    private static final class Outcome {
        long functionList;
        PKCS11Exception failure;
        String adapterSaid = "";
    }

    /**
     * A module bound by path, shared by the bindings {@link #bind} gave for it until the last of
     * them is closed. Guarded by the class's lock.
     */
    static final class Bound {
        final String identity;
        final String path;
        final String initString;
        final long functionList;
        int users = 1;

        Bound(String identity, String path, String initString, long functionList) {
            this.identity = identity;
            this.path = path;
            this.initString = initString;
            this.functionList = functionList;
        }
    }

    /** The modules bound by path and not yet closed, by the identity of their file. */
    private static final Map<String, Bound> BOUND = new HashMap<>();

    /** What closes a module once its last binding is closed. */
    interface Finalizer {
        void finalizeModule() throws PKCS11Exception;
    }

    /**
     * Binds a module by its path, or shares the binding of the same file (by any path that names
     * it: a symbolic link and its target are one module) when it is bound already.
     *
     * @return the module's binding, initialised
     * @throws PKCS11Exception whose message names the path and the reason
     */
    static synchronized Bound bind(String modulePath, String initString) throws PKCS11Exception {
        check(modulePath, initString);
        String identity = identity(modulePath);
        Bound bound = BOUND.get(identity);
        if (bound != null) {
            if (!Objects.equals(bound.initString, initString)) {
                throw new PKCS11Exception("cannot bind " + modulePath + ": the module is bound already in this process"
                        + (bound.path.equals(modulePath) ? "" : " (as " + bound.path + ")")
                        + (bound.initString == null ? " without an initialisation string" : " with another initialisation string")
                        + ", and a module is initialised once per process: bind it with the same string, or close"
                        + " the bindings of it first");
            }
            bound.users++;
            return bound;
        }
        bound = new Bound(identity, modulePath, initString, bindNew(modulePath, initString));
        BOUND.put(identity, bound);
        return bound;
    }

    /**
     * Ends one binding of a module: the last one finalises it (when that fails, the binding stays
     * as it was and the exception is thrown).
     */
    static synchronized void unbind(Bound bound, Finalizer finalizer) throws PKCS11Exception {
        if (bound.users > 1) {
            bound.users--;
            return;
        }
        finalizer.finalizeModule();
        bound.users = 0;
        BOUND.remove(bound.identity, bound);
    }

    /**
     * What makes two paths one module: the file's device and inode where the file system tells
     * them, else its real path. A bare file name, which the dynamic loader looks up on its search
     * path, is taken by its text.
     */
    static String identity(String modulePath) {
        if (modulePath.indexOf('/') < 0) return "name:" + modulePath;
        try {
            Path path = Paths.get(modulePath);
            try {
                Map<String, Object> file = Files.readAttributes(path, "unix:dev,ino");
                return "file:" + file.get("dev") + ":" + file.get("ino");
            } catch (UnsupportedOperationException | IllegalArgumentException | IOException e) {
                return "path:" + path.toRealPath();
            }
        } catch (IOException | RuntimeException e) {
            // No such file, or not a path: the binding itself says why.
            return "text:" + modulePath;
        }
    }

    private static void check(String modulePath, String initString) throws PKCS11Exception {
        if (modulePath == null || modulePath.isEmpty()) {
            throw new PKCS11Exception("cannot bind a module: no path given");
        }
        if (modulePath.indexOf('\n') >= 0 || modulePath.indexOf('\0') >= 0) {
            throw new PKCS11Exception("cannot bind " + printable(modulePath)
                    + ": the path holds a line break or NUL, which no file name of a module has");
        }
        if (initString != null && (initString.indexOf('\n') >= 0 || initString.indexOf('\0') >= 0)) {
            throw new PKCS11Exception("cannot bind " + modulePath
                    + ": the initialisation string holds a line break or NUL, which cannot reach the module");
        }
    }

    /**
     * Binds a module that is not bound by path yet: through a private adapter instance first,
     * which takes every module from 2.01 on and whose C_Finalize waits for the calls in flight.
     * What the adapter does not hand out a list for (a 2.0 module, which it does not present; a
     * file it cannot load; no adapter library at hand) is bound directly when no initialisation
     * string is given: the bridge takes 2.0 itself, and says in its own words why a file does not
     * load.
     */
    private static long bindNew(String modulePath, String initString) throws PKCS11Exception {
        Attempt adapted = throughAdapter(modulePath, initString);
        if (adapted.functionList != 0) return adapted.functionList;
        if (initString != null || !adapted.directMayDo) throw adapted.failure;
        try {
            return NativePKCS11.loadPKCS11Library(modulePath);
        } catch (PKCS11Exception e) {
            // The bridge takes paths of up to 200 bytes, the adapter any: its reason then stands.
            if (!e.hasErrorCode() && BridgeMessages.STRING_TOO_LONG.equals(e.getMessage())) throw adapted.failure;
            throw explain(modulePath, null, e, "", true);
        }
    }

    /** A binding through the adapter: the list, or why not and whether binding directly may do. */
    private static final class Attempt {
        long functionList;
        PKCS11Exception failure;
        boolean directMayDo;
    }

    private static Attempt throughAdapter(String modulePath, String initString) {
        String needs = initString != null ? "an initialisation string is passed through the 2.01 adapter"
                : "a module is bound through the 2.01 adapter";
        Attempt attempt = new Attempt();
        AdapterLibrary.Found adapter;
        try {
            adapter = AdapterLibrary.find();
        } catch (TrustedPath.Refused e) {
            attempt.failure = new PKCS11Exception("cannot bind " + modulePath + ": " + needs + ", and " + e.getMessage());
            attempt.directMayDo = true;
            return attempt;
        }
        // A bare file name is left to the dynamic loader's search path, as the bridge leaves it.
        String module = modulePath.indexOf('/') >= 0 ? Paths.get(modulePath).toAbsolutePath().toString() : modulePath;
        StringBuilder settings = new StringBuilder("module=").append(module).append('\n');
        if (initString != null) settings.append("init=").append(initString).append('\n');
        List<String> failures = new ArrayList<>();
        Outcome outcome = PrivateFolder.run("ostrel-pkcs11-module-", folder -> {
            Outcome o = new Outcome();
            Path copy = folder.resolve(AdapterLibrary.FILE);
            Path file = folder.resolve(SETTINGS);
            try (InputStream in = adapter.source.open()) {
                Files.copy(in, copy);
                PrivateFolder.restrict(copy, "r-x------");
                Files.write(file, settings.toString().getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE_NEW,
                        StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
                PrivateFolder.restrict(file, "rw-------");
            } catch (IOException | RuntimeException e) {
                throw new PrivateFolder.Unusable("the adapter's copy and settings cannot be written there (" + e + ")");
            }
            try {
                o.functionList = NativePKCS11.loadPKCS11Library(copy.toString());
            } catch (PKCS11Exception e) {
                o.failure = e;
                o.adapterSaid = said(folder.resolve(MESSAGES));
            }
            return o;
        }, failures);
        if (outcome == null) {
            attempt.failure = new PKCS11Exception("cannot bind " + modulePath + ": " + needs
                    + ", and no private folder could hold the adapter's copy: " + String.join("; ", failures));
            attempt.directMayDo = true;
        } else if (outcome.failure != null) {
            attempt.failure = explain(modulePath, initString, outcome.failure, outcome.adapterSaid, false);
            // The adapter gave no list (a refused C_Initialize has a code): the bridge may take it.
            attempt.directMayDo = !outcome.failure.hasErrorCode();
        } else {
            attempt.functionList = outcome.functionList;
        }
        return attempt;
    }

    /** What the adapter wrote to its messages file, one line per message; empty when nothing. */
    private static String said(Path messages) {
        try {
            if (!Files.isRegularFile(messages, LinkOption.NOFOLLOW_LINKS)) return "";
            byte[] bytes = Files.readAllBytes(messages);
            return new String(bytes, 0, Math.min(bytes.length, 4096), StandardCharsets.UTF_8).trim();
        } catch (IOException | RuntimeException e) {
            return "";
        }
    }

    /** The exception for a failed binding: the path and a reason to act on; the bridge's exception as cause. */
    static PKCS11Exception explain(String path, String initString, PKCS11Exception e, String adapterSaid,
            boolean direct) {
        String message = e.getMessage() == null ? "" : e.getMessage();
        String reason;
        if (e.hasErrorCode()) {
            int code = e.getErrorCode();
            if (code == PKCS11Constants.CKR_CRYPTOKI_ALREADY_INITIALIZED) {
                reason = "the module is initialised already in this process (" + message + "), and one the"
                        + " bridge binds directly (a 2.0 list, or the 2.01 adapter itself) is not shared: bind it"
                        + " once, or bind the module the adapter names by its own path";
            } else if (code == PKCS11Constants.CKR_ARGUMENTS_BAD && initString == null) {
                reason = "the module refused C_Initialize with " + message + ": it probably needs an"
                        + " initialisation string (bind(path, initString); NSS's software token, for one,"
                        + " needs configdir='sql:DIR')";
            } else {
                reason = "the module refused C_Initialize with " + message
                        + (initString != null ? " (given the initialisation string)" : "");
            }
        } else if (BridgeMessages.LOAD_FAILED.equals(message)) {
            reason = direct ? ModuleFile.whyNotLoadable(path) : "the adapter's private copy could not be loaded";
        } else if (BridgeMessages.NO_GET_FUNCTION_LIST.equals(message)) {
            reason = "not a Cryptoki module: a shared library without C_GetFunctionList";
        } else if (BridgeMessages.GET_FUNCTION_LIST_FAILED.equals(message)) {
            reason = direct ? "the module's C_GetFunctionList failed or gave no function list" : adapterReason(path, adapterSaid);
        } else if (BridgeMessages.STRING_TOO_LONG.equals(message)) {
            reason = "the path is longer than the 200 bytes the bridge takes";
        } else {
            reason = message;
        }
        return new PKCS11Exception("cannot bind " + path + ": " + reason, e);
    }

    /** The reason the adapter gave, in the words of a binding by path. */
    private static String adapterReason(String path, String said) {
        if (said.isEmpty()) return "the adapter gave no function list and said nothing";
        String first = said.split("\n")[0];
        if (first.contains("cannot load ")) {
            return ModuleFile.whyNotLoadable(path) + " (the dynamic loader: "
                    + first.substring(first.indexOf(": ") + 2) + ")";
        }
        if (first.contains("has no C_GetFunctionList")) {
            return "not a Cryptoki module: a shared library without C_GetFunctionList";
        }
        if (first.contains("says Cryptoki 2.0;")) {
            return "its function list says 2.0, whose C_Initialize takes no initialisation string: bind it without one";
        }
        return "the adapter refused it: " + said.replace('\n', ' ');
    }

    private static String printable(String s) {
        return s.replace("\n", "\\n").replace("\0", "\\0");
    }
}
