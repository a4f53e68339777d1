package com.ostrel.pkcs11.testing;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * What the provider's and the KeyStore's fixtures share about the soft token their runner made:
 * the configuration lines that reach it, and the processes (JDK tools, JVMs of their own) the
 * tests run against it. Each fixture reads its runner's own system properties and passes them here.
 */
public final class SoftTokens {
    private SoftTokens() {}

    /**
     * The configuration lines that bind a module and choose its token.
     *
     * @param library the module's path
     * @param tokenLabel the token's label
     * @param initString the module's init string, or null or empty for none
     * @return {@code library}, {@code tokenLabel} and {@code initString} lines
     */
    public static String configLines(String library, String tokenLabel, String initString) {
        StringBuilder b = new StringBuilder();
        b.append("library = ").append(library).append('\n');
        b.append("tokenLabel = \"").append(tokenLabel).append("\"\n");
        if (initString != null && !initString.isEmpty()) {
            b.append("initString = \"").append(initString.replace("\"", "\\\"")).append("\"\n");
        }
        return b.toString();
    }

    /**
     * What a process printed (standard output and errors together), and how it ended.
     *
     * @param exit its exit value
     * @param output what it printed
     */
    public record Run(int exit, String output) {
        @Override
        public String toString() { return "exit " + exit + ":\n" + output; }
    }

    /**
     * Runs a process to its end, its errors merged into its output.
     *
     * @param process the process to start
     * @param stdin what to write to its standard input, or null for nothing
     * @param timeoutSeconds how long it may take; past that it is killed and the test fails
     * @return its exit value and output
     * @throws Exception when it cannot be started or read
     */
    public static Run run(ProcessBuilder process, String stdin, long timeoutSeconds) throws Exception {
        Process p = process.redirectErrorStream(true).start();
        try (OutputStream in = p.getOutputStream()) {
            if (stdin != null) in.write(stdin.getBytes(StandardCharsets.UTF_8));
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (InputStream from = p.getInputStream()) {
            from.transferTo(out);
        }
        if (!p.waitFor(timeoutSeconds, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError(process.command() + " did not finish: " + out.toString(StandardCharsets.UTF_8));
        }
        return new Run(p.exitValue(), out.toString(StandardCharsets.UTF_8));
    }
}
