package com.ostrel.pkcs11.bench;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11MechPar_GCM;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicBoolean;
import sun.security.pkcs11.wrapper.CK_GCM_PARAMS;
import sun.security.pkcs11.wrapper.CK_MECHANISM;
import sun.security.pkcs11.wrapper.PKCS11;

/**
 * AES-128-GCM encryption of 1 MiB (init and one encrypt) on 1, 4 and 16 threads at once, each
 * thread in a session of its own with arrays of its own: the bridge through the host layer
 * ({@code bridge}) or the JDK's wrapper ({@code jdk}); bench_c's aes_gcm_1m_threads is the same in
 * C. Every thread count is warmed up, then measured in bench.repeats repeats of
 * bench.repeatMillis, one line per repeat in bench.out ({@code side,threads,ops_per_s}).
 * {@code report RAW_DIR OUT} turns the raw files of all rounds (threads-c-*.csv from Google
 * Benchmark, threads-bridge-*.csv, threads-jdk-*.csv) into a Markdown table.
 */
public final class ThreadedBulk {
    static final int[] THREADS = {1, 4, 16};
    private static final int SIZE = 1 << 20;

    private ThreadedBulk() {}

    /** One thread's encryption. */
    interface Encryption {
        void run() throws Exception;
    }

    /** Makes a thread's encryption, in a session of its own. */
    interface Side {
        Encryption make() throws Exception;
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 3 && args[0].equals("report")) {
            report(Paths.get(args[1]), Paths.get(args[2]));
            return;
        }
        String name = args.length == 1 ? args[0] : "";
        Side side;
        if (name.equals("bridge")) {
            BridgeOps ops = new BridgeOps();
            PKCS11MechPar_GCM gcm = new PKCS11MechPar_GCM(Arrays.copyOf(Harness.IV16, 12), null, 128);
            side = () -> {
                NativePKCS11Session s = ops.slot.openSession(CKF_SERIAL_SESSION, null, null);
                byte[] plain = Harness.pattern(SIZE);
                byte[] sealed = new byte[SIZE + 16];
                return () -> {
                    s.encryptInit(CKM_AES_GCM, gcm, ops.aesKey);
                    Harness.require(s.encrypt(plain, 0, SIZE, sealed, 0) == SIZE + 16, "1 MiB and its tag");
                };
            };
        } else if (name.equals("jdk")) {
            JdkOps ops = new JdkOps(Harness.env("BENCH_MODULE"), false, Harness.SEARCH_LABEL);
            PKCS11 p11 = ops.p11;
            CK_MECHANISM gcm = new CK_MECHANISM(0x1087L, new CK_GCM_PARAMS(128, Arrays.copyOf(Harness.IV16, 12), null));
            side = () -> {
                long s = p11.C_OpenSession(ops.slot, CKF_SERIAL_SESSION, null, null);
                byte[] plain = Harness.pattern(SIZE);
                byte[] sealed = new byte[SIZE + 16];
                return () -> {
                    p11.C_EncryptInit(s, gcm, ops.aesKey);
                    Harness.require(p11.C_Encrypt(s, 0, plain, 0, SIZE, 0, sealed, 0, sealed.length) == SIZE + 16,
                            "1 MiB and its tag");
                };
            };
        } else {
            throw new IllegalArgumentException("usage: ThreadedBulk bridge|jdk, or report RAW_DIR OUT");
        }
        int repeats = Integer.getInteger("bench.repeats", 3);
        long millis = Long.getLong("bench.repeatMillis", 1000);
        long warmup = Long.getLong("bench.warmupMillis", 1000);
        try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(Paths.get(System.getProperty("bench.out")),
                StandardCharsets.UTF_8))) {
            for (int threads : THREADS) {
                Encryption[] each = new Encryption[threads];
                for (int i = 0; i < threads; i++) each[i] = side.make();
                measure(each, warmup);
                for (int r = 0; r < repeats; r++) {
                    double rate = measure(each, millis);
                    System.out.printf(Locale.ROOT, "%s, %d threads: %.0f ops/s%n", name, threads, rate);
                    w.printf(Locale.ROOT, "%s,%d,%.1f%n", name, threads, rate);
                }
            }
        }
    }

    /** Operations per second, all threads at once for the time given. */
    private static double measure(Encryption[] each, long millis) throws Exception {
        int threads = each.length;
        long[] counts = new long[threads];
        Throwable[] failure = new Throwable[1];
        AtomicBoolean stop = new AtomicBoolean();
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        List<Thread> running = new ArrayList<>();
        for (int i = 0; i < threads; i++) {
            int id = i;
            Thread t = new Thread(() -> {
                try {
                    start.await();
                    long n = 0;
                    while (!stop.get()) {
                        each[id].run();
                        n++;
                    }
                    counts[id] = n;
                } catch (Throwable e) {
                    failure[0] = e;
                }
            });
            running.add(t);
            t.start();
        }
        start.await();
        long begin = System.nanoTime();
        Thread.sleep(millis);
        stop.set(true);
        for (Thread t : running) t.join();
        long elapsed = System.nanoTime() - begin;
        if (failure[0] != null) throw new IllegalStateException("an encryption failed", failure[0]);
        return Arrays.stream(counts).sum() / (elapsed / 1e9);
    }

    /** The rates of all rounds: side, then thread count, then the repeats' rates. */
    private static void report(Path raw, Path out) throws IOException {
        Map<String, Map<Integer, List<Double>>> rates = new TreeMap<>();
        try (DirectoryStream<Path> files = Files.newDirectoryStream(raw, "threads-*.csv")) {
            for (Path f : files) {
                String file = f.getFileName().toString();
                if (file.startsWith("threads-c-")) readGoogleBenchmark(f, rates);
                else readOwn(f, rates);
            }
        }
        StringBuilder md = new StringBuilder();
        md.append("| threads | C ops/s | bridge ops/s | JDK wrapper ops/s | bridge / C | bridge / JDK wrapper |\n");
        md.append("|---:|---:|---:|---:|---:|---:|\n");
        for (int threads : THREADS) {
            List<Double> c = rates.getOrDefault("c", Map.of()).getOrDefault(threads, List.of());
            List<Double> b = rates.getOrDefault("bridge", Map.of()).getOrDefault(threads, List.of());
            List<Double> j = rates.getOrDefault("jdk", Map.of()).getOrDefault(threads, List.of());
            md.append(String.format(Locale.ROOT, "| %d | %s | %s | %s | %s | %s |%n", threads, cell(c), cell(b), cell(j),
                    ratio(b, c), ratio(b, j)));
        }
        Files.writeString(out, md.toString(), StandardCharsets.UTF_8);
        System.out.print(md);
    }

    private static void readOwn(Path f, Map<String, Map<Integer, List<Double>>> rates) throws IOException {
        for (String line : Files.readAllLines(f, StandardCharsets.UTF_8)) {
            String[] v = line.split(",");
            if (v.length != 3) continue;
            rates.computeIfAbsent(v[0], k -> new TreeMap<>()).computeIfAbsent(Integer.parseInt(v[1]), k -> new ArrayList<>())
                    .add(Double.parseDouble(v[2]));
        }
    }

    /** Google Benchmark's CSV: the repeats' rows (aggregates left out), items_per_second. */
    private static void readGoogleBenchmark(Path f, Map<String, Map<Integer, List<Double>>> rates) throws IOException {
        int column = -1;
        for (String line : Files.readAllLines(f, StandardCharsets.UTF_8)) {
            String[] v = line.split(",", -1);
            if (v[0].equals("name")) {
                column = Arrays.asList(v).indexOf("items_per_second");
                continue;
            }
            String name = v[0].replace("\"", "");
            int at = name.lastIndexOf("threads:");
            if (column < 0 || at < 0 || !name.startsWith("aes_gcm_1m_threads") || v[column].isEmpty()) continue;
            String count = name.substring(at + "threads:".length());
            if (!count.chars().allMatch(Character::isDigit)) continue;  // _mean, _median ...
            rates.computeIfAbsent("c", k -> new TreeMap<>()).computeIfAbsent(Integer.parseInt(count), k -> new ArrayList<>())
                    .add(Double.parseDouble(v[column]));
        }
    }

    /** The median of the repeats, and their range. */
    private static String cell(List<Double> v) {
        if (v.isEmpty()) return "—";
        double[] s = v.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        return String.format(Locale.ROOT, "%,.0f (%,.0f … %,.0f)", s[s.length / 2], s[0], s[s.length - 1])
                .replace(',', ' ');
    }

    /** The ratio of the medians, and the widest range the repeats allow (slowest over fastest, fastest over slowest). */
    private static String ratio(List<Double> a, List<Double> b) {
        if (a.isEmpty() || b.isEmpty()) return "—";
        double[] x = a.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        double[] y = b.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        return String.format(Locale.ROOT, "%.2f× (%.2f … %.2f)", x[x.length / 2] / y[y.length / 2], x[0] / y[y.length - 1],
                x[x.length - 1] / y[0]);
    }
}
