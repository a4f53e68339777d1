package com.ostrel.pkcs11.bench.provider;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.Key;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicBoolean;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * The provider against the JDK's own PKCS #11 provider (SunPKCS11) on the same SoftHSM2 token,
 * configured alike (the same token, logged in with the same PIN, keys generated on the token by
 * each provider for signing, the same software keys handed to both for AES-GCM and HMAC), at 1,
 * 4, 8 and 16 threads, in one process. Each measurement runs every thread with an engine of its own
 * for a fixed time; the two providers take turns, repeat after repeat, and the median counts.
 *
 * <p>Environment: BENCH_PIN, BENCH_TOKEN_LABEL, BENCH_PROVIDER_LIBRARY (what our provider binds),
 * BENCH_JDK_LIBRARY (SunPKCS11's library). Properties: bench.repeats (default 3),
 * bench.repeatMillis (default 1000), bench.warmupMillis (default 1000, per provider, row and thread count), bench.out (a Markdown file);
 * bench.rows (only the rows whose name contains it), bench.threads (thread counts, comma-separated),
 * bench.alone ({@code ours} or {@code jdk}: that provider's rates alone, for a profiler).
 */
public final class ProviderBench {
    private static final int[] THREADS = {1, 4, 8, 16};

    /** One operation, prepared per thread. */
    interface Op {
        void run() throws Exception;
    }

    /** Makes a thread's operation for a provider. */
    interface OpFactory {
        Op make(Provider p, Keys keys) throws Exception;
    }

    /** The keys each provider works with. */
    static final class Keys {
        KeyPair ec;
        KeyPair rsa;
        final SecretKeySpec aes = new SecretKeySpec(new byte[16], "AES");
        final SecretKeySpec hmac = new SecretKeySpec(new byte[32], "HmacSHA256");
    }

    private static final class Row {
        final String name;
        final OpFactory factory;

        Row(String name, OpFactory factory) {
            this.name = name;
            this.factory = factory;
        }
    }

    private ProviderBench() {}

    private static Op gcm(Provider p, Keys k, int size) throws Exception {
        Cipher c = Cipher.getInstance("AES/GCM/NoPadding", p);
        byte[] in = new byte[size];
        byte[] iv = new byte[12];
        long[] counter = {System.nanoTime()};
        return () -> {
            long n = counter[0]++;
            for (int i = 0; i < 8; i++) iv[i] = (byte) (n >>> (8 * i));
            c.init(Cipher.ENCRYPT_MODE, k.aes, new GCMParameterSpec(128, iv));
            c.doFinal(in);
        };
    }

    private static Op sign(Provider p, String alg, Key key) throws Exception {
        Signature s = Signature.getInstance(alg, p);
        byte[] msg = new byte[64];
        s.initSign((java.security.PrivateKey) key);
        return () -> {
            s.update(msg);
            s.sign();
        };
    }

    /** A verification of a signature over another message: it must answer false. */
    private static Op verifyFalse(Provider p, Keys k) throws Exception {
        Signature signer = Signature.getInstance("SHA256withECDSA", p);
        signer.initSign(k.ec.getPrivate());
        signer.update(new byte[65]);
        byte[] other = signer.sign();
        Signature v = Signature.getInstance("SHA256withECDSA", p);
        v.initVerify(k.ec.getPublic());
        byte[] msg = new byte[64];
        return () -> {
            v.update(msg);
            if (v.verify(other)) throw new IllegalStateException("a signature of another message verified");
        };
    }

    /**
     * A key pair generated and its public key encoded, as a certificate request wants it: the
     * JDK's provider reads a generated public key from the token only when it is first used,
     * ours at once, so that each row pays for the same work.
     */
    private static Op keyPair(Provider p) throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        return () -> {
            if (g.generateKeyPair().getPublic().getEncoded().length != 91) throw new IllegalStateException("no P-256 public key");
        };
    }

    private static final List<Row> ROWS = List.of(
            new Row("SHA256withECDSA sign", (p, k) -> sign(p, "SHA256withECDSA", k.ec.getPrivate())),
            new Row("SHA256withECDSA verify, false", ProviderBench::verifyFalse),
            new Row("EC P-256 key pair generation", (p, k) -> keyPair(p)),
            new Row("SHA256withRSA sign", (p, k) -> sign(p, "SHA256withRSA", k.rsa.getPrivate())),
            new Row("AES-GCM encrypt 64 B", (p, k) -> gcm(p, k, 64)),
            new Row("AES-GCM encrypt 1 MiB", (p, k) -> gcm(p, k, 1 << 20)),
            new Row("HMAC-SHA256 64 B", (p, k) -> {
                Mac m = Mac.getInstance("HmacSHA256", p);
                m.init(k.hmac);
                byte[] in = new byte[64];
                return () -> m.doFinal(in);
            }),
            new Row("SHA-256 64 B", (p, k) -> {
                MessageDigest md = MessageDigest.getInstance("SHA-256", p);
                byte[] in = new byte[64];
                return () -> md.digest(in);
            }));

    /** Operations per second of one measurement: every thread runs its own operation for the time given. */
    static double measure(Provider p, Keys keys, OpFactory f, int threads, long millis) throws Exception {
        Op[] ops = new Op[threads];
        for (int i = 0; i < threads; i++) ops[i] = f.make(p, keys);
        long[] counts = new long[threads];
        AtomicBoolean stop = new AtomicBoolean();
        CyclicBarrier barrier = new CyclicBarrier(threads + 1);
        Throwable[] failure = new Throwable[1];
        List<Thread> ts = new ArrayList<>();
        for (int i = 0; i < threads; i++) {
            int id = i;
            Thread t = new Thread(() -> {
                try {
                    barrier.await();
                    long n = 0;
                    while (!stop.get()) {
                        ops[id].run();
                        n++;
                    }
                    counts[id] = n;
                } catch (Throwable e) {
                    failure[0] = e;
                }
            });
            ts.add(t);
            t.start();
        }
        barrier.await();
        long start = System.nanoTime();
        Thread.sleep(millis);
        stop.set(true);
        for (Thread t : ts) t.join();
        long elapsed = System.nanoTime() - start;
        if (failure[0] != null) throw new IllegalStateException("operation failed on " + p.getName(), failure[0]);
        return Arrays.stream(counts).sum() / (elapsed / 1e9);
    }

    private static String env(String name) {
        String v = System.getenv(name);
        if (v == null || v.isEmpty()) throw new IllegalStateException(name + " is not set");
        return v;
    }

    private static Keys keys(Provider p) throws Exception {
        Keys k = new Keys();
        KeyPairGenerator ec = KeyPairGenerator.getInstance("EC", p);
        ec.initialize(new ECGenParameterSpec("secp256r1"));
        k.ec = ec.generateKeyPair();
        KeyPairGenerator rsa = KeyPairGenerator.getInstance("RSA", p);
        rsa.initialize(2048);
        k.rsa = rsa.generateKeyPair();
        return k;
    }

    /**
     * Runs the comparison and prints (and writes) its table.
     *
     * @param args none
     * @throws Exception on any failure
     */
    public static void main(String[] args) throws Exception {
        int repeats = Integer.getInteger("bench.repeats", 3);
        long millis = Long.getLong("bench.repeatMillis", 1000);
        long warmup = Long.getLong("bench.warmupMillis", 1000);
        String label = env("BENCH_TOKEN_LABEL");
        char[] pin = env("BENCH_PIN").toCharArray();

        // Ours binds the module first; SunPKCS11 accepts a module initialised already.
        OstrelPKCS11Provider ours = (OstrelPKCS11Provider) new OstrelPKCS11Provider().configure(
                "--name = bench\nlibrary = " + env("BENCH_PROVIDER_LIBRARY") + "\ntokenLabel = \"" + label + "\"\n");
        ours.getToken().login(pin);
        Provider jdk = Security.getProvider("SunPKCS11").configure(
                "--name = bench\nlibrary = " + env("BENCH_JDK_LIBRARY") + "\nslotListIndex = 0\n");
        java.security.KeyStore ks = java.security.KeyStore.getInstance("PKCS11", jdk);
        ks.load(null, pin);
        Arrays.fill(pin, '\0');
        Provider[] providers = {ours, jdk};
        Keys[] keys = {keys(ours), keys(jdk)};

        StringBuilder md = new StringBuilder();
        md.append("| operation | threads | ").append(ours.getName())
                .append(" ops/s (range) | SunPKCS11 ops/s (range) | ratio (range of the repeats' ratios) |\n");
        md.append("|---|---:|---:|---:|---:|\n");
        String only = System.getProperty("bench.rows", "");
        int[] threadCounts = threadCounts(System.getProperty("bench.threads", ""));
        // One provider alone, for a profiler: its rows' rates, no comparison.
        String alone = System.getProperty("bench.alone", "");
        for (Row row : ROWS) {
            if (!only.isEmpty() && !row.name.contains(only)) continue;
            if (!alone.isEmpty()) {
                int i = alone.equals("jdk") ? 1 : 0;
                for (int threads : threadCounts) {
                    measure(providers[i], keys[i], row.factory, threads, warmup);
                    for (int r = 0; r < repeats; r++) {
                        System.out.printf(Locale.ROOT, "%s alone: %s, %d threads: %.0f ops/s%n", providers[i].getName(),
                                row.name, threads, measure(providers[i], keys[i], row.factory, threads, millis));
                    }
                }
                continue;
            }
            for (int threads : threadCounts) {
                for (int i = 0; i < providers.length; i++) measure(providers[i], keys[i], row.factory, threads, warmup);
                double[][] samples = new double[2][repeats];
                for (int r = 0; r < repeats; r++) {
                    for (int i = 0; i < providers.length; i++) {
                        int which = (r % 2 == 0) ? i : 1 - i;
                        samples[which][r] = measure(providers[which], keys[which], row.factory, threads, millis);
                    }
                }
                double a = median(samples[0]);
                double b = median(samples[1]);
                double[] ratios = new double[repeats];
                for (int r = 0; r < repeats; r++) ratios[r] = samples[0][r] / samples[1][r];
                String line = String.format(Locale.ROOT, "| %s | %d | %s | %s | %s |", row.name, threads,
                        spread("%.0f", a, samples[0]), spread("%.0f", b, samples[1]), spread("%.2f", a / b, ratios));
                System.out.println(line);
                md.append(line).append('\n');
            }
        }
        String out = System.getProperty("bench.out");
        if (out != null) write(Path.of(out), md.toString());
    }

    /** The thread counts asked for (a comma-separated list), or all of them. */
    private static int[] threadCounts(String list) {
        if (list.isEmpty()) return THREADS;
        return Arrays.stream(list.split(",")).mapToInt(t -> Integer.parseInt(t.trim())).toArray();
    }

    /** A median and, beside it, the range of the repeats. */
    private static String spread(String format, double median, double[] v) {
        double min = Arrays.stream(v).min().orElse(median);
        double max = Arrays.stream(v).max().orElse(median);
        String f = format + " (" + format + " … " + format + ")";
        return String.format(Locale.ROOT, f, median, min, max);
    }

    private static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }

    private static void write(Path p, String text) throws IOException {
        Files.writeString(p, text, StandardCharsets.UTF_8);
    }
}
