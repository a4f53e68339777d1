package com.ostrel.pkcs11.nat;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.PKCS11URI;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Supplier;

/**
 * Finds the module, slot and token a PKCS #11 URI names.
 *
 * <p>The module is the one {@code module-path} names; else the registered module
 * {@code module-name} names (in p11-kit's registry); else, where the caller gives no module,
 * each module registered and enabled in turn, in p11-kit's order, until one has a token the URI
 * matches. The registry is read only in the last two cases. In a module, the slot is the first
 * with a token whose slot and token match the URI (and the module's information its library
 * attributes), an initialised token before one that is not.
 */
public final class TokenLocator {
    private TokenLocator() {}

    /** How modules are bound and let go while looking. */
    public interface Binder {
        /**
         * Binds a module.
         *
         * @param library its path
         * @param initString its initialisation string, or null
         * @return the binding
         * @throws PKCS11Exception when it cannot be bound
         */
        NativePKCS11 bind(String library, String initString) throws PKCS11Exception;

        /**
         * Lets go of a binding that turned out to hold no matching token.
         *
         * @param module the binding
         */
        void release(NativePKCS11 module);
    }

    /** Binds with {@link NativePKCS11#bind(String, String)} and closes what holds no match. */
    public static final Binder OWN = new Binder() {
        @Override
        public NativePKCS11 bind(String library, String initString) throws PKCS11Exception {
            return NativePKCS11.bind(library, initString);
        }

        @Override
        public void release(NativePKCS11 module) {
            try {
                module.close();
            } catch (PKCS11Exception e) {
                // Nothing of it is used any more.
            }
        }
    };

    /**
     * A module to look in.
     *
     * @param library its path
     * @param initString its initialisation string, or null
     * @param registration its registration with p11-kit, or null when given by path
     */
    public record Candidate(String library, String initString, ModuleRegistry.Module registration) {
        /** @return the registered name, else the path */
        public String name() {
            return registration != null ? registration.name() : library;
        }
    }

    /**
     * Where a URI led.
     *
     * @param module the module's candidate
     * @param binding its binding (from the caller's binder)
     * @param slot the slot chosen
     * @param token that slot's token information
     */
    public record Found(Candidate module, NativePKCS11 binding, NativePKCS11Slot slot, PKCS11TokenInfo token) {}

    /**
     * The modules to look in for a URI, in order.
     *
     * @param uri the URI
     * @param library the module the caller names (a configuration's library, a command line's
     *        module), or null; it must agree with {@code module-path} where both are given
     * @param initString the caller's initialisation string for that module, or null
     * @param registry reads p11-kit's registry, called only when it is needed
     * @return one module when the URI or the caller names it, else every enabled registered one
     * @throws PKCS11Exception when the URI names a module the registry does not know, or the
     *         caller's module and {@code module-path} differ
     */
    public static List<Candidate> candidates(PKCS11URI uri, String library, String initString,
                                             Supplier<ModuleRegistry> registry) throws PKCS11Exception {
        String path = uri.get("module-path");
        String name = uri.get("module-name");
        if (path != null) {
            if (library != null && !Path.of(library).toAbsolutePath().normalize().equals(Path.of(path).normalize())) {
                throw new PKCS11Exception("the URI's module-path " + path + " is not the module given, " + library);
            }
            if (!Path.of(path).isAbsolute()) throw new PKCS11Exception("module-path is not an absolute path: " + path);
            return List.of(new Candidate(path, initString, null));
        }
        if (library != null) return List.of(new Candidate(library, initString, null));
        ModuleRegistry read = registry.get();
        if (name != null) {
            ModuleRegistry.Module m = read.named(name);
            if (m == null) {
                throw new PKCS11Exception("no module named \"" + name + "\" is registered and enabled with p11-kit"
                        + registered(read));
            }
            return List.of(candidate(m, initString));
        }
        List<Candidate> out = new ArrayList<>();
        for (ModuleRegistry.Module m : read.enabled()) out.add(candidate(m, initString));
        if (out.isEmpty()) throw new PKCS11Exception("no module is registered and enabled with p11-kit" + registered(read));
        return out;
    }

    private static Candidate candidate(ModuleRegistry.Module m, String initString) {
        return new Candidate(m.library().toString(), initString != null ? initString : m.initString(), m);
    }

    private static String registered(ModuleRegistry read) {
        StringBuilder b = new StringBuilder();
        for (ModuleRegistry.Module m : read.all()) {
            b.append(b.length() == 0 ? " (registered: " : ", ").append(m.name());
            if (!read.isEnabled(m)) b.append(" [disabled here]");
        }
        if (b.length() > 0) b.append(')');
        if (!read.problems().isEmpty()) b.append("; left out: ").append(String.join("; ", read.problems()));
        return b.toString();
    }

    /**
     * The slot of a bound module that the URI names.
     *
     * @param module the binding
     * @param uri the URI
     * @return the first slot with a token that the URI matches (its module, slot and token),
     *         an initialised token first; null when there is none
     * @throws PKCS11Exception when the module fails to list its slots or describe itself
     */
    public static NativePKCS11Slot chooseSlot(NativePKCS11 module, PKCS11URI uri) throws PKCS11Exception {
        if (!uri.matchesModule(module.getInfo())) return null;
        NativePKCS11Slot uninitialised = null;
        for (PKCS11Slot s : module.getSlotList(true)) {
            if (!(s instanceof NativePKCS11Slot)) continue;
            NativePKCS11Slot slot = (NativePKCS11Slot) s;
            PKCS11SlotInfo slotInfo;
            PKCS11TokenInfo token;
            try {
                slotInfo = slot.getInfo();
                token = slot.getTokenInfo();
            } catch (PKCS11Exception e) {
                continue; // a slot that cannot be read is not the one named
            }
            if (!uri.matchesSlot(slot.getSlotID(), slotInfo) || !uri.matchesToken(token)) continue;
            if ((token.getFlags() & PKCS11Constants.TOKEN_CKF_TOKEN_INITIALIZED) != 0) return slot;
            if (uninitialised == null) uninitialised = slot;
        }
        return uninitialised;
    }

    /**
     * Finds the module, slot and token a URI names, binding modules as it looks.
     *
     * @param uri the URI
     * @param library the caller's module, or null (see {@link #candidates})
     * @param initString the caller's initialisation string, or null
     * @param registry reads p11-kit's registry when needed
     * @param binder binds the modules and lets go of those without a match
     * @return what was found; the caller owns its binding
     * @throws PKCS11Exception when nothing matches; the message names each module looked in and
     *         why it did not serve. A registered module marked {@code critical} that cannot be
     *         bound ends the search with its own failure.
     */
    public static Found find(PKCS11URI uri, String library, String initString, Supplier<ModuleRegistry> registry,
                             Binder binder) throws PKCS11Exception {
        return find(uri, candidates(uri, library, initString, registry), binder);
    }

    /**
     * Finds the slot and token a URI names in the first of some modules that has one.
     *
     * @param uri the URI
     * @param candidates the modules, as {@link #candidates} gives them
     * @param binder binds the modules and lets go of those without a match
     * @return what was found; the caller owns its binding
     * @throws PKCS11Exception when nothing matches, as {@link #find(PKCS11URI, String, String,
     *         Supplier, Binder)} says
     */
    public static Found find(PKCS11URI uri, List<Candidate> candidates, Binder binder) throws PKCS11Exception {
        List<String> reasons = new ArrayList<>();
        for (Candidate c : candidates) {
            NativePKCS11 module;
            try {
                module = binder.bind(c.library(), c.initString());
            } catch (PKCS11Exception e) {
                if (candidates.size() == 1 || (c.registration() != null && c.registration().critical())) throw e;
                reasons.add(c.name() + ": " + e.getMessage());
                continue;
            }
            NativePKCS11Slot slot;
            PKCS11TokenInfo token = null;
            try {
                slot = chooseSlot(module, uri);
                if (slot != null) token = slot.getTokenInfo();
            } catch (PKCS11Exception e) {
                slot = null;
                reasons.add(c.name() + ": " + e.getMessage());
            }
            if (slot != null) return new Found(c, module, slot, token);
            if (reasons.isEmpty() || !reasons.get(reasons.size() - 1).startsWith(c.name() + ": ")) {
                reasons.add(c.name() + ": no token matches");
            }
            binder.release(module);
        }
        throw new PKCS11Exception("no token matches " + uri + " (" + String.join("; ", reasons) + ")");
    }
}
