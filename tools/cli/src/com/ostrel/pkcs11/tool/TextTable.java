package com.ostrel.pkcs11.tool;

import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/**
 * A table printed with aligned columns: a header line, a rule of dashes, then the rows.
 * Columns are left-aligned unless marked right-aligned; the last column is never padded.
 */
final class TextTable {
    private static final String INDENT = "  ";
    private static final String GAP = "  ";

    private final String[] headers;
    private final boolean[] right;
    private final List<String[]> rows = new ArrayList<>();

    /** Headers; a header that starts with '>' marks a right-aligned column (the '>' is not shown). */
    TextTable(String... headers) {
        this.headers = new String[headers.length];
        this.right = new boolean[headers.length];
        for (int i = 0; i < headers.length; i++) {
            right[i] = headers[i].startsWith(">");
            this.headers[i] = right[i] ? headers[i].substring(1) : headers[i];
        }
    }

    void add(String... cells) {
        if (cells.length != headers.length) {
            throw new IllegalArgumentException("row of " + cells.length + " cells in a table of " + headers.length);
        }
        rows.add(cells.clone());
    }

    void print(PrintStream out) {
        int[] width = new int[headers.length];
        for (int i = 0; i < headers.length; i++) width[i] = headers[i].length();
        for (String[] row : rows) {
            for (int i = 0; i < row.length; i++) width[i] = Math.max(width[i], row[i].length());
        }
        String[] rule = new String[headers.length];
        for (int i = 0; i < headers.length; i++) rule[i] = "-".repeat(width[i]);
        line(out, headers, width);
        line(out, rule, width);
        for (String[] row : rows) line(out, row, width);
    }

    private void line(PrintStream out, String[] cells, int[] width) {
        StringBuilder text = new StringBuilder(INDENT);
        for (int i = 0; i < cells.length; i++) {
            if (i > 0) text.append(GAP);
            boolean last = i == cells.length - 1;
            String pad = " ".repeat(width[i] - cells[i].length());
            if (right[i]) {
                text.append(pad).append(cells[i]);
            } else {
                text.append(cells[i]);
                if (!last) text.append(pad);
            }
        }
        out.println(stripTrailing(text));
    }

    private static String stripTrailing(StringBuilder text) {
        int end = text.length();
        while (end > 0 && text.charAt(end - 1) == ' ') end--;
        return text.substring(0, end);
    }

    /**
     * Label and value pairs under a heading, labels padded to one width. A value of several
     * lines (see {@link #wrap}) continues under its first line.
     */
    static void printPairs(PrintStream out, String[][] pairs) {
        int width = 0;
        for (String[] pair : pairs) width = Math.max(width, pair[0].length());
        String continuation = INDENT + " ".repeat(width) + GAP;
        for (String[] pair : pairs) {
            String[] lines = pair[1].split("\n", -1);
            out.println(INDENT + pair[0] + " ".repeat(width - pair[0].length()) + GAP + lines[0]);
            for (int i = 1; i < lines.length; i++) out.println(continuation + lines[i]);
        }
    }

    /** Words joined by blanks, broken into lines of at most {@code width} characters. */
    static String wrap(String words, int width) {
        StringBuilder text = new StringBuilder();
        int lineLength = 0;
        for (String word : words.split(" ")) {
            if (lineLength > 0 && lineLength + 1 + word.length() > width) {
                text.append('\n');
                lineLength = 0;
            } else if (lineLength > 0) {
                text.append(' ');
                lineLength++;
            }
            text.append(word);
            lineLength += word.length();
        }
        return text.toString();
    }
}
