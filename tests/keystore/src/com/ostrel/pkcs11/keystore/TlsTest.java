package com.ostrel.pkcs11.keystore;

import static org.junit.jupiter.api.Assertions.*;

import com.ostrel.pkcs11.testing.SoftTokens;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.nio.file.Path;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.Security;
import java.security.UnrecoverableKeyException;
import java.security.cert.Certificate;
import java.security.cert.X509Certificate;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.X509KeyManager;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/**
 * TLS over loopback with the server's and the client's private keys on the token: TLS 1.3 and
 * 1.2, RSA with PKCS #1 and PSS signatures, EC. Each connection runs in a JVM of its own, with
 * the signature schemes limited to the one under test on both sides.
 */
@EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2|nss")
class TlsTest {
    private static Path config;
    private static final String[] ALIASES = {"tls-rsa", "tls-ec", "tls-client-rsa", "tls-client-ec"};

    @BeforeAll
    static void keysOnTheToken() throws Exception {
        config = Fixture.configFile("tls");
        OstrelPKCS11Provider p = Fixture.provider("tls-setup");
        KeyStore ks = Fixture.loggedIn(p);
        for (String alias : ALIASES) {
            boolean ec = alias.endsWith("ec");
            KeyPairGenerator g = KeyPairGenerator.getInstance(ec ? "EC" : "RSA", p);
            if (ec) g.initialize(new ECGenParameterSpec("secp256r1"));
            else g.initialize(2048);
            KeyPair kp = g.generateKeyPair();
            // Generated on the token, self-signed there, then stored as a token entry.
            X509Certificate cert = TestCerts.selfSigned(alias, kp.getPublic(), kp.getPrivate(), p, false);
            ks.setKeyEntry(alias, kp.getPrivate(), null, new Certificate[] {cert});
        }
    }

    @AfterAll
    static void removeKeys() throws Exception {
        KeyStore ks = Fixture.loggedIn(Fixture.provider("tls-cleanup"));
        for (String alias : ALIASES) ks.deleteEntry(alias);
    }

    @ParameterizedTest(name = "{0} server {1}, client {2}, {3}")
    @CsvSource(delimiter = ';', value = {
        "TLSv1.3; tls-rsa; tls-client-ec;  rsa_pss_rsae_sha256,ecdsa_secp256r1_sha256",
        "TLSv1.3; tls-ec;  tls-client-rsa; ecdsa_secp256r1_sha256,rsa_pss_rsae_sha256",
        "TLSv1.2; tls-rsa; tls-client-rsa; rsa_pkcs1_sha256",
        "TLSv1.2; tls-rsa; -;              rsa_pss_rsae_sha256",
        "TLSv1.2; tls-ec;  tls-client-ec;  ecdsa_secp256r1_sha256",
        "TLSv1.2; tls-ec;  tls-client-rsa; ecdsa_secp256r1_sha256,rsa_pkcs1_sha384",
    })
    void handshakeWithTokenKeysCarriesData(String protocol, String server, String client, String schemes) throws Exception {
        List<String> args = new ArrayList<>(List.of("-Xcheck:jni",
                "-Dcom.ostrel.pkcs11.library=" + System.getProperty("com.ostrel.pkcs11.library"),
                "-Dks.pins=" + System.getProperty("ks.pins"),
                "-Djdk.tls.client.SignatureSchemes=" + schemes, "-Djdk.tls.server.SignatureSchemes=" + schemes,
                "-cp", Fixture.CLASS_PATH, TlsPeer.class.getName(), config.toString(), protocol, server, client));
        SoftTokens.Run r = Fixture.tool(null, "java", args);
        assertEquals(0, r.exit(), r::toString);
        assertTrue(r.output().contains("connected: " + protocol), r::toString);
        if (!client.equals("-")) assertTrue(r.output().contains("CN=" + client), r::toString);
        assertFalse(r.output().contains("WARNING in native method"), r::toString);
    }

    /**
     * JSSE's key managers over a KeyStore whose provider is not installed: JSSE could not sign
     * with the token's key, so the KeyStore refuses it, saying to install the provider, where
     * JSSE asks. SunX509 fails at init; PKIX drops the refusal, so the log carries it. Once the
     * provider is installed, the same key manager gets the key.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"SunX509", "PKIX"})
    void keyManagersSayToInstallTheProvider(String algorithm) throws Exception {
        OstrelPKCS11Provider p = Fixture.provider("tls-uninstalled-" + algorithm);
        KeyStore ks = Fixture.loggedIn(p);
        List<String> warnings = new ArrayList<>();
        Logger log = Logger.getLogger("com.ostrel.pkcs11.provider");
        Handler capture = new Handler() {
            @Override public void publish(LogRecord r) { if (r.getLevel() == Level.WARNING) warnings.add(r.getMessage()); }
            @Override public void flush() {}
            @Override public void close() {}
        };
        log.addHandler(capture);
        try {
            KeyManagerFactory kmf = KeyManagerFactory.getInstance(algorithm);
            if (algorithm.equals("SunX509")) {
                UnrecoverableKeyException refused = assertThrows(UnrecoverableKeyException.class, () -> kmf.init(ks, null));
                assertTrue(refused.getMessage().contains("install the provider first (Security.addProvider(provider)"),
                        refused::getMessage);
                Security.addProvider(p);
                try {
                    kmf.init(ks, null);
                } finally {
                    Security.removeProvider(p.getName());
                }
            } else {
                kmf.init(ks, null);
                X509KeyManager km = (X509KeyManager) kmf.getKeyManagers()[0];
                String alias = km.chooseServerAlias("EC", null, null);
                assertNotNull(alias, "no EC key for a server");
                assertNull(km.getPrivateKey(alias), "the key went to JSSE, which cannot sign with it");
                Security.addProvider(p);
                try {
                    assertNotNull(km.getPrivateKey(alias));
                } finally {
                    Security.removeProvider(p.getName());
                }
            }
            assertTrue(warnings.stream().anyMatch(w -> w.contains("JSSE asked for the key \"tls-")
                    && w.contains("Security.addProvider(provider)")), warnings::toString);
        } finally {
            log.removeHandler(capture);
        }
    }
}
