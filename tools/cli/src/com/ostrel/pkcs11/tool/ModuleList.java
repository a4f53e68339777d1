package com.ostrel.pkcs11.tool;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.PKCS11URI;
import com.ostrel.pkcs11.nat.ModuleRegistry;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * Lists the modules registered with p11-kit: each one's registration, and for those enabled
 * in this tool, its tokens with their URIs. Each enabled module is bound only while its
 * tokens are read, then let go.
 */
final class ModuleList {
    private ModuleList() {}

    /** Settings shown on lines of their own, not among the others. */
    private static final List<String> OWN_LINES = List.of("module", "priority", "critical");

    /**
     * Prints the registry.
     *
     * @return false when a module marked critical could not be bound
     */
    static boolean print(PrintStream out, ModuleRegistry registry) {
        List<ModuleRegistry.Module> modules = registry.all();
        out.println("Modules registered with p11-kit (" + modules.size() + "); enable-in and disable-in know this tool as "
                + String.join(" and ", registry.programs()));
        if (modules.isEmpty()) out.println("  (none)");
        out.println();
        boolean ok = true;
        for (ModuleRegistry.Module m : modules) {
            boolean enabled = registry.isEnabled(m);
            out.println("Module " + Printable.of(m.name()) + " (" + m.origin().name().toLowerCase() + ": "
                    + Printable.of(m.file().toString()) + ")");
            List<String[]> pairs = new ArrayList<>();
            pairs.add(new String[] {"Library", m.library() == null ? "(none named)" : Printable.of(m.library().toString())});
            pairs.add(new String[] {"Priority", Integer.toString(m.priority())});
            pairs.add(new String[] {"Critical", m.critical() ? "yes" : "no"});
            pairs.add(new String[] {"Enabled here", enabled ? "yes" : "no"});
            for (Map.Entry<String, String> e : m.settings().entrySet()) {
                if (OWN_LINES.contains(e.getKey())) continue;
                pairs.add(new String[] {Printable.of(e.getKey()), Printable.of(e.getValue())});
            }
            TextTable.printPairs(out, pairs.toArray(new String[0][]));
            if (enabled && m.library() != null) ok &= printTokens(out, m);
            out.println();
        }
        if (!registry.problems().isEmpty()) {
            out.println("Left out");
            for (String problem : registry.problems()) out.println("  " + Printable.of(problem));
            out.println();
        }
        out.flush();
        return ok;
    }

    private static boolean printTokens(PrintStream out, ModuleRegistry.Module m) {
        NativePKCS11 module;
        try {
            module = NativePKCS11.bind(m.library().toString(), m.initString());
        } catch (PKCS11Exception e) {
            out.println("  Tokens: the module cannot be bound: " + Printable.of(e.getMessage()));
            return !m.critical();
        }
        try {
            PKCS11Slot[] slots = module.getSlotList(true);
            out.println("  Tokens (" + slots.length + ")");
            TextTable table = new TextTable("Slot ID", "Token", "URI");
            for (PKCS11Slot slot : slots) {
                try {
                    if (!(slot instanceof NativePKCS11Slot)) continue;
                    PKCS11TokenInfo token = ((NativePKCS11Slot) slot).getTokenInfo();
                    boolean initialised = (token.getFlags() & PKCS11Constants.TOKEN_CKF_TOKEN_INITIALIZED) != 0;
                    table.add(Inspector.slotName(slot.getSlotID()),
                            initialised ? Inspector.text(token.getLabel()) : "(not initialised)",
                            PKCS11URI.forToken(token).format());
                } catch (PKCS11Exception e) {
                    table.add(Inspector.slotName(slot.getSlotID()), "error " + Inspector.describe(e), "");
                }
            }
            if (slots.length == 0) out.println("    (none)");
            else table.print(out);
        } catch (PKCS11Exception e) {
            out.println("  Tokens: cannot list the slots: " + Inspector.describe(e));
        } finally {
            try {
                module.close();
            } catch (PKCS11Exception e) {
                out.println("  (the module could not be finalised: " + Inspector.describe(e) + ")");
            }
        }
        return true;
    }
}
