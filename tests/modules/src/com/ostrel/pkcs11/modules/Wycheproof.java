package com.ostrel.pkcs11.modules;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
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
 * groups and their tests as maps, through a JSON reader just large enough for these files.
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
        Map<String, Object> root = (Map<String, Object>) new Reader(Files.readString(path, StandardCharsets.UTF_8)).value();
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

    /** Objects, arrays, strings (with the escapes these files use), numbers, true, false, null. */
    private static final class Reader {
        private final String text;
        private int at;

        Reader(String text) { this.text = text; }

        Object value() {
            skipBlanks();
            char c = text.charAt(at);
            if (c == '{') return object();
            if (c == '[') return array();
            if (c == '"') return string();
            if (text.startsWith("true", at)) { at += 4; return Boolean.TRUE; }
            if (text.startsWith("false", at)) { at += 5; return Boolean.FALSE; }
            if (text.startsWith("null", at)) { at += 4; return null; }
            int start = at;
            while (at < text.length() && "+-0123456789.eE".indexOf(text.charAt(at)) >= 0) at++;
            String number = text.substring(start, at);
            if (number.isEmpty()) throw new IllegalArgumentException("JSON: unexpected '" + c + "' at " + start);
            return number.matches("-?\\d+") ? (Object) Long.valueOf(number) : (Object) Double.valueOf(number);
        }

        private Map<String, Object> object() {
            Map<String, Object> map = new LinkedHashMap<>();
            at++;
            skipBlanks();
            if (text.charAt(at) == '}') { at++; return map; }
            while (true) {
                skipBlanks();
                String key = string();
                skipBlanks();
                expect(':');
                map.put(key, value());
                skipBlanks();
                if (text.charAt(at++) == '}') return map;
            }
        }

        private List<Object> array() {
            List<Object> list = new ArrayList<>();
            at++;
            skipBlanks();
            if (text.charAt(at) == ']') { at++; return list; }
            while (true) {
                list.add(value());
                skipBlanks();
                if (text.charAt(at++) == ']') return list;
            }
        }

        private String string() {
            expect('"');
            StringBuilder out = new StringBuilder();
            while (true) {
                char c = text.charAt(at++);
                if (c == '"') return out.toString();
                if (c != '\\') { out.append(c); continue; }
                char e = text.charAt(at++);
                switch (e) {
                    case 'n': out.append('\n'); break;
                    case 't': out.append('\t'); break;
                    case 'r': out.append('\r'); break;
                    case 'b': out.append('\b'); break;
                    case 'f': out.append('\f'); break;
                    case 'u': out.append((char) Integer.parseInt(text.substring(at, at + 4), 16)); at += 4; break;
                    default: out.append(e);
                }
            }
        }

        private void expect(char c) {
            if (text.charAt(at) != c) throw new IllegalArgumentException("JSON: expected '" + c + "' at " + at);
            at++;
        }

        private void skipBlanks() {
            while (at < text.length() && Character.isWhitespace(text.charAt(at))) at++;
        }
    }
}
