package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Each way of finding and configuring the provider that its documentation prints, on the class
 * path of a JVM of its own (under -Xcheck:jni), with or without a java.security file given by
 * {@code -Djava.security.properties}.
 */
class FindingTheProviderTest {
    @TempDir
    Path dir;

    /** One way: its java.security lines (null for none), the probe's way, and what the probe prints. */
    private record Way(String what, String securityLines, String probe, String printed) {}

    @Test
    void eachDocumentedWayFindsAndConfiguresTheProvider() throws Exception {
        Path named = dir.resolve("token.cfg");
        Files.writeString(named, TestToken.configText("found").substring(2));
        Path unnamed = dir.resolve("unnamed.cfg");
        Files.writeString(unnamed, TestToken.configText("x").substring(2).replace("name = x\n", ""));
        List<Way> ways = List.of(
                new Way("class path: new, configure, addProvider", null, "new", "OstrelPKCS11-found SHA-256 ok"),
                new Way("class path: ServiceLoader, configure, addProvider", null, "service-loader",
                        "OstrelPKCS11-found SHA-256 ok"),
                new Way("java.security lists it with its file", "security.provider.13=OstrelPKCS11 " + named,
                        "listed", "OstrelPKCS11-found SHA-256 ok"),
                new Way("java.security lists it by class name with its file",
                        "security.provider.13=com.ostrel.pkcs11.provider.OstrelPKCS11Provider " + named, "listed",
                        "OstrelPKCS11-found SHA-256 ok"),
                new Way("java.security lists it with a file without a name", "security.provider.13=OstrelPKCS11 " + unnamed,
                        "listed", "OstrelPKCS11 SHA-256 ok"),
                new Way("java.security lists it alone; getProvider, configure, addProvider",
                        "security.provider.13=OstrelPKCS11", "listed-unconfigured", "OstrelPKCS11-found SHA-256 ok"),
                new Way("class path, not listed: getProvider finds nothing", null, "unlisted",
                        "Security.getProvider(\"OstrelPKCS11\") = null"));
        for (Way way : ways) {
            String name = way.printed().substring(0, way.printed().indexOf(' '));
            String text = run(way, way.securityLines() != null && way.securityLines().endsWith(unnamed.toString())
                    ? unnamed : named, name);
            assertTrue(text.contains(way.printed()), () -> way.what() + ": expected \"" + way.printed() + "\", got:\n" + text);
        }
    }

    private String run(Way way, Path config, String name) throws Exception {
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        String cp = TestToken.property("com.ostrel.provider.jars") + ":"
                + FindingProbe.class.getProtectionDomain().getCodeSource().getLocation().getPath();
        List<String> command = new ArrayList<>(List.of(java, "-Xcheck:jni",
                "-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library")));
        if (way.securityLines() != null) {
            Path props = Files.writeString(dir.resolve("java.security"), way.securityLines() + "\n");
            command.add("-Djava.security.properties=" + props);
        }
        command.addAll(List.of("-cp", cp, FindingProbe.class.getName(), way.probe(), config.toString(), name));
        Process proc = new ProcessBuilder(command).redirectErrorStream(true).start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (InputStream in = proc.getInputStream()) {
            in.transferTo(out);
        }
        assertTrue(proc.waitFor(60, TimeUnit.SECONDS), way.what() + ": the JVM ends");
        String text = out.toString(StandardCharsets.UTF_8);
        assertEquals(0, proc.exitValue(), () -> way.what() + ":\n" + text);
        assertTrue(!text.contains("WARNING in native method"), () -> way.what() + ":\n" + text);
        return text;
    }
}
