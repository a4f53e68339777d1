package com.ostrel.pkcs11.provider.tests;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.ProviderConfig;
import com.ostrel.pkcs11.provider.Token;
import com.ostrel.pkcs11.testing.SoftTokens;
import java.security.Provider;
import java.security.Security;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;

/**
 * The provider the tests share, on the token the test runner made. Where the module is reached
 * is said in one place: the system property {@code com.ostrel.provider.library} (the runner sets
 * it; today the 2.01 adapter in front of the real module, later the module itself).
 */
final class TestToken {
    private static OstrelPKCS11Provider provider;

    private TestToken() {}

    static String property(String name) {
        String v = System.getProperty(name);
        if (v == null || v.isEmpty()) throw new IllegalStateException("system property " + name + " is not set");
        return v;
    }

    static String library() { return property("com.ostrel.provider.library"); }

    static String label() { return property("com.ostrel.provider.tokenLabel"); }

    /** The configuration text of the shared provider. */
    static String configText(String name) {
        return "--name = " + name + "\n"
                + SoftTokens.configLines(library(), label(), System.getProperty("com.ostrel.provider.initString"));
    }

    /** The shared provider, configured, logged in when a PIN is given, and installed last. */
    static synchronized OstrelPKCS11Provider provider() throws Exception {
        if (provider == null) {
            provider = (OstrelPKCS11Provider) new OstrelPKCS11Provider().configure(configText("tests"));
            String pin = System.getProperty("com.ostrel.provider.pin");
            if (pin != null && !pin.isEmpty()) provider.getToken().login(pin.toCharArray());
            Security.addProvider(provider);
        }
        return provider;
    }

    static Token token() throws Exception { return provider().getToken(); }

    static Provider jdk(String name) {
        Provider p = Security.getProvider(name);
        if (p == null) throw new IllegalStateException("no JDK provider " + name);
        return p;
    }

    static byte[] hex(String s) { return HexFormat.of().parseHex(s); }

    static String hex(byte[] b) { return HexFormat.of().formatHex(b); }

    /** A fresh provider over the same token, with more configuration lines. */
    static OstrelPKCS11Provider configured(String name, String extraLines) {
        return (OstrelPKCS11Provider) new OstrelPKCS11Provider().configure(configText(name) + extraLines);
    }

    /**
     * Runs a class of the tests in a JVM of its own, with the host layer, the provider and the
     * tests on its class path and the bridge's properties set, and waits for it.
     *
     * @param jvmOptions options before the class name
     * @param main the class to run
     * @param args its arguments
     * @return its exit value and its output (standard output and error together)
     */
    static SoftTokens.Run runJvm(List<String> jvmOptions, Class<?> main, String... args) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library"));
        command.add("-Dcom.ostrel.pkcs11.adapter=" + System.getProperty("com.ostrel.pkcs11.adapter"));
        command.addAll(jvmOptions);
        command.add("-cp");
        command.add(property("com.ostrel.provider.jars") + ":" + main.getProtectionDomain().getCodeSource().getLocation().getPath());
        command.add(main.getName());
        command.addAll(List.of(args));
        return SoftTokens.run(new ProcessBuilder(command), null, 120);
    }

    static ProviderConfig.Builder builder() {
        return ProviderConfig.builder().library(library()).tokenLabel(label());
    }
}
