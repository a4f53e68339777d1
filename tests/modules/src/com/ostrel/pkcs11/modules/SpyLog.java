package com.ostrel.pkcs11.modules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;

/**
 * The log of OpenSC's PKCS #11 spy, read back as one record per call: the
 * function's name and the lines the spy wrote for it. PIN values are dropped
 * while reading (only their length is kept), so that nothing a test prints
 * from a record can show a PIN.
 */
final class SpyLog {
    /** One call as the spy saw it. */
    static final class Call {
        final int index;
        final String function;
        final List<String> lines;

        Call(int index, String function, List<String> lines) {
            this.index = index;
            this.function = function;
            this.lines = lines;
        }

        /** The text after "[in] name = " (or "[out] name = "), or null. */
        String value(String name) {
            for (String line : lines) {
                Matcher m = VALUE.matcher(line);
                if (m.matches() && m.group(1).equals(name)) return m.group(2).trim();
            }
            return null;
        }

        /** The index of the first line that starts with this text (after leading blanks). */
        int lineStarting(String start) {
            for (int i = 0; i < lines.size(); i++) {
                if (lines.get(i).trim().startsWith(start)) return i;
            }
            throw new AssertionError("no line \"" + start + "...\" in " + this);
        }

        /**
         * The bytes of a buffer the spy dumped: the line starting with this
         * text ends in "/ length", and the dump lines below it hold the bytes,
         * 16 to a line ("00000010  20 20 ... ").
         */
        byte[] dump(String start) {
            int at = lineStarting(start);
            int length = declaredLength(lines.get(at));
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            for (int i = at + 1; i < lines.size() && bytes.size() < length; i++) {
                Matcher m = DUMP.matcher(lines.get(i));
                if (!m.lookingAt()) break;
                assertEquals(bytes.size(), Integer.parseInt(m.group(1), 16), "dump offset in " + this);
                String hexColumns = lines.get(i).substring(m.end(1));
                hexColumns = hexColumns.substring(0, Math.min(hexColumns.length(), 2 + 16 * 3));
                for (String b : hexColumns.trim().split("\\s+")) bytes.write(Integer.parseInt(b, 16));
            }
            assertEquals(length, bytes.size(), "dumped bytes after \"" + start + "\" in " + this);
            return bytes.toByteArray();
        }

        /** The entries of the template the spy listed under "[in] pTemplate[n]:". */
        List<Attribute> template() {
            int at = lineStarting("[in] pTemplate[");
            Matcher count = Pattern.compile("\\[in\\] pTemplate\\[(\\d+)\\]:.*").matcher(lines.get(at).trim());
            assertTrue(count.matches(), lines.get(at));
            List<Attribute> entries = new ArrayList<>();
            for (int i = at + 1; i < lines.size(); i++) {
                Matcher m = ENTRY.matcher(lines.get(i));
                if (!m.matches()) {
                    if (lines.get(i).startsWith("    ")) continue;  // a value's dump lines
                    break;
                }
                String shown = m.group(2).trim();
                byte[] bytes = null;
                Matcher sized = SIZED.matcher(shown);
                if (sized.matches()) {
                    // "pointer / length", then lines of hex groups ("73707920 6B6579") and their characters.
                    int length = Integer.parseInt(sized.group(1));
                    ByteArrayOutputStream out = new ByteArrayOutputStream();
                    for (int j = i + 1; j < lines.size() && out.size() < length; j++) {
                        String groups = lines.get(j).trim();
                        if (!groups.matches("([0-9A-F]{2}){1,4}( ([0-9A-F]{2}){1,4})*")) continue;
                        for (String g : groups.split(" ")) {
                            for (int k = 0; k < g.length(); k += 2) out.write(Integer.parseInt(g.substring(k, k + 2), 16));
                        }
                    }
                    assertEquals(length, out.size(), "value of " + m.group(1) + " in " + this);
                    bytes = out.toByteArray();
                }
                entries.add(new Attribute(m.group(1), shown, bytes));
            }
            assertEquals(Integer.parseInt(count.group(1)), entries.size(), "template entries in " + this);
            return entries;
        }

        @Override
        public String toString() {
            return index + ": " + function + "\n  " + String.join("\n  ", lines);
        }
    }

    /** A template entry: the attribute's name, what the spy showed, and the value's bytes when it dumped them. */
    static final class Attribute {
        final String name;
        final String shown;
        final byte[] bytes;

        Attribute(String name, String shown, byte[] bytes) {
            this.name = name;
            this.shown = shown;
            this.bytes = bytes;
        }
    }

    private static final Pattern HEADER = Pattern.compile("(\\d+): (C_\\w+)");
    private static final Pattern VALUE = Pattern.compile("\\[(?:in|out)\\] ([^=]+?) = (.*)");
    private static final Pattern DUMP = Pattern.compile("\\s{4}([0-9a-fA-F]{8})  ");
    private static final Pattern ENTRY = Pattern.compile("    (CKA_\\w+)\\s+(.*)");
    private static final Pattern SIZED = Pattern.compile("[0-9a-fA-F]+ / (\\d+)");
    private static final Pattern PIN = Pattern.compile("\\[in\\] p(?:Old|New)?Pin\\[\\w+\\] \\S+ / (\\d+)");

    final List<Call> calls;

    private SpyLog(List<Call> calls) {
        this.calls = calls;
    }

    static SpyLog read(Path file) throws IOException {
        List<Call> calls = new ArrayList<>();
        List<String> lines = null;
        boolean inPin = false;
        for (String line : Files.readAllLines(file, StandardCharsets.ISO_8859_1)) {
            Matcher header = HEADER.matcher(line);
            if (header.matches()) {
                lines = new ArrayList<>();
                calls.add(new Call(Integer.parseInt(header.group(1)), header.group(2), lines));
                inPin = false;
                continue;
            }
            if (lines == null || line.isEmpty()) continue;
            Matcher pin = PIN.matcher(line);
            if (pin.matches()) {
                lines.add(line.substring(0, line.indexOf('[', 5)) + "[" + pin.group(1) + " bytes withheld]");
                inPin = true;
                continue;
            }
            if (inPin && DUMP.matcher(line).lookingAt()) continue;
            inPin = false;
            lines.add(line);
        }
        return new SpyLog(calls);
    }

    /** The names of the calls, in order. */
    List<String> functions() {
        return calls.stream().map(c -> c.function).collect(Collectors.toList());
    }

    /** The one call of this function; fails when there are none or several. */
    Call only(String function) {
        List<Call> found = all(function);
        assertEquals(1, found.size(), () -> "calls of " + function + ": " + functions());
        return found.get(0);
    }

    List<Call> all(String function) {
        return calls.stream().filter(c -> c.function.equals(function)).collect(Collectors.toList());
    }

    /** The byte count of a "... / n" line. */
    static int declaredLength(String line) {
        Matcher m = Pattern.compile(".* / (\\d+)\\s*$").matcher(line);
        assertTrue(m.matches(), () -> "no length in \"" + line + "\"");
        return Integer.parseInt(m.group(1));
    }
}
