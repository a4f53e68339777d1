package com.ostrel.pkcs11.bench;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11MechPar_GCM;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Locale;

/**
 * Where the bridge's own time goes. In the same set-up as BridgeBench:
 *
 * 1. the JNI functions that each bridge operation calls, counted (JVMTI
 *    counting table, see jni/anatomy.cpp), and those of each internal routine;
 * 2. the cost of single JNI functions and of the bridge's internal routines
 *    (the handle chain, object construction, array windows, mechanism and
 *    template encoding), each timed in a native loop without transitions;
 * 3. each whole operation in this process, three ways taken in turn: the
 *    module calls alone ("module_"), the bridge's native methods called as
 *    the JVM calls them but without the transitions ("native_"), and the Java
 *    call ("java_"); with the paired differences "native_code_" (native less
 *    module) and "java_side_" (Java less native).
 *
 * Writes CSV lines to bench.out: time,key,median_ns,min_ns,max_ns ;
 * routine_calls,key,function,count ; op_calls,op,function,count (per unit) ;
 * faults,key,minor page faults per operation.
 */
public final class Anatomy {
    static {
        System.load(Harness.env("BENCH_ANATOMY_LIBRARY"));
    }

    private Anatomy() {}

    static native long time(int which, Object a, Object b, int n);

    static native boolean countStart();

    static native long[] countStop();

    static native String[] countNames();

    private static final class Probe {
        final String key;
        final int which;
        final Object a;
        final Object b;
        final int units;

        Probe(String key, int which, Object a, Object b) {
            this(key, which, a, b, 1);
        }

        Probe(String key, int which, Object a, Object b, int units) {
            this.key = key;
            this.which = which;
            this.a = a;
            this.b = b;
            this.units = units;
        }
    }

    private static final int REPEATS = Integer.getInteger("bench.anatomyRepeats", 7);
    private static final long REPEAT_NANOS = Long.getLong("bench.anatomyMillis", 30) * 1_000_000L;
    private static final long WARMUP_NANOS = Long.getLong("bench.warmupMillis", 400) * 1_000_000L;

    public static void main(String[] args) throws Exception {
        BridgeOps bridge = new BridgeOps();
        List<String> lines = new ArrayList<>();
        String[] names = countNames();

        // 1. JNI calls per operation (per unit: per object for the search).
        for (Harness.Op op : bridge.ops()) {
            op.check();
            int k = 10;
            // The first window of all also holds a few calls of the VM's own
            // (class loading on this thread); each operation is counted twice
            // and the second count kept.
            long[] counts = null;
            for (int pass = 0; pass < 2; pass++) {
                if (!countStart()) throw new IllegalStateException("JVMTI counting is not available");
                op.run(k);
                counts = countStop();
            }
            for (int i = 0; i < counts.length; i++) {
                if (counts[i] != 0) {
                    lines.add(String.format(Locale.ROOT, "op_calls,%s,%s,%.4f", op.name, names[i],
                        (double) counts[i] / k / op.units));
                }
            }
        }

        List<Probe> probes = probes(bridge);
        // 2. JNI calls per internal routine.
        for (Probe p : probes) {
            if (!p.key.startsWith("r:")) continue;
            int k = 10;
            // Once uncounted first: a first call finds and loads classes.
            Harness.require(time(p.which, p.a, p.b, 1) >= 0, p.key + " runs");
            countStart();
            long elapsed = time(p.which, p.a, p.b, k);
            long[] counts = countStop();
            Harness.require(elapsed >= 0, p.key + " runs");
            for (int i = 0; i < counts.length; i++) {
                if (counts[i] != 0) {
                    lines.add(String.format(Locale.ROOT, "routine_calls,%s,%s,%.4f", p.key.substring(2), names[i],
                        (double) counts[i] / k));
                }
            }
        }

        // 3. Cost of each probe. Each is warmed up and sized to ~REPEAT_NANOS a
        //    repeat; then the repeats go round all probes in turn, so that a
        //    passing load on the machine spreads over them rather than falling
        //    on all repeats of one.
        int[] iterations = new int[probes.size()];
        for (int i = 0; i < probes.size(); i++) {
            Probe p = probes.get(i);
            long n = 1;
            long spent = 0;
            double per;
            while (true) {
                long elapsed = time(p.which, p.a, p.b, (int) n);
                Harness.require(elapsed >= 0, p.key + " runs");
                spent += elapsed;
                per = (double) elapsed / n;
                if (spent >= 100_000_000L) break;
                if (n < (1 << 24)) n *= 2;
            }
            iterations[i] = (int) Math.max(1, Math.min(1 << 26, (long) (REPEAT_NANOS / Math.max(per, 0.5))));
        }
        double[][] perOp = new double[probes.size()][REPEATS];
        for (int r = 0; r < REPEATS; r++) {
            for (int i = 0; i < probes.size(); i++) {
                Probe p = probes.get(i);
                long elapsed = time(p.which, p.a, p.b, iterations[i]);
                Harness.require(elapsed >= 0, p.key + " runs");
                perOp[i][r] = (double) elapsed / iterations[i] / p.units;
            }
        }
        for (int i = 0; i < probes.size(); i++) addTime(lines, probes.get(i).key.substring(2), perOp[i], iterations[i]);

        // 4. Each whole operation three ways, taken in turn within each repeat
        //    so that the differences are paired in time: the module calls
        //    alone, the native methods without transitions, the Java call.
        //    The repeats go round all operations in turn, as above.
        Map<String, Harness.Op> javaOps = new HashMap<>();
        for (Harness.Op op : bridge.ops()) javaOps.put(op.name, op);
        Object[][] operations = operations(bridge);
        int count = operations.length;
        int[] opIterations = new int[count];
        for (int o = 0; o < count; o++) {
            Object[] op = operations[o];
            Harness.Op java = javaOps.get((String) op[0]);
            // Warm-up, long enough for the JIT to compile the Java loop.
            long n = 1;
            long spent = 0;
            double per;
            while (true) {
                long t0 = System.nanoTime();
                java.run((int) n);
                long elapsed = System.nanoTime() - t0;
                Harness.require(time(40 + (Integer) op[1], op[2], op[3], (int) n) >= 0
                    && time(60 + (Integer) op[1], op[2], op[3], (int) n) >= 0, op[0] + " runs");
                spent += elapsed;
                per = (double) elapsed / n;
                if (spent >= WARMUP_NANOS) break;
                if (n < (1 << 24)) n *= 2;
            }
            opIterations[o] = (int) Math.max(3, Math.min(1 << 26, (long) (REPEAT_NANOS / Math.max(per, 0.5))));
        }
        double[][] m = new double[count][REPEATS];
        double[][] nv = new double[count][REPEATS];
        double[][] j = new double[count][REPEATS];
        double[][] nativeCode = new double[count][REPEATS];
        double[][] javaSide = new double[count][REPEATS];
        long[] moduleFaults = new long[count];
        long[] nativeFaults = new long[count];
        for (int r = 0; r < REPEATS; r++) {
            for (int o = 0; o < count; o++) {
                Object[] op = operations[o];
                Harness.Op java = javaOps.get((String) op[0]);
                int its = opIterations[o];
                double units = (double) its * java.units;
                // Each loop is preceded by one untimed iteration of its own: the
                // first iteration after another loop inherits that loop's state
                // of the caches and of the native heap.
                time(40 + (Integer) op[1], op[2], op[3], 1);
                long f0 = Floor.minorFaults();
                long moduleNanos = time(40 + (Integer) op[1], op[2], op[3], its);
                moduleFaults[o] += Floor.minorFaults() - f0;
                time(60 + (Integer) op[1], op[2], op[3], 1);
                long f1 = Floor.minorFaults();
                long nativeNanos = time(60 + (Integer) op[1], op[2], op[3], its);
                nativeFaults[o] += Floor.minorFaults() - f1;
                Harness.require(moduleNanos >= 0 && nativeNanos >= 0, op[0] + " runs");
                java.run(1);
                long t0 = System.nanoTime();
                java.run(its);
                j[o][r] = (System.nanoTime() - t0) / units;
                m[o][r] = moduleNanos / units;
                nv[o][r] = nativeNanos / units;
                nativeCode[o][r] = nv[o][r] - m[o][r];
                javaSide[o][r] = j[o][r] - nv[o][r];
            }
        }
        for (int o = 0; o < count; o++) {
            String name = (String) operations[o][0];
            int its = opIterations[o];
            double units = (double) its * javaOps.get(name).units * REPEATS;
            addTime(lines, "module_" + name, m[o], its);
            addTime(lines, "native_" + name, nv[o], its);
            addTime(lines, "java_" + name, j[o], its);
            addTime(lines, "native_code_" + name, nativeCode[o], its);
            addTime(lines, "java_side_" + name, javaSide[o], its);
            lines.add(String.format(Locale.ROOT, "faults,module_%s,%.3f", name, moduleFaults[o] / units));
            lines.add(String.format(Locale.ROOT, "faults,native_%s,%.3f", name, nativeFaults[o] / units));
        }

        write(lines);
        bridge.session.logout();
        bridge.session.close();
    }

    private static void addTime(List<String> lines, String key, double[] perOp, int iterations) {
        Harness.Result result = new Harness.Result("anatomy", key, perOp, iterations);
        lines.add(String.format(Locale.ROOT, "time,%s,%.2f,%.2f,%.2f", key, result.median, result.min, result.max));
        System.out.printf("anatomy    %-32s %12.1f ns  (min %.1f, max %.1f)%n", key, result.median, result.min,
            result.max);
    }

    /** The whole operations: name, number in jni/anatomy.cpp, a, b. */
    private static Object[][] operations(BridgeOps bridge) {
        return new Object[][] {
            {"function_status", 0, bridge.session, null},
            {"session_info", 1, bridge.session, null},
            {"random_32", 2, bridge.session, new Object[] {bridge.random32}},
            {"sha1_64", 3, bridge.session, new Object[] {bridge.data64, bridge.digest20}},
            {"des3_cbc_4k", 4, bridge.session, new Object[] {bridge.desKey, Harness.IV, bridge.plain4k, bridge.cipher4k}},
            {"des3_cbc_1m", 4, bridge.session, new Object[] {bridge.desKey, Harness.IV, bridge.plain1m, bridge.cipher1m}},
            {"aes_cbc_1m", 8, bridge.session,
                new Object[] {bridge.aesKey, Harness.IV16, bridge.plain1m, bridge.sealed1m, Harness.IV16}},
            {"aes_gcm_1m", 9, bridge.session,
                new Object[] {bridge.aesKey, Harness.IV16, bridge.plain1m, bridge.sealed1m, bridge.gcmParameter}},
            {"sha256_1m", 10, bridge.session, new Object[] {bridge.plain1m, bridge.digest32}},
            {"sign_sha1_rsa_2048", 5, bridge.session, new Object[] {bridge.rsaPrivate, bridge.data64, bridge.signature}},
            {"read_label", 6, bridge.labelObject, null},
            {"search_100", 7, bridge.session, new Object[] {bridge.searchTypes, bridge.searchValues}},
        };
    }

    // The numbers of jni/anatomy.cpp.
    private static List<Probe> probes(BridgeOps bridge) {
        List<Probe> p = new ArrayList<>();
        byte[] b20 = new byte[20];
        byte[] b32 = new byte[32];
        byte[] b64 = new byte[64];
        byte[] b256 = new byte[256];
        byte[] b4k = new byte[4096];
        byte[] b1m = new byte[1 << 20];
        // Single JNI functions.
        p.add(new Probe("p:get_object_class", 0, bridge.session, null));
        p.add(new Probe("p:get_field_id", 1, bridge.session, null));
        p.add(new Probe("p:get_int_field", 2, bridge.session, null));
        p.add(new Probe("p:get_object_field", 3, bridge.session, null));
        p.add(new Probe("p:get_long_field", 4, bridge.pkcs11, null));
        p.add(new Probe("p:find_class_array", 5, null, null));
        p.add(new Probe("p:find_class_host", 6, null, null));
        p.add(new Probe("p:is_instance_of", 7, bridge.session, null));
        p.add(new Probe("p:get_method_id", 8, null, null));
        p.add(new Probe("p:new_object", 9, null, null));
        p.add(new Probe("p:new_string_utf", 10, null, null));
        p.add(new Probe("p:elements_abort_64", 11, b64, null));
        p.add(new Probe("p:elements_abort_4k", 11, b4k, null));
        p.add(new Probe("p:elements_abort_1m", 11, b1m, null));
        p.add(new Probe("p:elements_copy_32", 12, b32, null));
        p.add(new Probe("p:elements_copy_4k", 12, b4k, null));
        p.add(new Probe("p:elements_copy_1m", 12, b1m, null));
        p.add(new Probe("p:exception_check", 13, null, null));
        p.add(new Probe("p:get_array_length", 14, b64, null));
        p.add(new Probe("p:local_ref", 15, bridge.session, null));
        // The bridge's own routines.
        p.add(new Probe("r:chain_slot", 20, bridge.slot, null));
        p.add(new Probe("r:chain_session", 21, bridge.session, null));
        p.add(new Probe("r:chain_object", 22, bridge.labelObject, null));
        p.add(new Probe("r:key_handle", 23, bridge.desKey, null));
        p.add(new Probe("r:construct_session_info", 24, null, null));
        p.add(new Probe("r:wrap_object_handle", 25, bridge.session, null));
        p.add(new Probe("r:window_in_64", 26, b64, null));
        p.add(new Probe("r:window_in_4k", 26, b4k, null));
        p.add(new Probe("r:window_in_1m", 26, b1m, null));
        p.add(new Probe("r:window_out_20", 27, b20, null));
        p.add(new Probe("r:window_out_32", 27, b32, null));
        p.add(new Probe("r:window_out_256", 27, b256, null));
        p.add(new Probe("r:window_out_4k", 27, b4k, null));
        p.add(new Probe("r:window_out_1m", 27, b1m, null));
        p.add(new Probe("r:mechanism_sha1", 28, null, CKM_SHA_1));
        p.add(new Probe("r:mechanism_sha1_rsa", 28, null, CKM_SHA1_RSA_PKCS));
        p.add(new Probe("r:mechanism_des3_cbc_iv", 28, Arrays.copyOf(Harness.IV, 8), CKM_DES3_CBC));
        // A parameter class among the last the sizing tests for.
        p.add(new Probe("r:mechanism_aes_gcm", 28, new PKCS11MechPar_GCM(new byte[12], new byte[16], 128),
                CKM_AES_GCM));
        p.add(new Probe("r:template_search", 29, bridge.searchTypes, bridge.searchValues));
        p.add(new Probe("r:text_field_label", 30, Harness.READ_LABEL.getBytes(StandardCharsets.US_ASCII), null));
        return p;
    }

    private static void write(List<String> lines) throws IOException {
        String out = System.getProperty("bench.out");
        if (out == null) return;
        try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(Paths.get(out), StandardCharsets.UTF_8))) {
            w.println("section,key,a,b,c");
            for (String line : lines) w.println(line);
        }
    }
}
