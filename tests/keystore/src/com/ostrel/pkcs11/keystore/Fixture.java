package com.ostrel.pkcs11.keystore;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.ProviderConfig;
import com.ostrel.pkcs11.testing.SoftTokens;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

/** What the runner script set up: the library to bind, the tokens and their PINs, a work folder. */
final class Fixture {
    private Fixture() {}

    static final String KIND = System.getProperty("ks.kind", "softhsm2");
    static final String LIBRARY = System.getProperty("ks.library");
    static final String INIT = emptyToNull(System.getProperty("ks.initString"));
    static final String TOKEN = System.getProperty("ks.token");
    static final String SECOND_TOKEN = System.getProperty("ks.secondToken");
    static final Path WORK = Path.of(System.getProperty("ks.work", "/tmp"));
    static final String JAVA_BIN = System.getProperty("ks.javaBin");
    static final String CLASS_PATH = System.getProperty("ks.classPath");
    private static final Properties PINS = pins();

    static char[] pin() { return PINS.getProperty("pin").toCharArray(); }

    static char[] secondPin() { return PINS.getProperty("secondPin").toCharArray(); }

    /** The main token's security officer PIN, where the runner kept it (SoftHSM2 tokens). */
    static char[] soPin() {
        String so = PINS.getProperty("soPin");
        return so == null ? null : so.toCharArray();
    }

    static boolean nss() { return KIND.equals("nss"); }

    private static String emptyToNull(String s) { return s == null || s.isEmpty() ? null : s; }

    private static Properties pins() {
        Properties p = new Properties();
        String file = System.getProperty("ks.pins");
        if (file == null) return p;
        try (InputStream in = Files.newInputStream(Path.of(file))) {
            p.load(in);
        } catch (IOException e) {
            throw new IllegalStateException("cannot read the PINs", e);
        }
        return p;
    }

    /** The configuration text of a provider on the main token, as keytool and java.security take it. */
    static String configText(String name) {
        return configText(name, "");
    }

    /** The configuration text with more lines. */
    static String configText(String name, String extraLines) {
        return "name = " + name + "\n" + SoftTokens.configLines(LIBRARY, TOKEN, INIT) + extraLines;
    }

    static ProviderConfig config(String name) {
        ProviderConfig.Builder b = ProviderConfig.builder().name(name).library(LIBRARY).tokenLabel(TOKEN);
        if (INIT != null) b.initString(INIT);
        return b.build();
    }

    static OstrelPKCS11Provider provider(String name) {
        return new OstrelPKCS11Provider(config(name));
    }

    /** A provider whose KeyStore trusts the token's certificates that are not marked CKA_TRUSTED. */
    static OstrelPKCS11Provider trustingAll(String name) {
        ProviderConfig.Builder b = ProviderConfig.builder().name(name).library(LIBRARY).tokenLabel(TOKEN).trustAllCertificates(true);
        if (INIT != null) b.initString(INIT);
        return new OstrelPKCS11Provider(b.build());
    }

    static KeyStore loggedIn(OstrelPKCS11Provider p) throws Exception {
        KeyStore ks = KeyStore.getInstance("PKCS11", p);
        ks.load(null, pin());
        return ks;
    }

    /** A configuration file for the JDK's tools. */
    static Path configFile(String name) throws IOException {
        return configFile(name, "");
    }

    /** A configuration file with more lines. */
    static Path configFile(String name, String extraLines) throws IOException {
        Path f = Files.createTempFile(WORK, name, ".cfg");
        Files.writeString(f, configText(name, extraLines), StandardCharsets.UTF_8);
        return f;
    }

    /**
     * Runs a JDK tool of this JVM's installation, standard input given, output and errors merged.
     * The tool finds the token's PIN in its environment as KS_PIN.
     */
    static SoftTokens.Run tool(String stdin, String tool, List<String> args) throws Exception {
        return run(stdin, tool, args, "KS_PIN", new String(pin()));
    }

    /** Runs a tool with one variable of its environment set as given. */
    static SoftTokens.Run toolWithEnv(String variable, String value, String tool, List<String> args) throws Exception {
        return run(null, tool, args, variable, value);
    }

    private static SoftTokens.Run run(String stdin, String tool, List<String> args, String variable, String value) throws Exception {
        List<String> cmd = new ArrayList<>();
        cmd.add(Path.of(JAVA_BIN, tool).toString());
        cmd.addAll(args);
        ProcessBuilder pb = new ProcessBuilder(cmd).directory(WORK.toFile());
        pb.environment().put(variable, value);
        return SoftTokens.run(pb, stdin, 300);
    }

    /** The options that put this provider into jarsigner, which has no -providerPath: class path, class, configuration. */
    static List<String> jarsignerProviderOptions(Path config) {
        return List.of("-J-Xcheck:jni", "-J-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library"),
                "-J-cp", "-J" + CLASS_PATH, "-providerClass", OstrelPKCS11Provider.class.getName(),
                "-providerArg", config.toString());
    }

    /** The options that put this provider into keytool: class, path, configuration. */
    static List<String> providerOptions(Path config) {
        return List.of("-J-Xcheck:jni", "-J-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library"),
                "-providerPath", CLASS_PATH, "-providerClass", OstrelPKCS11Provider.class.getName(),
                "-providerArg", config.toString());
    }
}
