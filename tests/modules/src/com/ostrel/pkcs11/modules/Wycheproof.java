package com.ostrel.pkcs11.modules;

import com.ostrel.pkcs11.testing.Json;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Assumptions;

/**
 * Project Wycheproof's test vector files, read where they lie (the folder the runner names): the
 * groups and their tests as maps.
 */
final class Wycheproof {
    private Wycheproof() {}

    /** One test: its group's values, then its own (which win). */
    static final class Case {
        final Map<String, Object> values;

        Case(Map<String, Object> values) { this.values = values; }

        String string(String name) { return (String) values.get(name); }

        byte[] bytes(String name) { return HexFormat.of().parseHex(string(name)); }

        int number(String name) { return ((Number) values.get(name)).intValue(); }

        int id() { return number("tcId"); }

        boolean valid() { return "valid".equals(string("result")); }

        boolean invalid() { return "invalid".equals(string("result")); }

        @SuppressWarnings("unchecked")
        boolean flagged(String flag) { return ((List<Object>) values.get("flags")).contains(flag); }
    }

    /** Every test of the file, each with its group's values. */
    @SuppressWarnings("unchecked")
    static List<Case> cases(String file) throws IOException {
        Path dir = Path.of(Modules.property("wycheproof"));
        Assumptions.assumeTrue(Files.isDirectory(dir),
                "Project Wycheproof's vectors are not at " + dir + " (set WYCHEPROOF_DIR when configuring)");
        Path path = dir.resolve(file);
        Map<String, Object> root = Json.obj(Json.read(path));
        List<Case> cases = new ArrayList<>();
        for (Object g : (List<Object>) root.get("testGroups")) {
            Map<String, Object> group = (Map<String, Object>) g;
            for (Object t : (List<Object>) group.get("tests")) {
                Map<String, Object> values = new LinkedHashMap<>(group);
                values.remove("tests");
                values.putAll((Map<String, Object>) t);
                cases.add(new Case(values));
            }
        }
        return cases;
    }
}
