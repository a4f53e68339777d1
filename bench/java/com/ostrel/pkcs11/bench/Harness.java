package com.ostrel.pkcs11.bench;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The Java timing harness: for each operation a warm-up (long enough for the JIT
 * to compile the loop), then several timed repeats of a fixed number of
 * iterations chosen so that one repeat lasts about {@code bench.repeatMillis}.
 * The result is the median of the repeats' nanoseconds per operation.
 *
 * System properties: bench.repeats (default 5), bench.repeatMillis (100),
 * bench.warmupMillis (400), bench.out (CSV file to write), bench.only
 * (comma-separated operation names to run; all when absent).
 */
final class Harness {
    /** One benchmarked operation; {@link #run} does it n times in its own loop. */
    abstract static class Op {
        final String name;
        /** The operation's unit count per iteration: 100 for a search over 100 objects, else 1. */
        final int units;

        Op(String name) {
            this(name, 1);
        }

        Op(String name, int units) {
            this.name = name;
            this.units = units;
        }

        /** Done once before timing: throws when the result is not what the operation must give. */
        void check() throws Exception {
            run(1);
        }

        abstract void run(int n) throws Exception;
    }

    static final class Result {
        final String impl;
        final String op;
        final double median;
        final double min;
        final double max;
        final long iterations;
        final int repeats;
        /** Minor page faults of the harness thread per operation over the timed repeats. */
        double faults = Double.NaN;

        Result(String impl, String op, double[] perOp, long iterations) {
            this.impl = impl;
            this.op = op;
            double[] sorted = perOp.clone();
            Arrays.sort(sorted);
            int n = sorted.length;
            this.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
            this.min = sorted[0];
            this.max = sorted[n - 1];
            this.iterations = iterations;
            this.repeats = n;
        }
    }

    private final String impl;
    private final int repeats = Integer.getInteger("bench.repeats", 5);
    private final long repeatNanos = Long.getLong("bench.repeatMillis", 100) * 1_000_000L;
    private final long warmupNanos = Long.getLong("bench.warmupMillis", 400) * 1_000_000L;
    private final List<String> only = only();
    private final List<Result> results = new ArrayList<>();

    Harness(String impl) {
        this.impl = impl;
    }

    private static List<String> only() {
        String value = System.getProperty("bench.only");
        return value == null || value.isEmpty() ? null : Arrays.asList(value.split(","));
    }

    void measure(Op op) throws Exception {
        if (only != null && !only.contains(op.name)) return;
        op.check();
        long iterations = warmUp(op);
        double[] perOp = new double[repeats];
        long faults0 = Floor.minorFaults();
        for (int r = 0; r < repeats; r++) perOp[r] = timed(op, iterations);
        long faults1 = Floor.minorFaults();
        Result result = new Result(impl, op.name, perOp, iterations);
        if (faults0 >= 0 && faults1 >= 0) {
            result.faults = (double) (faults1 - faults0) / ((double) iterations * repeats * op.units);
        }
        results.add(result);
        System.out.printf("%-10s %-22s %12.1f ns/op  (min %.1f, max %.1f; %d repeats of %d)%n", impl, op.name,
            result.median, result.min, result.max, result.repeats, result.iterations);
    }

    /**
     * One operation of two implementations in one process: both checked and warmed
     * up, then their repeats taken in turn (a then b, b then a, ...), so that what
     * the machine does meanwhile falls on both alike. Adds three results: a's,
     * b's (as bImpl) and the ratios a / b of the pairs of repeats (as "a/b").
     */
    void measurePaired(Op a, Op b, String bImpl) throws Exception {
        if (only != null && !only.contains(a.name)) return;
        a.check();
        b.check();
        long aIterations = warmUp(a);
        long bIterations = warmUp(b);
        double[] aPerOp = new double[repeats];
        double[] bPerOp = new double[repeats];
        double[] ratios = new double[repeats];
        for (int r = 0; r < repeats; r++) {
            if (r % 2 == 0) {
                aPerOp[r] = timed(a, aIterations);
                bPerOp[r] = timed(b, bIterations);
            } else {
                bPerOp[r] = timed(b, bIterations);
                aPerOp[r] = timed(a, aIterations);
            }
            ratios[r] = aPerOp[r] / bPerOp[r];
        }
        Result ratio = new Result(impl + "/" + bImpl, a.name, ratios, aIterations);
        Result first = new Result(impl, a.name, aPerOp, aIterations);
        Result second = new Result(bImpl, a.name, bPerOp, bIterations);
        results.add(first);
        results.add(second);
        results.add(ratio);
        System.out.printf("%-10s %-22s %12.1f against %.1f ns/op: %.3f (%.3f … %.3f; %d pairs)%n",
            impl + "/" + bImpl, a.name, first.median, second.median, ratio.median, ratio.min, ratio.max, repeats);
    }

    // Warm-up: doubling runs until the time is spent; the last run tells the cost
    // of one iteration, and so the iterations of one repeat.
    private long warmUp(Op op) throws Exception {
        long n = 1;
        long spent = 0;
        double perIteration;
        while (true) {
            long t0 = System.nanoTime();
            op.run((int) n);
            long elapsed = System.nanoTime() - t0;
            spent += elapsed;
            perIteration = (double) elapsed / n;
            if (spent >= warmupNanos) break;
            if (n < (1 << 24)) n *= 2;
        }
        return Math.max(1, Math.min(Integer.MAX_VALUE, (long) (repeatNanos / Math.max(perIteration, 1))));
    }

    /** One timed repeat: nanoseconds per unit of the operation. */
    private static double timed(Op op, long iterations) throws Exception {
        long t0 = System.nanoTime();
        op.run((int) iterations);
        long elapsed = System.nanoTime() - t0;
        return (double) elapsed / iterations / op.units;
    }

    /** Writes impl,op,median_ns,min_ns,max_ns,iterations,repeats,faults_per_op lines. */
    void write() throws IOException {
        String out = System.getProperty("bench.out");
        if (out == null) return;
        Path path = Paths.get(out);
        try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(path, StandardCharsets.UTF_8))) {
            w.println("impl,op,median_ns,min_ns,max_ns,iterations,repeats,faults_per_op");
            for (Result r : results) {
                w.printf(java.util.Locale.ROOT, "%s,%s,%.2f,%.2f,%.2f,%d,%d,%.4f%n", r.impl, r.op, r.median, r.min,
                    r.max, r.iterations, r.repeats, r.faults);
            }
        }
    }

    static String env(String name) {
        String value = System.getenv(name);
        if (value == null || value.isEmpty()) throw new IllegalStateException(name + " is not set");
        return value;
    }

    static void require(boolean condition, String what) {
        if (!condition) throw new IllegalStateException("check failed: " + what);
    }

    /** The same input data in every harness: bytes i mod 256. */
    static byte[] pattern(int length) {
        byte[] data = new byte[length];
        for (int i = 0; i < length; i++) data[i] = (byte) i;
        return data;
    }

    static final byte[] IV = {1, 2, 3, 4, 5, 6, 7, 8};
    /** The AES-GCM IV of the bench (12 bytes; the bench does not care that it repeats). */
    static final byte[] GCM_IV = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    /** The P-256 curve's object identifier, CKA_EC_PARAMS of the EC key pairs. */
    static final byte[] P256 = {0x06, 0x08, 0x2A, (byte) 0x86, 0x48, (byte) 0xCE, 0x3D, 0x03, 0x01, 0x07};
    /** The AES IV (its first 12 bytes the GCM IV), as bench_c uses. */
    static final byte[] IV16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static final String SEARCH_LABEL = "bench search";
    static final String READ_LABEL = "bench label object";
    static final int SEARCH_OBJECTS = 100;
    static final int SEARCH_BATCH = 128;
}
