package com.ostrel.pkcs11.tool;

import java.util.Locale;

/**
 * Text from a module made safe for a terminal. A label, description or other text a token
 * reports may hold control characters (a remote or proxied token, a hostile one): escape
 * sequences that move the cursor, rewrite lines, change the title or fake a PIN prompt. Each
 * such character is shown as a visible escape instead: C0 and C1 controls and DEL as
 * {@code \x1B}, the invisible format characters that reorder or hide text (bidirectional
 * overrides and isolates, zero-width characters), unassigned code points and lone surrogates
 * as <code>&#92;u202E</code>, and the backslash itself as {@code \\}, so that an escape in the output
 * always means a character the module sent.
 */
final class Printable {
    private Printable() {}

    /** The text with every control and format character escaped; null stays null. */
    static String of(String text) {
        if (text == null) return null;
        StringBuilder out = new StringBuilder(text.length());
        boolean changed = false;
        for (int i = 0; i < text.length(); ) {
            int c = text.codePointAt(i);
            i += Character.charCount(c);
            String escape = escape(c);
            if (escape == null) {
                out.appendCodePoint(c);
            } else {
                out.append(escape);
                changed = true;
            }
        }
        return changed ? out.toString() : text;
    }

    private static String escape(int c) {
        if (c == '\\') return "\\\\";
        switch (Character.getType(c)) {
            case Character.CONTROL:
                return String.format(Locale.ROOT, "\\x%02X", c);
            case Character.FORMAT:
            case Character.LINE_SEPARATOR:
            case Character.PARAGRAPH_SEPARATOR:
            case Character.SURROGATE:       // a lone half of a pair: nothing a terminal can show
            case Character.UNASSIGNED:
                return String.format(Locale.ROOT, "\\u%04X", c);
            default:
                return null;
        }
    }
}
