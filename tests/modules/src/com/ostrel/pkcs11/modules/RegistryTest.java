package com.ostrel.pkcs11.modules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11URI;
import com.ostrel.pkcs11.nat.ModuleRegistry;
import com.ostrel.pkcs11.nat.TokenLocator;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * p11-kit's registry as this machine has it, with registrations the test writes in the user's
 * folder (removed after each test), and tokens found by URI through it alone.
 */
class RegistryTest {
    private static final Path USER = Paths.get(Modules.property("userfolder"));
    private static final Path MODULES = USER.resolve("modules");
    private static final Path PACKAGE_SOFTHSM = Paths.get("/usr/share/p11-kit/modules/softhsm2.module");

    @AfterEach
    void removeRegistrations() throws IOException {
        try (Stream<Path> files = Files.list(MODULES)) {
            for (Path f : files.collect(Collectors.toList())) Files.delete(f);
        }
        Files.deleteIfExists(USER.resolve("pkcs11.conf"));
    }

    private static void register(String file, String text) throws IOException {
        Files.writeString(MODULES.resolve(file), text);
    }

    private static String nss() {
        return "module: " + Modules.property("module") + "\nx-init-reserved: configdir='sql:" + Modules.property("nssdb") + "'\n";
    }

    @Test
    void softHsmAndNssAreFoundByUriAloneThroughTheRegistry() throws Exception {
        assertTrue(Files.exists(PACKAGE_SOFTHSM), PACKAGE_SOFTHSM + ": SoftHSM2 is not registered (install libsofthsm2)");
        register("ostrel-nss.module", nss());
        // uri | the registered module it leads to | the token
        String[][] rows = {
            {"pkcs11:token=registry-hsm", "softhsm2", "registry-hsm"},
            {"pkcs11:token=registry-hsm?module-name=softhsm2", "softhsm2", "registry-hsm"},
            {"pkcs11:token=NSS%20Certificate%20DB", "ostrel-nss", "NSS Certificate DB"},
            {"pkcs11:model=NSS%203?module-name=softokn3", "ostrel-nss", "NSS Generic Crypto Services"},
            {"pkcs11:library-description=NSS%20Internal%20Crypto%20Services;token=NSS%20Certificate%20DB",
                "ostrel-nss", "NSS Certificate DB"},
        };
        for (String[] row : rows) {
            TokenLocator.Found found = TokenLocator.find(PKCS11URI.parse(row[0]), null, null,
                    () -> ModuleRegistry.read("java"), TokenLocator.OWN);
            try {
                assertEquals(row[1], found.module().name(), row[0]);
                assertEquals(row[2], found.token().getLabel(), row[0]);
            } finally {
                found.binding().close();
            }
        }
    }

    @Test
    void aTokenNoRegisteredModuleHoldsIsReportedModuleByModule() throws Exception {
        register("zz-broken.module", "module: /nonexistent/libbroken.so\n");
        Exception e = org.junit.jupiter.api.Assertions.assertThrows(com.ostrel.pkcs11.PKCS11Exception.class,
                () -> TokenLocator.find(PKCS11URI.parse("pkcs11:token=nowhere;manufacturer=none"), null, null,
                        () -> ModuleRegistry.read("java"), TokenLocator.OWN));
        for (String part : new String[] {"no token matches", "softhsm2: no token matches", "zz-broken: cannot bind"}) {
            assertTrue(e.getMessage().contains(part), e.getMessage());
        }
    }

    /** One reading of the registry: the user's files, the program, and what is wrong (null when all holds). */
    record Reading(String name, Map<String, String> files, String program, Function<ModuleRegistry, String> wrong) {}

    private static String state(ModuleRegistry registry, String name, String expected) {
        ModuleRegistry.Module m = find(registry, name);
        String actual = m == null ? "absent" : registry.isEnabled(m) ? "enabled" : "disabled";
        return actual.equals(expected) ? null : name + " is " + actual + ", not " + expected;
    }

    private static String problem(ModuleRegistry registry, String text) {
        return registry.problems().stream().anyMatch(p -> p.contains(text)) ? null
                : "no problem about " + text + " in " + registry.problems();
    }

    @Test
    void userRegistrationsComeFirstAndAreFilledInFromTheSystemsAsP11KitDoes() throws Exception {
        Path folder = ModuleRegistry.Folders.standard().moduleFolder();
        String packaged = Files.readAllLines(PACKAGE_SOFTHSM).stream().filter(l -> l.startsWith("module:"))
                .map(l -> l.substring("module:".length()).strip()).findFirst().orElseThrow();
        Reading[] readings = {
            new Reading("a user file disables the package's module in one program and keeps its library",
                    Map.of("softhsm2.module", "disable-in: java, other\n"), "java", r -> {
                        ModuleRegistry.Module m = find(r, "softhsm2");
                        if (m == null || r.isEnabled(m) || m.origin() != ModuleRegistry.Origin.USER) return "softhsm2: " + m;
                        return m.library().equals(Paths.get(packaged)) ? null : "library " + m.library();
                    }),
            new Reading("disable-in names other programs only", Map.of("softhsm2.module", "disable-in: keytool\n"),
                    "java", r -> state(r, "softhsm2", "enabled")),
            new Reading("enable-in names the program", Map.of("softhsm2.module", "enable-in: ostrel-token-tool\n"),
                    "ostrel-token-tool", r -> state(r, "softhsm2", "enabled")),
            new Reading("enable-in names another", Map.of("softhsm2.module", "enable-in: ostrel-token-tool\n"),
                    "java", r -> state(r, "softhsm2", "disabled")),
            new Reading("priority puts a module first; a relative library is in p11-kit's module folder",
                    Map.of("z-late.module", "module: liblate.so\npriority: 9\n"), "java", r -> {
                        ModuleRegistry.Module first = r.all().get(0);
                        if (!first.name().equals("z-late")) return "first is " + first.name();
                        return first.library().equals(folder.resolve("liblate.so")) ? null : "library " + first.library();
                    }),
            new Reading("a line without a colon leaves the file out", Map.of("bad.module", "module: /x.so\njust words\n"),
                    "java", r -> state(r, "bad", "absent") != null ? state(r, "bad", "absent") : problem(r, "line 2")),
            new Reading("a file not named .module is left out", Map.of("notes.txt", "module: /x.so\n"), "java",
                    r -> state(r, "notes.txt", "absent") != null ? state(r, "notes.txt", "absent") : problem(r, "notes.txt")),
            new Reading("user-config: only reads the user's folder alone",
                    Map.of("mine.module", "module: /x.so\n", "../pkcs11.conf", "user-config: only\n"), "java",
                    r -> state(r, "mine", "enabled") != null ? state(r, "mine", "enabled") : state(r, "softhsm2", "absent")),
            new Reading("user-config: none reads the system's alone",
                    Map.of("mine.module", "module: /x.so\n", "../pkcs11.conf", "user-config: none\n"), "java",
                    r -> state(r, "mine", "absent") != null ? state(r, "mine", "absent") : state(r, "softhsm2", "enabled")),
        };
        List<String> failures = new ArrayList<>();
        for (Reading r : readings) {
            for (Map.Entry<String, String> f : r.files().entrySet()) register(f.getKey(), f.getValue());
            String wrong = r.wrong().apply(ModuleRegistry.read(r.program()));
            if (wrong != null) failures.add(r.name() + ": " + wrong);
            removeRegistrations();
        }
        assertEquals(List.of(), failures);
    }

    private static ModuleRegistry.Module find(ModuleRegistry registry, String name) {
        for (ModuleRegistry.Module m : registry.all()) if (m.name().equals(name)) return m;
        return null;
    }

    @Test
    void aRegistrationOthersCouldHaveWrittenIsNotRead() throws Exception {
        register("writable.module", "module: /x.so\n");
        Files.setPosixFilePermissions(MODULES.resolve("writable.module"), PosixFilePermissions.fromString("rw-rw-r--"));
        ModuleRegistry registry = ModuleRegistry.read("java");
        assertNull(find(registry, "writable"));
        assertTrue(registry.problems().stream().anyMatch(p -> p.contains("writable.module") && p.contains("writable by its group")),
                registry.problems().toString());
        // The package's registrations are read all the same.
        ModuleRegistry.Module softhsm = find(registry, "softhsm2");
        assertNotNull(softhsm);
        assertFalse(softhsm.critical());
        assertEquals(ModuleRegistry.Origin.PACKAGE, softhsm.origin());
    }
}
