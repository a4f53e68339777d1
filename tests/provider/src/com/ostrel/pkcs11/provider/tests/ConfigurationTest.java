package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.testing.SoftTokens;
import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.ProviderConfig;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.InvalidParameterException;
import java.security.Provider;
import java.security.ProviderException;
import java.util.List;
import java.util.ServiceLoader;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Configuration as the JDK's PKCS #11 provider takes it, in code, and through java.security. */
class ConfigurationTest {
    @TempDir
    Path dir;

    @Test
    void aJdkStyleFileCarriesOver() throws Exception {
        Path cfg = dir.resolve("token.cfg");
        Files.writeString(cfg, "# as for the JDK's provider\n"
                + "name = fromfile\n"
                + "description = \"a token from a file\"\n"
                + "library = " + TestToken.library() + "\n"
                + "tokenLabel = \"" + TestToken.label() + "\"\n"
                + "attributes(generate, *, CKK_AES) = {\n  CKA_SENSITIVE = true\n}\n"
                + "handleStartupErrors = ignoreAll\n"
                + "disabledMechanisms = {\n  CKM_SHA256\n  CKM_SHA256_RSA_PKCS\n}\n");
        Provider p = new OstrelPKCS11Provider().configure(cfg.toString());
        assertEquals("OstrelPKCS11-fromfile", p.getName());
        assertEquals("a token from a file", p.getInfo());
        assertTrue(p.isConfigured());
        assertNull(p.getService("MessageDigest", "SHA-256"), "a disabled mechanism offers nothing");
        assertNotNull(p.getService("MessageDigest", "SHA-384"));
        // SHA256withRSA stays: the token's CKM_RSA_PKCS does it with the hash made in Java.
        assertNotNull(p.getService("Signature", "SHA256withRSA"));
    }

    @Test
    void enabledMechanismsAreTheOnlyOnesUsed() {
        Provider p = TestToken.configured("enabled", "enabledMechanisms = { CKM_SHA256 0x1087 }\n");
        assertNotNull(p.getService("MessageDigest", "SHA-256"));
        assertNotNull(p.getService("Cipher", "AES/GCM/NoPadding"));
        assertNull(p.getService("MessageDigest", "SHA-1"));
        assertNull(p.getService("Signature", "SHA256withECDSA"));
        assertNotNull(p.getService("MessageDigest", "SHA256"), "aliases resolve");
    }

    @Test
    void mistakesAreReportedWithWhereTheyAre() {
        InvalidParameterException e = assertThrows(InvalidParameterException.class,
                () -> new OstrelPKCS11Provider().configure("--library = x\nslott = 1\n"));
        assertTrue(e.getMessage().contains("slott"), e.getMessage());
        assertThrows(InvalidParameterException.class, () -> new OstrelPKCS11Provider().configure("--name = nolibrary\n"));
        assertThrows(InvalidParameterException.class,
                () -> new OstrelPKCS11Provider().configure("--library = x\nenabledMechanisms = { CKM_NOT_A_THING }\n"));
        for (String bad : new String[] {"trustAllCertificates = maybe", "idleOperationTimeout = 0"}) {
            InvalidParameterException refused = assertThrows(InvalidParameterException.class,
                    () -> new OstrelPKCS11Provider().configure("--library = x\n" + bad + "\n"));
            assertTrue(refused.getMessage().contains(bad.substring(0, bad.indexOf(' '))), refused.getMessage());
        }
        assertThrows(InvalidParameterException.class, () -> new OstrelPKCS11Provider().configure(dir.resolve("missing.cfg").toString()));
        InvalidParameterException noToken = assertThrows(InvalidParameterException.class,
                () -> new OstrelPKCS11Provider().configure(TestToken.configText("x").replace(TestToken.label(), "no such token")));
        assertTrue(noToken.getMessage().contains("no such token"), noToken.getMessage());
        assertThrows(IllegalArgumentException.class, () -> TestToken.builder().slotListIndex(0).build());
    }

    /** A way the provider cannot start, the handleStartupErrors value, and what configure raises. */
    record StartupCase(String what, String handle, boolean libraryThere, Class<? extends RuntimeException> raised) {}

    @Test
    void startupErrorsLeaveTheProviderOutOnlyWhereAskedTo() {
        List<StartupCase> cases = List.of(
                new StartupCase("a missing library halts", "halt", false, InvalidParameterException.class),
                new StartupCase("a missing library, ignored", "ignoreMissingLibrary", false, UnsupportedOperationException.class),
                new StartupCase("a missing token is not a missing library", "ignoreMissingLibrary", true, InvalidParameterException.class),
                new StartupCase("a missing token, all ignored", "ignoreAll", true, UnsupportedOperationException.class),
                new StartupCase("a missing library, all ignored", "ignoreAll", false, UnsupportedOperationException.class));
        for (StartupCase c : cases) {
            String library = c.libraryThere() ? TestToken.library() : dir.resolve("no-such-module.so").toString();
            String text = "--library = " + library + "\ntokenLabel = \"no such token\"\nhandleStartupErrors = " + c.handle() + "\n";
            RuntimeException e = assertThrows(RuntimeException.class, () -> new OstrelPKCS11Provider().configure(text), c.what());
            assertEquals(c.raised(), e.getClass(), c.what() + ": " + e);
            assertTrue(e.getMessage().contains(c.libraryThere() ? "no such token" : "no-such-module.so"), c.what() + ": " + e.getMessage());
        }
    }

    @Test
    void showInfoPrintsTheTokenAndItsMechanisms() {
        PrintStream out = System.out;
        ByteArrayOutputStream printed = new ByteArrayOutputStream();
        try {
            System.setOut(new PrintStream(printed, true, StandardCharsets.UTF_8));
            TestToken.configured("shown", "showInfo = true\n");
            TestToken.configured("quiet", "showInfo = false\n");
        } finally {
            System.setOut(out);
        }
        String text = printed.toString(StandardCharsets.UTF_8);
        assertTrue(text.contains(TestToken.label()) && text.contains("CKM_SHA256:") && text.contains("module: "), text);
        assertEquals(1, text.split("Information for the provider", -1).length - 1, "printed once, for showInfo = true only:\n" + text);
    }

    @Test
    void programmaticConfigurationBySlotIdAndIndex() throws Exception {
        int slotId = TestToken.token().slot().getSlotID();
        OstrelPKCS11Provider byId = new OstrelPKCS11Provider(
                ProviderConfig.builder().library(TestToken.library()).slotId(slotId).name("byid").build());
        assertEquals(slotId, byId.getToken().slot().getSlotID());
        assertThrows(ProviderException.class, () -> new OstrelPKCS11Provider(
                ProviderConfig.builder().library(TestToken.library()).slotListIndex(99).build()));
    }

    @Test
    void anEmptySlotSaysItsTokenIsNotInitialised() throws Exception {
        // SoftHSM2 shows one slot with an uninitialised token after its tokens; NSS has none such.
        Assumptions.assumeTrue(TestToken.library().endsWith("libsofthsm2.so"), "only SoftHSM2 shows an empty slot");
        PKCS11Slot[] present = TestToken.token().slot().getPKCS11().getSlotList(true);
        int empty = -1;
        for (int i = 0; i < present.length; i++) {
            if ((((NativePKCS11Slot) present[i]).getTokenInfo().getFlags() & PKCS11Constants.TOKEN_CKF_TOKEN_INITIALIZED) == 0) empty = i;
        }
        assertTrue(empty >= 0, "SoftHSM2 shows no empty slot");
        int index = empty;
        ProviderException e = assertThrows(ProviderException.class, () -> new OstrelPKCS11Provider(
                ProviderConfig.builder().library(TestToken.library()).slotListIndex(index).build()));
        assertTrue(e.getMessage().contains("(slotListIndex " + index + ") is not initialised: initialise it first"),
                e.getMessage());
    }

    @Test
    void serviceLoaderFindsTheUnconfiguredProvider() {
        OstrelPKCS11Provider found = null;
        for (Provider p : ServiceLoader.load(Provider.class)) {
            if (p instanceof OstrelPKCS11Provider) found = (OstrelPKCS11Provider) p;
        }
        assertNotNull(found);
        assertEquals(OstrelPKCS11Provider.NAME, found.getName());
        assertFalse(found.isConfigured());
        assertTrue(found.getServices().isEmpty());
    }

    @Test
    void javaSecurityRegistersAConfiguredProvider() throws Exception {
        Path cfg = dir.resolve("registered.cfg");
        Files.writeString(cfg, TestToken.configText("registered").substring(2));
        Path props = dir.resolve("java.security");
        Files.writeString(props, "security.provider.13=OstrelPKCS11 " + cfg + "\n");
        SoftTokens.Run run = TestToken.runJvm(List.of("-Djava.security.properties=" + props), RegistrationProbe.class);
        String text = run.output();
        assertEquals(0, run.exit(), text);
        assertTrue(text.contains("OstrelPKCS11-registered SHA-256 ok"), text);
    }
}
