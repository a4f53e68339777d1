package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.cert.Certificate;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * The JDK's PKCS #11 provider and ours on one token in one JVM, the JDK's first (so it
 * initialises the module and ours finds it initialised): each signs with a token key the other
 * made, the JDK verifies, and closing a binding of ours leaves the module initialised. Runs in
 * a JVM of its own, before anything of ours has bound the module.
 */
class CoexistenceTest {
    private static final byte[] MESSAGE = "signed by one provider with the other's key".getBytes();

    /** SunPKCS11 on the token under test: slot, login and token keys from its key generator. */
    private static Provider jdkProvider() {
        String mode = TestToken.property("com.ostrel.provider.mode");
        String init = System.getProperty("com.ostrel.provider.initString", "");
        StringBuilder config = new StringBuilder("name = coexisting\nlibrary = " + TestToken.library() + "\n");
        // SoftHSM2 lists its token first; NSS's database token is its second slot.
        config.append("slotListIndex = ").append(mode.startsWith("nss") ? 1 : 0).append('\n');
        if (!init.isEmpty()) config.append("nssArgs = \"").append(init).append("\"\n");
        // "jdk-made" in hex: the label of the key pair it generates, kept on the token.
        config.append("attributes(generate, *, *) = {\n  CKA_TOKEN = true\n  CKA_LABEL = 0h6a646b2d6d616465\n}\n");
        return Security.getProvider("SunPKCS11").configure("--" + config);
    }

    private static char[] pin() { return TestToken.property("com.ostrel.provider.pin").toCharArray(); }

    private static void verifiedByTheJdk(PublicKey tokenPublic, byte[] signature) throws Exception {
        PublicKey soft = KeyFactory.getInstance("EC", "SunEC").generatePublic(new X509EncodedKeySpec(tokenPublic.getEncoded()));
        Signature verifier = Signature.getInstance("SHA256withECDSA", "SunEC");
        verifier.initVerify(soft);
        verifier.update(MESSAGE);
        assertTrue(verifier.verify(signature), "the JDK verifies the signature");
    }

    private static byte[] sign(Provider provider, PrivateKey key) throws Exception {
        Signature signer = Signature.getInstance("SHA256withECDSA", provider);
        signer.initSign(key);
        signer.update(MESSAGE);
        return signer.sign();
    }

    @Test
    void eachProviderSignsWithTheKeysTheOtherMadeOnOneModule() throws Exception {
        Provider jdk = jdkProvider();
        KeyStore jdkStore = KeyStore.getInstance("PKCS11", jdk);
        jdkStore.load(null, pin());

        // A binding of ours, the only one, closed: the module is not ours to finalise.
        try (NativePKCS11 binding = NativePKCS11.bind(TestToken.library(),
                emptyToNull(System.getProperty("com.ostrel.provider.initString", "")))) {
            assertNotNull(binding.getInfo());
        }

        // The JDK's provider makes a token key pair; ours finds it in its KeyStore and signs with it.
        KeyPairGenerator generator = KeyPairGenerator.getInstance("EC", jdk);
        generator.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair jdkMade = generator.generateKeyPair();

        Provider ours = new OstrelPKCS11Provider().configure(TestToken.configText("coexisting"));
        KeyStore ourStore = KeyStore.getInstance("PKCS11", ours);
        ourStore.load(null, pin());
        assertTrue(ourStore.isKeyEntry("jdk-made"), () -> "ours lists the JDK's key; it has " + aliases(ourStore));
        PrivateKey found = (PrivateKey) ourStore.getKey("jdk-made", null);
        verifiedByTheJdk(jdkMade.getPublic(), sign(ours, found));

        // Ours writes a key entry (a key and certificate keytool made); the JDK's provider signs with it.
        Path folder = Files.createTempDirectory("ostrel-coexisting");
        try {
            KeyStore soft = softwareEntry(folder);
            Certificate certificate = soft.getCertificate("ours");
            ourStore.setKeyEntry("ours-made", soft.getKey("ours", "changeit".toCharArray()), null,
                    new Certificate[] {certificate});
        } finally {
            try (var walk = Files.walk(folder)) {
                walk.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
        jdkStore.load(null, pin());
        assertTrue(jdkStore.isKeyEntry("ours-made"), () -> "the JDK's provider lists our entry; it has " + aliases(jdkStore));
        PrivateKey oursMade = (PrivateKey) jdkStore.getKey("ours-made", null);
        verifiedByTheJdk(jdkStore.getCertificate("ours-made").getPublicKey(), sign(jdk, oursMade));

        verifiedByTheJdk(jdkMade.getPublic(), sign(jdk, jdkMade.getPrivate()));
        verifiedByTheJdk(jdkMade.getPublic(), sign(ours, found));

        for (String alias : List.of("jdk-made", "ours-made")) ourStore.deleteEntry(alias);
    }

    private static String emptyToNull(String s) { return s.isEmpty() ? null : s; }

    private static Set<String> aliases(KeyStore store) {
        try {
            return new HashSet<>(Collections.list(store.aliases()));
        } catch (java.security.KeyStoreException e) {
            throw new IllegalStateException(e);
        }
    }

    /** A software EC key and its self-signed certificate, made by the JDK's keytool, in PKCS12. */
    private static KeyStore softwareEntry(Path folder) throws Exception {
        Path file = folder.resolve("ours.p12");
        Path keytool = Path.of(System.getProperty("java.home"), "bin", "keytool");
        Process process = new ProcessBuilder(keytool.toString(), "-genkeypair", "-alias", "ours", "-keyalg", "EC",
                "-groupname", "secp256r1", "-sigalg", "SHA256withECDSA", "-dname", "CN=ours-made", "-validity", "2",
                "-storetype", "PKCS12", "-keystore", file.toString(), "-storepass", "changeit")
                .redirectErrorStream(true).start();
        String said = new String(process.getInputStream().readAllBytes());
        assertTrue(process.waitFor(60, TimeUnit.SECONDS), "keytool ends");
        assertEquals(0, process.exitValue(), () -> "keytool: " + said);
        KeyStore store = KeyStore.getInstance("PKCS12");
        try (InputStream in = Files.newInputStream(file)) {
            store.load(in, "changeit".toCharArray());
        }
        return store;
    }
}
