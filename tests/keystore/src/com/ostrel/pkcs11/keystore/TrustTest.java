package com.ostrel.pkcs11.keystore;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.testing.SoftTokens;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.InvalidAlgorithmParameterException;
import java.security.KeyStore;
import java.security.cert.CertificateException;
import java.security.cert.X509Certificate;
import java.security.spec.ECGenParameterSpec;
import java.util.Arrays;
import java.util.List;
import javax.net.ssl.TrustManagerFactory;
import javax.net.ssl.X509TrustManager;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/**
 * Which of the token's certificates the KeyStore makes trust anchors: one written by a process
 * that never logged in is none (unless the configuration trusts every certificate), one the
 * security officer marked CKA_TRUSTED is one.
 */
@EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2|nss")
class TrustTest {
    private static OstrelPKCS11Provider provider;
    private static OstrelPKCS11Provider trustingAll;

    @BeforeAll
    static void providers() {
        provider = Fixture.provider("trust");
        trustingAll = Fixture.trustingAll("trust-all");
    }

    /** A certificate authority and a server certificate it issued. */
    private static X509Certificate[] chain(String ca) throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", "SunEC");
        g.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair caKeys = g.generateKeyPair();
        X509Certificate caCert = TestCerts.selfSigned(ca, caKeys.getPublic(), caKeys.getPrivate(), null, true);
        X509Certificate leaf = TestCerts.issue("server.example", g.generateKeyPair().getPublic(), ca, caKeys.getPrivate(), null, false);
        return new X509Certificate[] {leaf, caCert};
    }

    /** Writes the certificate onto the token from another process. */
    private static void plant(String mode, String label, X509Certificate cert) throws Exception {
        Path der = Files.createTempFile(Fixture.WORK, label, ".der");
        Files.write(der, cert.getEncoded());
        SoftTokens.Run r = Fixture.tool(null, "java", List.of("-Xcheck:jni",
                "-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library"),
                "-Dcom.ostrel.pkcs11.adapter=" + System.getProperty("com.ostrel.pkcs11.adapter"),
                "-Dks.library=" + Fixture.LIBRARY, "-Dks.initString=" + (Fixture.INIT == null ? "" : Fixture.INIT),
                "-Dks.token=" + Fixture.TOKEN, "-Dks.pins=" + System.getProperty("ks.pins"),
                "-cp", Fixture.CLASS_PATH, CertificatePlanter.class.getName(), mode, label, der.toString()));
        assertTrue(r.exit() == 0 && r.output().contains("planted"), r::toString);
    }

    private static X509TrustManager trustManager(KeyStore ks) throws Exception {
        TrustManagerFactory tmf = TrustManagerFactory.getInstance("PKIX");
        tmf.init(ks);
        return (X509TrustManager) tmf.getTrustManagers()[0];
    }

    @Test
    void aCertificateWrittenWithoutThePinIsNoTrustAnchor() throws Exception {
        X509Certificate[] chain = chain("Planted CA");
        plant("public", "planted", chain[1]);
        KeyStore trusting = Fixture.loggedIn(trustingAll);
        String alias = trusting.getCertificateAlias(chain[1]);
        try {
            KeyStore ks = Fixture.loggedIn(provider);
            assertNull(ks.getCertificateAlias(chain[1]), "the planted certificate is no entry");
            assertFalse(ks.containsAlias("planted"));
            X509TrustManager tm = trustManager(ks);
            assertFalse(Arrays.asList(tm.getAcceptedIssuers()).contains(chain[1]), "the planted certificate is no trust anchor");
            // Refused: as not chaining to an anchor, or (the store having none at all) for want of anchors.
            Exception e = assertThrows(Exception.class, () -> tm.checkServerTrusted(chain, "ECDHE_ECDSA"));
            assertTrue(e instanceof CertificateException || e.getCause() instanceof InvalidAlgorithmParameterException, e.toString());

            // The configuration's opt-in lists it, and then it is trusted.
            assertNotNull(alias, "trustAllCertificates lists the planted certificate");
            assertTrue(trusting.isCertificateEntry(alias));
            trustManager(trusting).checkServerTrusted(chain, "ECDHE_ECDSA");
        } finally {
            if (alias != null) trusting.deleteEntry(alias);
        }
    }

    @Test
    void aCertificateTheSecurityOfficerMarkedTrustedIsATrustAnchor() throws Exception {
        Assumptions.assumeTrue(Fixture.soPin() != null, "the runner keeps no security officer PIN for this token");
        X509Certificate[] chain = chain("Marked CA");
        plant("trusted", "marked", chain[1]);
        KeyStore ks = Fixture.loggedIn(provider);
        try {
            assertEquals("marked", ks.getCertificateAlias(chain[1]));
            assertTrue(ks.isCertificateEntry("marked"));
            assertTrue(ks.entryInstanceOf("marked", KeyStore.TrustedCertificateEntry.class));
            trustManager(ks).checkServerTrusted(chain, "ECDHE_ECDSA");
        } finally {
            ks.deleteEntry("marked");
        }
        assertFalse(Fixture.loggedIn(provider).containsAlias("marked"));
    }
}
