package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * A remote token: a client module bound through the adapter, which reaches a
 * SoftHSM2 token (label "remote", made by the runner) through a server on a
 * unix socket of the run's own. The token tool's whole self-test runs
 * through the bridge on it; then this JVM binds the client itself.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class RemoteTokenTest {
    static final String USER_PIN = "remote-user-1111";
    static final int STEPS = 21;

    @Test
    @Order(1)
    void theTokenToolsSelfTestPassesThroughTheBridge() throws Exception {
        java.util.List<String> command = new java.util.ArrayList<>(java.util.List.of(Modules.property("tokentool"),
                "--module", Modules.adapterPath(), "--token", "remote"));
        // Mechanisms the remote side lists but cannot carry.
        String without = System.getProperty("com.ostrel.modules.without", "");
        if (!without.isEmpty()) command.addAll(java.util.List.of("--without", without));
        ProcessBuilder tool = new ProcessBuilder(command).redirectErrorStream(true);
        tool.environment().put("PKCS11_PIN", USER_PIN);
        tool.environment().put("TOKEN_TOOL_JAVA_OPTS", "-Xcheck:jni -XX:-UsePerfData");
        Process p = tool.start();
        String output = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(90, TimeUnit.SECONDS), "the token tool did not end");
        System.out.println(output);
        assertEquals(0, p.exitValue(), "token tool exit status");
        assertTrue(!output.contains(USER_PIN), "the PIN is never shown");
        Matcher summary = Pattern.compile("Self-test: all (\\d+) steps OK(?:, (\\d+) skipped)?").matcher(output);
        assertTrue(summary.find(), output);
        int ok = Integer.parseInt(summary.group(1));
        int skipped = summary.group(2) == null ? 0 : Integer.parseInt(summary.group(2));
        assertEquals(STEPS, ok + skipped);
        // A step is skipped only for a mechanism that the remote side does not offer, and what needs it.
        for (String line : output.split("\n")) {
            if (line.matches("\\s+\\S.*\\s+SKIP\\s.*")) {
                assertTrue(line.contains("does not offer") || line.contains("no ciphertext")
                        || line.contains("left out (--without)"), line);
            }
        }
        assertTrue(ok >= 15, output);
    }

    @Test
    @Order(2)
    void theRemoteTokenAnswersAndPassesTheModulesCodesThrough() throws Exception {
        NativePKCS11Slot remote = Modules.slotLabelled("remote");
        assertNotNull(remote, "the remote token, by its label");
        assertEquals("SoftHSM v2", remote.getTokenInfo().getModel());
        NativePKCS11Session session = remote.openSession(CKF_SERIAL_SESSION, null, null);
        try {
            assertCode(CKR_PIN_INCORRECT, () -> session.login(false, "not-" + USER_PIN));
            session.login(false, USER_PIN);
            byte[] random = new byte[16];
            session.generateRandom(random, 0, random.length);
            List<?> objects = Modules.find(session, null, null);
            assertEquals(0, objects.size(), "the self-test left no object on the token");
            session.logout();
        } finally {
            session.close();
        }
    }
}
