package com.ostrel.pkcs11.bench;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;

/**
 * Puts one run together: the rounds' c-N.csv (Google Benchmark), bridge-N.csv
 * and jdk-N.csv, and anatomy.csv, of a raw folder become results.md and
 * results.csv in the results folder, and ratios.dat (the chart's data) in the
 * raw folder.
 *
 * usage: Report RAW_DIR RESULTS_DIR CONTEXT_TEXT
 */
public final class Report {
    private Report() {}

    /** The operations in report order: key, what is measured. */
    private static final String[][] OPS = {
        {"jni_empty", "JNI floor: an empty native method (the bench's own library)"},
        {"function_status", "cheapest bridge call: function status (C_GetFunctionStatus, answers 0x51)"},
        {"session_info", "session information"},
        {"random_32", "32 random bytes"},
        {"sha1_64", "SHA-1 of 64 bytes (init + digest)"},
        {"des3_cbc_4k", "DES3-CBC encryption of 4 KiB (init + encrypt)"},
        {"des3_cbc_1m", "DES3-CBC encryption of 1 MiB (init + encrypt)"},
        {"aes_cbc_1m", "AES-128-CBC encryption of 1 MiB (init + encrypt)"},
        {"aes_gcm_1m", "AES-128-GCM encryption of 1 MiB (init + encrypt, 128-bit tag)"},
        {"sha256_1m", "SHA-256 of 1 MiB (init + digest)"},
        {"sign_sha1_rsa_2048", "SHA1-RSA-PKCS signature of 64 bytes, 2048-bit key (init + sign)"},
        {"read_label", "reading a label (length query + read, public object)"},
        {"search_100", "search over 100 objects, per object found (one handle per call)"},
        {"search_100_batched", "search over 100 objects, per object found (128 handles asked per call)"},
        {"aes_gcm_64", "AES-128-GCM encryption of 64 bytes, 12-byte IV (init + encrypt)"},
        {"sign_ecdsa_p256", "ECDSA signature of a 32-byte digest, P-256 key (init + sign)"},
        {"hmac_sha256_64", "HMAC-SHA256 of 64 bytes (init + sign)"},
    };

    /** Short names for the chart. */
    private static final Map<String, String> CHART_LABELS = new LinkedHashMap<>();

    static {
        CHART_LABELS.put("function_status", "function\\nstatus");
        CHART_LABELS.put("session_info", "session\\ninfo");
        CHART_LABELS.put("random_32", "random\\n32 B");
        CHART_LABELS.put("sha1_64", "SHA-1\\n64 B");
        CHART_LABELS.put("des3_cbc_4k", "DES3-CBC\\n4 KiB");
        CHART_LABELS.put("des3_cbc_1m", "DES3-CBC\\n1 MiB");
        CHART_LABELS.put("aes_cbc_1m", "AES-CBC\\n1 MiB");
        CHART_LABELS.put("aes_gcm_1m", "AES-GCM\\n1 MiB");
        CHART_LABELS.put("sha256_1m", "SHA-256\\n1 MiB");
        CHART_LABELS.put("sign_sha1_rsa_2048", "RSA-2048\\nsign");
        CHART_LABELS.put("read_label", "read\\nlabel");
        CHART_LABELS.put("search_100", "search,\\nper object");
        CHART_LABELS.put("aes_gcm_64", "AES-GCM\\n64 B");
        CHART_LABELS.put("sign_ecdsa_p256", "ECDSA\\nP-256");
        CHART_LABELS.put("hmac_sha256_64", "HMAC-SHA256\\n64 B");
    }

    /**
     * What the bridge does per operation, in its internal routines (keys of
     * anatomy.csv), from the native methods' code: the number of Java-to-native
     * calls, then routine:count. Checked against the JNI calls counted.
     */
    private static final String[][] MODEL = {
        {"function_status", "1", "chain_session:1"},
        {"session_info", "1", "chain_session:1", "construct_session_info:1"},
        {"random_32", "1", "chain_session:1", "window_out_32:1"},
        {"sha1_64", "2", "chain_session:2", "mechanism_sha1:1", "window_in_64:1", "window_out_20:1"},
        {"des3_cbc_4k", "2", "chain_session:2", "key_handle:1", "mechanism_des3_cbc_iv:1", "window_in_4k:1",
            "window_out_4k:1"},
        {"des3_cbc_1m", "2", "chain_session:2", "key_handle:1", "mechanism_des3_cbc_iv:1", "window_in_1m:1",
            "window_out_1m:1"},
        {"sign_sha1_rsa_2048", "2", "chain_session:2", "key_handle:1", "mechanism_sha1_rsa:1", "window_in_64:1",
            "window_out_256:1"},
        {"read_label", "1", "chain_object:2", "text_field_label:1"},
        // Per object: findObjectsInit (template, chain), 101 findObject (chain; 100 wrap), findObjectsFinal (chain).
        {"search_100", "1.03", "chain_session:1.03", "template_search:0.01", "wrap_object_handle:1"},
    };

    private static final String[] CATEGORIES = {
        "handle chain", "objects and strings", "array elements", "mechanism, template"};

    private static int category(String routine) {
        if (routine.startsWith("chain_") || routine.equals("key_handle")) return 0;
        if (routine.startsWith("construct_") || routine.startsWith("wrap_") || routine.startsWith("text_field")) {
            return 1;
        }
        if (routine.startsWith("window_")) return 2;
        return 3;
    }

    // ---------------------------------------------------------------------------

    private final Map<String, Double> c = new LinkedHashMap<>();
    private final Map<String, Double> cFaults = new LinkedHashMap<>();
    private final Map<String, Double> bridge = new LinkedHashMap<>();
    private final Map<String, Double> bridgeFaults = new LinkedHashMap<>();
    private final Map<String, Double> jdk = new LinkedHashMap<>();
    private final Map<String, Double> jdkFaults = new LinkedHashMap<>();
    private final Map<String, Double> anatomyTime = new LinkedHashMap<>();
    private final Map<String, double[]> anatomyRange = new LinkedHashMap<>();
    private final Map<String, Double> anatomyFaults = new LinkedHashMap<>();
    private final Map<String, Map<String, Double>> routineCalls = new LinkedHashMap<>();
    private final Map<String, Map<String, Double>> opCalls = new LinkedHashMap<>();
    // The paired run: per operation the bridge's and the JDK wrapper's medians and
    // the ratios of their pairs of repeats (median, min, max).
    private final Map<String, Double> pairedBridge = new LinkedHashMap<>();
    private final Map<String, Double> pairedJdk = new LinkedHashMap<>();
    private final Map<String, double[]> pairedRatio = new LinkedHashMap<>();
    private int pairs;

    public static void main(String[] args) throws IOException {
        if (args.length < 2) {
            System.err.println("usage: Report RAW_DIR RESULTS_DIR [CONTEXT]");
            System.exit(2);
        }
        Report report = new Report();
        Path raw = Paths.get(args[0]);
        // One file per round (c-1.csv, c-2.csv, ...); each figure is the median of the rounds' medians.
        List<Map<String, Double>> cRounds = new ArrayList<>();
        List<Map<String, Double>> cFaultRounds = new ArrayList<>();
        List<Map<String, Double>> bridgeRounds = new ArrayList<>();
        List<Map<String, Double>> bridgeFaultRounds = new ArrayList<>();
        List<Map<String, Double>> jdkRounds = new ArrayList<>();
        List<Map<String, Double>> jdkFaultRounds = new ArrayList<>();
        for (int round = 1; Files.exists(raw.resolve("c-" + round + ".csv")); round++) {
            cRounds.add(new LinkedHashMap<>());
            cFaultRounds.add(new LinkedHashMap<>());
            readGoogleBenchmark(raw.resolve("c-" + round + ".csv"), cRounds.get(round - 1), cFaultRounds.get(round - 1));
            bridgeRounds.add(new LinkedHashMap<>());
            bridgeFaultRounds.add(new LinkedHashMap<>());
            readHarness(raw.resolve("bridge-" + round + ".csv"), bridgeRounds.get(round - 1),
                bridgeFaultRounds.get(round - 1));
            jdkRounds.add(new LinkedHashMap<>());
            jdkFaultRounds.add(new LinkedHashMap<>());
            readHarness(raw.resolve("jdk-" + round + ".csv"), jdkRounds.get(round - 1), jdkFaultRounds.get(round - 1));
        }
        report.rounds = cRounds.size();
        report.cSpread = spreads(cRounds);
        report.bridgeSpread = spreads(bridgeRounds);
        report.jdkSpread = spreads(jdkRounds);
        median(cRounds, report.c);
        median(cFaultRounds, report.cFaults);
        median(bridgeRounds, report.bridge);
        median(bridgeFaultRounds, report.bridgeFaults);
        median(jdkRounds, report.jdk);
        median(jdkFaultRounds, report.jdkFaults);
        if (Files.exists(raw.resolve("paired.csv"))) report.readPaired(raw.resolve("paired.csv"));
        report.readAnatomy(raw.resolve("anatomy.csv"));
        Path out = Paths.get(args[1]);
        Files.createDirectories(out);
        report.writeCsv(out.resolve("results.csv"));
        report.writeChartData(raw.resolve("ratios.dat"));
        report.writeMarkdown(out.resolve("results.md"), args.length > 2 ? args[2] : "");
    }

    // --- input ------------------------------------------------------------------

    private static List<String> fields(String line) {
        List<String> out = new ArrayList<>();
        StringBuilder f = new StringBuilder();
        boolean quoted = false;
        for (int i = 0; i < line.length(); i++) {
            char ch = line.charAt(i);
            if (ch == '"') {
                quoted = !quoted;
            } else if (ch == ',' && !quoted) {
                out.add(f.toString());
                f.setLength(0);
            } else {
                f.append(ch);
            }
        }
        out.add(f.toString());
        return out;
    }

    private static double parse(String s) {
        return s == null || s.isEmpty() ? Double.NaN : Double.parseDouble(s);
    }

    private int rounds;
    private List<Double> cSpread = new ArrayList<>();
    private List<Double> bridgeSpread = new ArrayList<>();
    private List<Double> jdkSpread = new ArrayList<>();

    /** Per operation, (max − min) / median of its round medians. */
    private static List<Double> spreads(List<Map<String, Double>> rounds) {
        Map<String, List<Double>> values = new LinkedHashMap<>();
        for (Map<String, Double> round : rounds) {
            for (Map.Entry<String, Double> e : round.entrySet()) {
                if (!e.getValue().isNaN()) values.computeIfAbsent(e.getKey(), k -> new ArrayList<>()).add(e.getValue());
            }
        }
        List<Double> out = new ArrayList<>();
        for (List<Double> v : values.values()) {
            if (v.size() < 2) continue;
            v.sort(null);
            double median = v.size() % 2 == 1 ? v.get(v.size() / 2) : (v.get(v.size() / 2 - 1) + v.get(v.size() / 2)) / 2;
            out.add((v.get(v.size() - 1) - v.get(0)) / median);
        }
        return out;
    }

    private static String spread(List<Double> spreads) {
        double most = 0;
        for (double s : spreads) most = Math.max(most, s);
        return String.format(Locale.ROOT, "%.0f %%", 100 * most);
    }

    /** The median spread of all three, as a one-element list. */
    private List<Double> typical() {
        List<Double> all = new ArrayList<>(cSpread);
        all.addAll(bridgeSpread);
        all.addAll(jdkSpread);
        all.sort(null);
        List<Double> out = new ArrayList<>();
        if (!all.isEmpty()) out.add(all.get(all.size() / 2));
        return out;
    }

    /** The median over the rounds of each key's value. */
    private static void median(List<Map<String, Double>> rounds, Map<String, Double> out) {
        Map<String, List<Double>> values = new LinkedHashMap<>();
        for (Map<String, Double> round : rounds) {
            for (Map.Entry<String, Double> e : round.entrySet()) {
                if (!e.getValue().isNaN()) values.computeIfAbsent(e.getKey(), k -> new ArrayList<>()).add(e.getValue());
            }
        }
        for (Map.Entry<String, List<Double>> e : values.entrySet()) {
            List<Double> v = e.getValue();
            v.sort(null);
            int n = v.size();
            out.put(e.getKey(), n % 2 == 1 ? v.get(n / 2) : (v.get(n / 2 - 1) + v.get(n / 2)) / 2);
        }
    }

    private static void readGoogleBenchmark(Path file, Map<String, Double> c, Map<String, Double> cFaults)
            throws IOException {
        List<String> header = null;
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            if (line.startsWith("name,")) {
                header = fields(line);
                continue;
            }
            if (header == null || line.isEmpty()) continue;
            List<String> f = fields(line);
            String name = f.get(0);
            if (!name.endsWith("_median")) continue;
            String op = name.substring(0, name.length() - "_median".length());
            double time = parse(f.get(header.indexOf("real_time")));
            String unit = f.get(header.indexOf("time_unit"));
            double scale = unit.equals("ns") ? 1 : unit.equals("us") ? 1e3 : unit.equals("ms") ? 1e6 : 1e9;
            int units = op.startsWith("search_100") ? Harness.SEARCH_OBJECTS : 1;
            int error = header.indexOf("error_occurred");
            if (error >= 0 && error < f.size() && f.get(error).equals("true")) continue;
            c.put(op, time * scale / units);
            int faults = header.indexOf("faults");
            if (faults >= 0 && faults < f.size()) cFaults.put(op, parse(f.get(faults)) / units);
        }
    }

    private static void readHarness(Path file, Map<String, Double> times, Map<String, Double> faults)
            throws IOException {
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            if (line.startsWith("impl,") || line.isEmpty()) continue;
            List<String> f = fields(line);
            times.put(f.get(1), parse(f.get(2)));
            if (f.size() > 7) faults.put(f.get(1), parse(f.get(7)));
        }
    }

    private void readPaired(Path file) throws IOException {
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            if (line.startsWith("impl,") || line.isEmpty()) continue;
            List<String> f = fields(line);
            switch (f.get(0)) {
                case "bridge":
                    pairedBridge.put(f.get(1), parse(f.get(2)));
                    break;
                case "jdk":
                    pairedJdk.put(f.get(1), parse(f.get(2)));
                    break;
                case "bridge/jdk":
                    pairedRatio.put(f.get(1), new double[] {parse(f.get(2)), parse(f.get(3)), parse(f.get(4))});
                    pairs = Integer.parseInt(f.get(6));
                    break;
                default:
                    break;
            }
        }
    }

    private void readAnatomy(Path file) throws IOException {
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            List<String> f = fields(line);
            switch (f.get(0)) {
                case "time":
                    anatomyTime.put(f.get(1), parse(f.get(2)));
                    anatomyRange.put(f.get(1), new double[] {parse(f.get(3)), parse(f.get(4))});
                    break;
                case "faults":
                    anatomyFaults.put(f.get(1), parse(f.get(2)));
                    break;
                case "routine_calls":
                    routineCalls.computeIfAbsent(f.get(1), k -> new TreeMap<>()).put(f.get(2), parse(f.get(3)));
                    break;
                case "op_calls":
                    opCalls.computeIfAbsent(f.get(1), k -> new TreeMap<>()).put(f.get(2), parse(f.get(3)));
                    break;
                default:
                    break;
            }
        }
    }

    // --- output -----------------------------------------------------------------

    private static double ratio(Double a, Double b) {
        return a == null || b == null || b <= 0 ? Double.NaN : a / b;
    }

    private static String ns(Double v) {
        if (v == null || v.isNaN()) return "—";
        if (Math.abs(v) >= 100) return String.format(Locale.ROOT, "%,.0f", v).replace(',', ' ').replace('-', '−');
        return String.format(Locale.ROOT, "%.1f", v).replace('-', '−');
    }

    private static String times(double r) {
        return Double.isNaN(r) ? "—" : String.format(Locale.ROOT, "%.2f×", r);
    }

    private void writeCsv(Path file) throws IOException {
        try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(file, StandardCharsets.UTF_8))) {
            w.println("op,c_ns,bridge_ns,jdk_ns,bridge_over_c,jdk_over_c,c_faults,bridge_faults,jdk_faults");
            for (String[] op : OPS) {
                String k = op[0];
                w.printf(Locale.ROOT, "%s,%s,%s,%s,%s,%s,%s,%s,%s%n", k, num(c.get(k)), num(bridge.get(k)),
                    num(jdk.get(k)), num(ratio(bridge.get(k), c.get(k))), num(ratio(jdk.get(k), c.get(k))),
                    num(cFaults.get(k)), num(bridgeFaults.get(k)), num(jdkFaults.get(k)));
            }
        }
    }

    private static String num(Double v) {
        return v == null || v.isNaN() ? "" : String.format(Locale.ROOT, "%.3f", v);
    }

    /** label, bridge/C, JDK wrapper/C; "?" where there is no value. */
    // The chart: per operation the bridge against the JDK wrapper, paired in one
    // process (median, min and max of the pairs), and the bridge against C in one
    // process (the anatomy run: Java call against the module calls alone).
    private void writeChartData(Path file) throws IOException {
        try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(file, StandardCharsets.UTF_8))) {
            w.println("# operation  bridge/jdk  min  max  bridge/C  bridge/C  bridge/C");
            for (Map.Entry<String, String> e : CHART_LABELS.entrySet()) {
                String k = e.getKey();
                double[] pj = pairedRatio.getOrDefault(k, new double[] {Double.NaN, Double.NaN, Double.NaN});
                double module = t("module_" + k);
                double bc = ratio(module + t("java_side_" + k) + t("native_code_" + k), module);
                if (Double.isNaN(pj[0]) && Double.isNaN(bc)) continue;
                w.printf(Locale.ROOT, "\"%s\" %s %s %s %s %s %s%n", e.getValue(), chartNum(pj[0]), chartNum(pj[1]),
                    chartNum(pj[2]), chartNum(bc), chartNum(bc), chartNum(bc));
            }
        }
    }

    private static String chartNum(double v) {
        return Double.isNaN(v) ? "?" : String.format(Locale.ROOT, "%.3f", v);
    }

    /** " (min … max)" of a paired difference over the repeats. */
    private String range(String key) {
        double[] r = anatomyRange.get(key);
        return r == null ? "" : " (" + ns(r[0]) + " … " + ns(r[1]) + ")";
    }

    private double t(String key) {
        Double v = anatomyTime.get(key);
        return v == null ? Double.NaN : v;
    }

    private void writeMarkdown(Path file, String context) throws IOException {
        StringBuilder md = new StringBuilder();
        md.append("# Benchmarks: the bridge, the JDK's Cryptoki wrapper and direct C, on one SoftHSM2 token\n\n");
        md.append("Generated by `bench/run.sh` (`./run bench`). ").append(context).append("\n\n");
        md.append("Median nanoseconds per operation: the three ran one after the other in each of " + rounds
            + " rounds; each figure is the median over the rounds of the median of that round's timed repeats, "
            + "each repeat the mean of many iterations after a warm-up. C is Google Benchmark over SoftHSM2's own function list (the "
            + "floor); the bridge runs from Java through the host layer, bound through the 2.01 adapter; the JDK "
            + "wrapper is `sun.security.pkcs11.wrapper.PKCS11` on the same token. All three initialise SoftHSM2 "
            + "with CKF_OS_LOCKING_OK, log in as the user and use session objects of their own. Ratios are to C.\n\n");
        md.append("| operation | C (ns) | bridge (ns) | JDK wrapper (ns) | bridge / C | JDK wrapper / C |\n");
        md.append("|---|---:|---:|---:|---:|---:|\n");
        for (String[] op : OPS) {
            String k = op[0];
            if (!c.containsKey(k) && !bridge.containsKey(k) && !jdk.containsKey(k)) continue;
            md.append("| ").append(op[1]).append(" | ").append(ns(c.get(k))).append(" | ").append(ns(bridge.get(k)))
                .append(" | ").append(ns(jdk.get(k))).append(" | ").append(times(ratio(bridge.get(k), c.get(k))))
                .append(" | ").append(times(ratio(jdk.get(k), c.get(k)))).append(" |\n");
        }
        if (rounds > 1) {
            md.append("\nBetween the rounds the median of one operation moved by up to ").append(spread(cSpread))
                .append(" (C), ").append(spread(bridgeSpread)).append(" (bridge) and ").append(spread(jdkSpread))
                .append(" (JDK wrapper) of its value, the typical move being ").append(spread(typical()))
                .append(": ratios closer to 1 than that are within the noise of this machine.\n");
        }
        if (!pairedRatio.isEmpty()) writePaired(md);
        md.append("\nNotes: the JDK wrapper's SHA-1 is `C_DigestSingle` (init and digest in one native call; it "
            + "has no plain `C_Digest`), its `C_Sign` returns a new array, and its label comes back as a `char[]`, "
            + "made into a `String` here as the bridge returns one. It has no `C_GetFunctionStatus`. The bridge's "
            + "`findObject` asks for one handle per call, so the batched search has no bridge figure.\n\n");

        // Page faults, where any of the three takes them.
        StringBuilder faults = new StringBuilder();
        for (String[] op : OPS) {
            String k = op[0];
            double most = Math.max(nz(cFaults.get(k)), Math.max(nz(bridgeFaults.get(k)), nz(jdkFaults.get(k))));
            if (most < 1) continue;
            faults.append("| ").append(op[1]).append(" | ").append(f1(cFaults.get(k))).append(" | ")
                .append(f1(bridgeFaults.get(k))).append(" | ").append(f1(jdkFaults.get(k))).append(" |\n");
        }
        if (faults.length() > 0) {
            md.append("Minor page faults of the calling thread per operation, where one of the three takes at "
                + "least one:\n\n| operation | C | bridge | JDK wrapper |\n|---|---:|---:|---:|\n").append(faults)
                .append("\n");
        }

        if (!anatomyTime.isEmpty()) writeAnatomy(md);
        String text = md.toString();
        Files.write(file, text.getBytes(StandardCharsets.UTF_8));
    }

    private void writePaired(StringBuilder md) {
        md.append("\n## The bridge against the JDK wrapper, side by side in one process\n\n");
        md.append("Both in one JVM on one SoftHSM2 instance (the bridge through the adapter, the JDK wrapper "
            + "directly), each operation's timed repeats taken in turn, " + pairs + " pairs: each ratio "
            + "compares two repeats made one right after the other, so the machine's drift cancels. Beside it, "
            + "bridge / C paired the same way within the anatomy run below: the Java call against the module calls "
            + "alone from a native loop.\n\n");
        md.append("| operation | bridge (ns) | JDK wrapper (ns) | bridge / JDK wrapper: median (min … max) "
            + "| bridge / C in one process |\n|---|---:|---:|---:|---:|\n");
        for (String[] op : OPS) {
            String k = op[0];
            double[] r = pairedRatio.get(k);
            if (r == null) continue;
            double module = t("module_" + k);
            double overhead = t("java_side_" + k) + t("native_code_" + k);
            md.append("| ").append(op[1]).append(" | ").append(ns(pairedBridge.get(k))).append(" | ")
                .append(ns(pairedJdk.get(k))).append(" | ")
                .append(String.format(Locale.ROOT, "%.2f× (%.2f … %.2f)", r[0], r[1], r[2])).append(" | ")
                .append(times(ratio(module + overhead, module))).append(" |\n");
        }
    }

    private static double nz(Double v) {
        return v == null || v.isNaN() ? 0 : v;
    }

    private static String f1(Double v) {
        return v == null || v.isNaN() ? "—" : String.format(Locale.ROOT, "%.1f", v + 0.0);
    }

    private void writeAnatomy(StringBuilder md) {
        double transition = bridge.getOrDefault("jni_empty", Double.NaN);
        md.append("## Where the bridge's own time goes\n\n");
        md.append("Measured in a separate run of the bridge on the same token (`Anatomy`). Each operation is "
            + "timed there three ways, taken in turn within each repeat so that their differences are paired in "
            + "time: the module calls alone, from a native loop (as the C benchmark makes them); the bridge's "
            + "native methods, called from a native loop as the JVM calls them but without the transitions; and "
            + "the Java call. The bridge's internal routines and single JNI functions are each timed alone in a "
            + "native loop, and the JNI functions each operation calls are counted with a JVMTI counting "
            + "table.\n\n");
        md.append("The bridge's overhead in the same process (Java call less module calls), split into the Java side "
            + "(the transitions, at one empty native call each, and the rest of the Java call) and the bridge's "
            + "native code; beside it the overhead of the main runs (bridge less C, across processes), for "
            + "comparison. Where the module's own time is long (DES3, RSA), a few microseconds of overhead are "
            + "below the noise of the module's time.\n\n");
        md.append("| operation | module calls (ns) | overhead (ns) | transitions | rest of the Java side "
            + "(min … max) | bridge native code (min … max) | main runs: bridge − C |\n"
            + "|---|---:|---:|---:|---:|---:|---:|\n");
        for (String[] row : MODEL) {
            String op = row[0];
            double transitions = Double.parseDouble(row[1]) * transition;
            double javaSide = t("java_side_" + op);
            md.append("| ").append(op).append(" | ").append(ns(t("module_" + op))).append(" | ")
                .append(ns(javaSide + t("native_code_" + op))).append(" | ").append(ns(transitions)).append(" | ")
                .append(ns(javaSide - transitions)).append(range("java_side_" + op)).append(" | ")
                .append(ns(t("native_code_" + op))).append(range("native_code_" + op)).append(" | ")
                .append(ns(bridge.getOrDefault(op, Double.NaN) - c.getOrDefault(op, Double.NaN))).append(" |\n");
        }
        md.append("\nThe bridge's native code, split by its routines, each costed alone (ns per call) times the "
            + "calls the native methods make; \"in place\" is what the same code costs between the module calls "
            + "beyond that (caches and branch predictors shared with the module, page faults of fresh array "
            + "copies). \"JNI calls\" compares the JNI functions counted during the real operation with those "
            + "the routines account for.\n\n");
        md.append("| operation | bridge native code |");
        for (String cat : CATEGORIES) md.append(' ').append(cat).append(" |");
        md.append(" in place | page faults beyond the module's | JNI calls counted / accounted |\n|---|---:|");
        for (int i = 0; i < CATEGORIES.length; i++) md.append("---:|");
        md.append("---:|---:|---|\n");
        for (String[] row : MODEL) {
            String op = row[0];
            double nativeCode = t("native_code_" + op);
            double[] parts = new double[CATEGORIES.length];
            Map<String, Double> modelled = new TreeMap<>();
            for (int i = 2; i < row.length; i++) {
                String[] rc = row[i].split(":");
                double count = Double.parseDouble(rc[1]);
                parts[category(rc[0])] += count * t(rc[0]);
                Map<String, Double> calls = routineCalls.get(rc[0]);
                if (calls != null) {
                    for (Map.Entry<String, Double> e : calls.entrySet()) {
                        modelled.merge(e.getKey(), count * e.getValue(), Double::sum);
                    }
                }
            }
            double sum = 0;
            for (double p : parts) sum += p;
            md.append("| ").append(op).append(" | ").append(ns(nativeCode)).append(" |");
            for (double p : parts) md.append(' ').append(ns(p)).append(" |");
            md.append(' ').append(ns(nativeCode - sum)).append(" | ")
                .append(f1(anatomyFaults.getOrDefault("native_" + op, Double.NaN)
                    - anatomyFaults.getOrDefault("module_" + op, Double.NaN))).append(" | ")
                .append(compareCalls(opCalls.get(op), modelled)).append(" |\n");
        }

        md.append("\nCost of the bridge's routines (ns per call, median) and the JNI functions each calls:\n\n"
            + "| routine | ns | JNI calls inside |\n|---|---:|---|\n");
        for (Map.Entry<String, Double> e : anatomyTime.entrySet()) {
            if (!routineCalls.containsKey(e.getKey())) continue;
            md.append("| ").append(e.getKey()).append(" | ").append(ns(e.getValue())).append(" | ")
                .append(describeCalls(routineCalls.get(e.getKey()))).append(" |\n");
        }
        md.append("\nCost of single JNI functions (ns per call, median; \"+ delete\" includes the DeleteLocalRef "
            + "of the reference made):\n\n| JNI function | ns |\n|---|---:|\n");
        for (Map.Entry<String, Double> e : anatomyTime.entrySet()) {
            String k = e.getKey();
            if (routineCalls.containsKey(k) || k.startsWith("native_") || k.startsWith("module_")
                || k.startsWith("java_")) {
                continue;
            }
            md.append("| ").append(primitiveName(k)).append(" | ").append(ns(e.getValue())).append(" |\n");
        }

        // The handle chain's JNI calls, split into those that enter the VM and the fast field reads.
        md.append("\nThe handle chain's JNI calls per walk: those that enter the VM (a thread-state transition each: "
            + "GetObjectClass, IsSameObject, GetObjectField) and the primitive field reads that HotSpot answers "
            + "without one:\n\n| walk | measured (ns) | JNI calls | entering the VM | fast field reads |\n"
            + "|---|---:|---:|---:|---:|\n");
        for (String w : new String[] {"chain_slot", "chain_session", "chain_object"}) {
            Map<String, Double> calls = routineCalls.get(w);
            if (calls == null) continue;
            double total = 0;
            for (double v : calls.values()) total += v;
            double fast = calls.getOrDefault("GetIntField", 0.0) + calls.getOrDefault("GetLongField", 0.0)
                + calls.getOrDefault("GetBooleanField", 0.0);
            md.append("| ").append(w).append(" | ").append(ns(t(w))).append(" | ").append(count(total)).append(" | ")
                .append(count(total - fast)).append(" | ").append(count(fast)).append(" |\n");
        }

        md.append("\nJNI calls per operation, counted (per object for the search):\n\n| operation | JNI calls |\n"
            + "|---|---|\n");
        for (Map.Entry<String, Map<String, Double>> e : opCalls.entrySet()) {
            md.append("| ").append(e.getKey()).append(" | ").append(describeCalls(e.getValue())).append(" |\n");
        }
    }

    private static String primitiveName(String key) {
        switch (key) {
            case "get_object_class": return "GetObjectClass + delete";
            case "get_field_id": return "GetFieldID";
            case "get_int_field": return "GetIntField";
            case "get_object_field": return "GetObjectField + delete";
            case "get_long_field": return "GetLongField";
            case "find_class_array": return "FindClass(\"[B\") + delete";
            case "find_class_host": return "FindClass(host class) + delete";
            case "is_instance_of": return "IsInstanceOf";
            case "get_method_id": return "GetMethodID(\"<init>\")";
            case "new_object": return "NewObject (3 ints) + delete";
            case "new_string_utf": return "NewStringUTF (18 bytes) + delete";
            case "elements_abort_64": return "Get/ReleaseByteArrayElements, JNI_ABORT, 64 B";
            case "elements_abort_4k": return "Get/ReleaseByteArrayElements, JNI_ABORT, 4 KiB";
            case "elements_abort_1m": return "Get/ReleaseByteArrayElements, JNI_ABORT, 1 MiB";
            case "elements_copy_32": return "Get/ReleaseByteArrayElements, copy back, 32 B";
            case "elements_copy_4k": return "Get/ReleaseByteArrayElements, copy back, 4 KiB";
            case "elements_copy_1m": return "Get/ReleaseByteArrayElements, copy back, 1 MiB";
            case "exception_check": return "ExceptionCheck";
            case "get_array_length": return "GetArrayLength";
            case "local_ref": return "NewLocalRef + DeleteLocalRef";
            default: return key;
        }
    }

    private static String describeCalls(Map<String, Double> calls) {
        if (calls == null) return "—";
        StringBuilder s = new StringBuilder();
        double total = 0;
        for (Map.Entry<String, Double> e : calls.entrySet()) {
            if (s.length() > 0) s.append(", ");
            s.append(e.getKey()).append(' ').append(count(e.getValue()));
            total += e.getValue();
        }
        return count(total) + ": " + s;
    }

    private static String count(double v) {
        return Math.abs(v - Math.rint(v)) < 1e-6 ? String.format(Locale.ROOT, "%.0f", v)
            : String.format(Locale.ROOT, "%.2f", v);
    }

    private static String compareCalls(Map<String, Double> counted, Map<String, Double> modelled) {
        if (counted == null) return "—";
        double a = 0;
        double b = 0;
        List<String> differ = new ArrayList<>();
        Map<String, Double> all = new TreeMap<>(counted);
        for (String k : modelled.keySet()) all.putIfAbsent(k, 0.0);
        for (String k : all.keySet()) {
            double x = counted.getOrDefault(k, 0.0);
            double y = modelled.getOrDefault(k, 0.0);
            a += x;
            b += y;
            if (Math.abs(x - y) > 0.005) differ.add(k + " " + count(x) + "/" + count(y));
        }
        return count(a) + " / " + count(b) + (differ.isEmpty() ? "" : " (" + String.join(", ", differ) + ")");
    }
}
