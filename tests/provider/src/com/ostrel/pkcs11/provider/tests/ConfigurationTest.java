package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.ProviderConfig;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.InvalidParameterException;
import java.security.Provider;
import java.security.ProviderException;
import java.util.ServiceLoader;
import java.util.concurrent.TimeUnit;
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
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        String cp = TestToken.property("com.ostrel.provider.jars") + ":" + RegistrationProbe.class.getProtectionDomain().getCodeSource().getLocation().getPath();
        Process proc = new ProcessBuilder(java, "-Djava.security.properties=" + props,
                "-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library"),
                "-cp", cp, RegistrationProbe.class.getName()).redirectErrorStream(true).start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (InputStream in = proc.getInputStream()) {
            in.transferTo(out);
        }
        assertTrue(proc.waitFor(60, TimeUnit.SECONDS));
        String text = out.toString(StandardCharsets.UTF_8);
        assertEquals(0, proc.exitValue(), text);
        assertTrue(text.contains("OstrelPKCS11-registered SHA-256 ok"), text);
    }
}
