package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11URI;
import com.ostrel.pkcs11.nat.ModuleRegistry;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.nat.TokenLocator;
import java.io.IOException;
import java.util.List;
import java.util.function.Supplier;

/**
 * The module and token a PKCS #11 URI names, for a provider configured by URI
 * ({@code uri = pkcs11:token=...;manufacturer=...}).
 *
 * <p>The module is the configuration's {@code library} when it has one, else the URI's
 * {@code module-path}, else the module registered with p11-kit as {@code module-name}, else the
 * first registered module, in p11-kit's order, with a token the URI matches. Only in the last
 * two cases is p11-kit's registry read; in it the provider is known by the program name
 * {@value #PROGRAM} for {@code enable-in:} and {@code disable-in:}, and a registration's
 * {@code x-init-reserved:} is the initialisation string unless the configuration gives one.
 * Only in the last case are modules bound to look at their tokens; those without a match are
 * let go again, and a module the process has bound already is looked at in that binding.
 *
 * <p>The slot is chosen in the bound module by {@link #chooseSlot}: the first slot with a token
 * the URI matches, an initialised one first.
 */
public final class TokenByURI {
    /** The name p11-kit's enable-in and disable-in lists know the provider by. */
    public static final String PROGRAM = "java";

    private final PKCS11URI uri;
    private final String library;
    private final String initString;
    private final String registeredName;

    private TokenByURI(PKCS11URI uri, String library, String initString, String registeredName) {
        this.uri = uri;
        this.library = library;
        this.initString = initString;
        this.registeredName = registeredName;
    }

    /**
     * Finds the module a URI names.
     *
     * @param uri the URI
     * @param library the configuration's library, or null
     * @param initString the configuration's initialisation string, or null
     * @return where the URI leads
     * @throws PKCS11Exception when the URI names no registered module, the module and
     *         {@code module-path} differ, or no registered module has a matching token (the
     *         message says, module by module, why)
     */
    public static TokenByURI resolve(PKCS11URI uri, String library, String initString) throws PKCS11Exception {
        return resolve(uri, library, initString, () -> ModuleRegistry.read(PROGRAM));
    }

    static TokenByURI resolve(PKCS11URI uri, String library, String initString, Supplier<ModuleRegistry> registry)
            throws PKCS11Exception {
        List<TokenLocator.Candidate> candidates = TokenLocator.candidates(uri, library, initString, registry);
        TokenLocator.Candidate chosen = candidates.get(0);
        if (candidates.size() > 1) {
            // The host layer shares a module file's binding: one the process holds already is
            // looked in, not bound twice, and letting go of ours leaves it as it was.
            TokenLocator.Found found = TokenLocator.find(uri, candidates, TokenLocator.OWN);
            chosen = found.module();
            // The token's own binding is made by the provider, which keeps it.
            TokenLocator.OWN.release(found.binding());
        }
        return new TokenByURI(uri, chosen.library(), chosen.initString(),
                chosen.registration() != null ? chosen.registration().name() : null);
    }

    /** @return the URI */
    public PKCS11URI uri() { return uri; }

    /** @return the module's path */
    public String library() { return library; }

    /** @return the initialisation string to bind it with, or null */
    public String initString() { return initString; }

    /** @return the module's name in p11-kit's registry, or null when it was not found there */
    public String registeredName() { return registeredName; }

    /**
     * The slot of the bound module that the URI names.
     *
     * @param module the binding of {@link #library()}
     * @return the slot
     * @throws PKCS11Exception when no slot has a token the URI matches
     */
    public NativePKCS11Slot chooseSlot(NativePKCS11 module) throws PKCS11Exception {
        NativePKCS11Slot slot = TokenLocator.chooseSlot(module, uri);
        if (slot == null) throw new PKCS11Exception("no token of " + library + " matches " + uri);
        return slot;
    }

    /**
     * The PIN the URI gives: {@code pin-value}, or the contents of the file {@code pin-source}
     * names (which must be this user's or root's and not open to every user). A login with it
     * is to the token the URI names, and only where the caller gave no PIN of its own.
     *
     * @return a new array the caller wipes, or null when the URI gives none
     * @throws IOException when the pin-source file cannot be read or is refused
     */
    public char[] pin() throws IOException {
        return uri.pin();
    }

    @Override
    public String toString() {
        return "token " + uri + " in " + (registeredName != null ? registeredName + " (" + library + ")" : library);
    }
}
