package com.ostrel.pkcs11.testing;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Map;
import java.util.TreeMap;

/**
 * The plan of the fault module (libp11faults.so), which forwards to a real module and fails
 * the calls the plan names, and what it counted: open sessions, live session objects and calls
 * per function since the plan was written. The runner gives the plan's path in the system
 * property {@code com.ostrel.faults.plan}.
 */
public final class FaultPlan {
    /** One failure: the {@code nth} call of {@code function} ({@code *}: any) answers {@code code}. */
    public record Fault(String function, int nth, int code, boolean onwards) {
        /** A single failed call. */
        public static Fault at(String function, int nth, int code) {
            return new Fault(function, nth, code, false);
        }

        /** The n-th call and every later one fail: the token is gone. */
        public static Fault from(String function, int nth, int code) {
            return new Fault(function, nth, code, true);
        }

        String line() {
            return function + " " + nth + " 0x" + Integer.toHexString(code) + (onwards ? " on" : "");
        }
    }

    /** What the module counted. */
    public record Counts(int sessions, int objects, Map<String, Integer> calls) {
        /** Calls of one function, 0 when none. */
        public int calls(String function) {
            return calls.getOrDefault(function, 0);
        }
    }

    private final Path plan;
    private int generation;

    private FaultPlan(Path plan) {
        this.plan = plan;
    }

    /**
     * The plan the runner set up.
     *
     * @return the plan
     * @throws IllegalStateException when the runner named none
     */
    public static FaultPlan fromRunner() {
        String p = System.getProperty("com.ostrel.faults.plan");
        if (p == null || p.isEmpty()) throw new IllegalStateException("system property com.ostrel.faults.plan is not set");
        return new FaultPlan(Path.of(p));
    }

    /**
     * Replaces the plan; the module starts counting again at its next call.
     *
     * @param faults the failures to inject, none for a clean run
     */
    public void set(Fault... faults) {
        StringBuilder text = new StringBuilder("# generation " + (++generation) + "\n");
        for (Fault f : faults) text.append(f.line()).append('\n');
        try {
            Path tmp = plan.resolveSibling(plan.getFileName() + ".new");
            Files.writeString(tmp, text, StandardCharsets.US_ASCII);
            Files.move(tmp, plan, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * What the module counted after its last call.
     *
     * @return the counts
     */
    public Counts counts() {
        Path stats = plan.resolveSibling(plan.getFileName() + ".stats");
        int sessions = 0, objects = 0;
        Map<String, Integer> calls = new TreeMap<>();
        try {
            for (String line : Files.readAllLines(stats, StandardCharsets.US_ASCII)) {
                String[] w = line.split(" ");
                switch (w[0]) {
                    case "sessions" -> sessions = Integer.parseInt(w[1]);
                    case "objects" -> objects = Integer.parseInt(w[1]);
                    case "calls" -> calls.put(w[1], Integer.parseInt(w[2]));
                    default -> { }
                }
            }
        } catch (NoSuchFileException e) {
            // No call yet.
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        return new Counts(sessions, objects, calls);
    }
}
