package com.ostrel.pkcs11.modules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * The token tool's self-test on the TPM token that Tpm2ModuleTest made (the
 * runner starts this class in a JVM of its own once that one has ended, so
 * that one process at a time uses the software TPM). The token makes no session
 * objects: the default self-test skips the steps that need them, each in one
 * line that says why; with --token-objects they run, and the objects go again.
 */
class Tpm2TokenToolTest {
    static String selfTest(int status, String... extra) throws Exception {
        String[] command = new String[5 + extra.length];
        String[] fixed = {Modules.property("tokentool"), "--module", Modules.adapterPath(), "--token", Tpm2ModuleTest.LABEL};
        System.arraycopy(fixed, 0, command, 0, fixed.length);
        System.arraycopy(extra, 0, command, fixed.length, extra.length);
        ProcessBuilder tool = new ProcessBuilder(command);
        tool.environment().put("PKCS11_PIN", Tpm2ModuleTest.USER_PIN);
        tool.environment().put("TOKEN_TOOL_JAVA_OPTS", "-Xcheck:jni -XX:-UsePerfData");
        // The module's own complaints go to standard error; the tool's lines to standard output.
        tool.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process p = tool.start();
        String output = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(90, TimeUnit.SECONDS), "the token tool did not end");
        System.out.println(output);
        assertEquals(status, p.exitValue(), "token tool exit status");
        assertFalse(output.contains(Tpm2ModuleTest.USER_PIN), "the PIN is never shown");
        return output;
    }

    static String line(String output, String step) {
        for (String line : output.split("\n")) {
            if (line.startsWith("  " + step + "  ")) return line;
        }
        throw new AssertionError("no line for the step \"" + step + "\"");
    }

    @Test
    void withSessionObjectsTheStepsThatNeedThemAreSkippedAndSaySo() throws Exception {
        String output = selfTest(0);
        assertTrue(line(output, "generate RSA key pair (2048 bits)").matches(
                ".*SKIP .*the token makes no session objects \\(CKR_ATTRIBUTE_VALUE_INVALID \\(0x13\\)\\); --token-objects.*"),
                output);
        for (String step : new String[] {"read public key attributes", "sign (CKM_SHA1_RSA_PKCS)",
                "verify (CKM_SHA1_RSA_PKCS)", "verify a tampered signature", "ECDSA P-256 sign and verify"}) {
            assertTrue(line(output, step).contains("SKIP") && line(output, step).contains("the token makes no session objects"),
                    line(output, step));
        }
        assertFalse(output.contains(" FAIL "), output);
        assertTrue(output.contains("Self-test: all 8 steps OK, 13 skipped"), output);
    }

    @Test
    void withTokenObjectsTheKeyPairIsMadeUsedAndDestroyed() throws Exception {
        // With an RSA key pair loaded, the software TPM has no room for an EC key pair's
        // object contexts ("out of memory for object contexts"): that one step fails.
        String output = selfTest(1, "--token-objects");
        assertTrue(output.contains("(token objects, destroyed at the end)"), output);
        for (String step : new String[] {"generate RSA key pair (2048 bits)", "read public key attributes",
                "sign (CKM_SHA1_RSA_PKCS)", "verify (CKM_SHA1_RSA_PKCS)", "verify a tampered signature",
                "find the test objects", "destroy the test objects"}) {
            assertTrue(line(output, step).contains(" OK "), line(output, step));
        }
        assertTrue(line(output, "destroy the test objects").endsWith("2 destroyed, none left"), output);
        assertTrue(line(output, "ECDSA P-256 sign and verify").matches(".*FAIL .*CKR_GENERAL_ERROR \\(0x5\\)"), output);
        // What is left skipped is what the TPM token does not offer or do.
        assertTrue(line(output, "generate DES3 key").endsWith("the token does not offer CKM_DES3_KEY_GEN"), output);
        assertTrue(line(output, "AES-CBC round trip (CKM_AES_CBC_PAD)").endsWith(
                "the token generates no secret keys (CKR_FUNCTION_NOT_SUPPORTED (0x54))"), output);
        assertTrue(output.contains("Self-test: 1 failed, 5 skipped, 15 OK"), output);
    }
}
