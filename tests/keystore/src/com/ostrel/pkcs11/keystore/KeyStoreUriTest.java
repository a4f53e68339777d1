package com.ostrel.pkcs11.keystore;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.*;

import com.ostrel.pkcs11.PKCS11URI;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.provider.EntryURI;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.TokenByURI;
import com.ostrel.pkcs11.provider.TokenKey;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.security.Key;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.Security;
import java.security.cert.Certificate;
import java.security.cert.X509Certificate;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/** The KeyStore's entries named by PKCS #11 URI on a real token, and the token found by URI. */
@EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2|nss")
class KeyStoreUriTest {
    private static OstrelPKCS11Provider provider;
    private static KeyStore ks;

    @BeforeAll
    static void entries() throws Exception {
        provider = Fixture.provider("uris");
        Security.addProvider(provider);
        ks = Fixture.loggedIn(provider);
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", "SunEC");
        g.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair kp = g.generateKeyPair();
        X509Certificate cert = TestCerts.selfSigned("uri signer", kp.getPublic(), kp.getPrivate(), null, false);
        ks.setKeyEntry("uri-signer", kp.getPrivate(), null, new Certificate[] {cert});
        ks.setKeyEntry("uri-secret", new SecretKeySpec(new byte[16], "AES"), null, null);
        // Two secret keys of one label, told apart by their IDs.
        NativePKCS11Session s = provider.getToken().slot().openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        try {
            for (int i = 1; i <= 2; i++) {
                s.createObject(new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_ID,
                        CKA_ENCRYPT, CKA_VALUE},
                        new Object[] {CKO_SECRET_KEY, CKK_AES, true, true, true, "uri-twin", new byte[] {(byte) i}, true,
                                new byte[16]});
            }
        } finally {
            s.close();
        }
        ks = Fixture.loggedIn(provider);
    }

    @AfterAll
    static void uninstall() {
        Security.removeProvider(provider.getName());
    }

    private static String token() {
        return URLEncoder.encode(Fixture.TOKEN, StandardCharsets.UTF_8).replace("+", "%20");
    }

    /** A URI and the alias it names, or null for none, or the start of the refusal's message. */
    record Case(String uri, String alias, String refusal) {}

    @Test
    void aUriNamesTheEntryItsTokenLabelIdAndTypeMatch() throws Exception {
        Case[] cases = {
            new Case("pkcs11:object=uri-signer;type=private", "uri-signer", null),
            new Case("pkcs11:object=uri-signer;type=cert", "uri-signer", null),
            // NSS keeps no public key object beside a private key with its certificate.
            new Case("pkcs11:object=uri-signer;type=public", Fixture.nss() ? null : "uri-signer", null),
            new Case("pkcs11:object=uri-signer;type=secret-key", null, null),
            new Case("pkcs11:object=uri-secret", "uri-secret", null),
            new Case("pkcs11:token=" + token() + ";object=uri-secret;type=secret-key", "uri-secret", null),
            new Case("pkcs11:token=another;object=uri-secret", null, null),
            new Case("pkcs11:object=uri-secret;x-kind=aes", null, null),
            new Case("pkcs11:object=uri-twin;id=%02", "uri-twin#02", null),
            new Case("pkcs11:object=uri-twin", null, "pkcs11:object=uri-twin names 2 entries"),
            new Case("pkcs11:object=uri secret", null, "not a PKCS #11 URI: at position 17"),
        };
        List<String> failures = new ArrayList<>();
        for (Case c : cases) {
            try {
                Key byUri = ks.getKey(c.uri(), null);
                boolean contains = ks.containsAlias(c.uri());
                if (c.refusal() != null) {
                    failures.add(c.uri() + ": not refused");
                } else if (c.alias() == null) {
                    if (byUri != null || contains) failures.add(c.uri() + ": names an entry");
                } else if (!contains || byUri == null
                        || handle(byUri) != handle(ks.getKey(c.alias(), null))) {
                    failures.add(c.uri() + ": does not name " + c.alias() + " (aliases " + Collections.list(ks.aliases()) + ")");
                }
            } catch (IllegalArgumentException e) {
                if (c.refusal() == null || !e.getMessage().startsWith(c.refusal())) failures.add(c.uri() + ": " + e.getMessage());
            }
        }
        assertEquals(List.of(), failures);
        assertEquals(ks.getCertificate("uri-signer"), ks.getCertificate("pkcs11:object=uri-signer;type=cert"));
    }

    private static int handle(Key key) {
        return ((TokenKey) key).getObject().getObjectID();
    }

    @Test
    void everyEntryCarriesAUriThatNamesItAgain() throws Exception {
        for (String alias : Collections.list(ks.aliases())) {
            if (!alias.startsWith("uri-")) continue;
            PKCS11URI uri = EntryURI.of(ks.getEntry(alias, null));
            assertNotNull(uri, alias);
            assertTrue(uri.matchesToken(provider.getToken().info()), uri.toString());
            assertEquals(uri, EntryURI.of(ks.getEntry(uri.format(), null)), alias + " by " + uri);
        }
    }

    @Test
    void entriesAreNotWrittenUnderAUri() {
        assertThrows(KeyStoreException.class,
                () -> ks.setKeyEntry("pkcs11:object=x", new SecretKeySpec(new byte[16], "AES"), null, null));
    }

    @Test
    @EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2")
    void aProviderFoundThroughP11KitsRegistryOpensTheSameTokenAndItsEntriesByUri() throws Exception {
        // The machine's registry names SoftHSM2's module by a path of its own (this process
        // reads no user registration as root; as another user it would read the user's too).
        TokenByURI found = TokenByURI.resolve(PKCS11URI.parse("pkcs11:token=" + token() + "?module-name=softhsm2"),
                null, null);
        assertEquals("softhsm2", found.registeredName());
        OstrelPKCS11Provider byUri = new OstrelPKCS11Provider(com.ostrel.pkcs11.provider.ProviderConfig.builder()
                .name("by-uri").library(found.library()).tokenLabel(found.uri().get("token")).build());
        // One module, whichever path names it: the binding the fixture made serves.
        assertEquals(provider.getToken().slot().getSlotID(), found.chooseSlot(byUri.getToken().slot().getPKCS11()).getSlotID());
        KeyStore store = Fixture.loggedIn(byUri);
        assertEquals(handle(ks.getKey("uri-secret", null)), handle(store.getKey("pkcs11:object=uri-secret", null)));
    }

    @Test
    void aModuleNamedByALinkIsTheModuleItLeadsTo() throws Exception {
        java.nio.file.Path link = Fixture.WORK.resolve("module-link.so");
        java.nio.file.Files.deleteIfExists(link);
        java.nio.file.Files.createSymbolicLink(link, java.nio.file.Path.of(Fixture.LIBRARY));
        com.ostrel.pkcs11.provider.ProviderConfig.Builder b = com.ostrel.pkcs11.provider.ProviderConfig.builder()
                .name("by-link").library(link.toString()).tokenLabel(Fixture.TOKEN);
        if (Fixture.INIT != null) b.initString(Fixture.INIT);
        OstrelPKCS11Provider byLink = new OstrelPKCS11Provider(b.build());
        assertEquals(provider.getToken().slot().getSlotID(), byLink.getToken().slot().getSlotID());
    }

    @Test
    void theModuleAndSlotAreFoundByUri() throws Exception {
        PKCS11URI uri = PKCS11URI.parse("pkcs11:token=" + token() + "?module-path=" + Fixture.LIBRARY);
        TokenByURI found = TokenByURI.resolve(uri, null, Fixture.INIT);
        assertEquals(Fixture.LIBRARY, found.library());
        assertEquals(Fixture.INIT, found.initString());
        NativePKCS11Slot slot = found.chooseSlot(provider.getToken().slot().getPKCS11());
        assertEquals(provider.getToken().slot().getSlotID(), slot.getSlotID());
        assertThrows(com.ostrel.pkcs11.PKCS11Exception.class,
                () -> TokenByURI.resolve(uri, "/elsewhere/libother.so", null));
        assertThrows(com.ostrel.pkcs11.PKCS11Exception.class, () -> TokenByURI.resolve(PKCS11URI.parse(
                "pkcs11:token=another"), Fixture.LIBRARY, Fixture.INIT).chooseSlot(provider.getToken().slot().getPKCS11()));
    }
    @Test
    @EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2")
    void aConfigurationNamesItsTokenByUriAloneAndLogsInWithItsPinSource() throws Exception {
        java.nio.file.Path pinFile = Fixture.WORK.resolve("uri-pin");
        java.nio.file.Files.deleteIfExists(pinFile);
        java.nio.file.Files.createFile(pinFile, java.nio.file.attribute.PosixFilePermissions.asFileAttribute(
                java.nio.file.attribute.PosixFilePermissions.fromString("rw-------")));
        java.nio.file.Files.writeString(pinFile, new String(Fixture.pin()));
        // No library line: the module comes from the URI's module-path.
        String text = "--name = by-uri-config\nuri = pkcs11:token=" + token() + "?module-path=" + Fixture.LIBRARY
                + "&pin-source=file:" + pinFile + "\n";
        OstrelPKCS11Provider byUri = (OstrelPKCS11Provider) new OstrelPKCS11Provider().configure(text);
        assertEquals(provider.getToken().slot().getSlotID(), byUri.getToken().slot().getSlotID());
        KeyStore store = KeyStore.getInstance("PKCS11", byUri);
        store.load(null, null);  // the URI's pin-source logs in
        assertTrue(byUri.getToken().isLoggedIn());
        assertEquals(handle(ks.getKey("uri-secret", null)), handle(store.getKey("pkcs11:object=uri-secret", null)));
        // A uri beside another way of choosing the slot, and a URI that is not one, are refused by line.
        String twice = "--name = x\nuri = pkcs11:token=a?module-path=" + Fixture.LIBRARY + "\ntokenLabel = a\n";
        Exception e = assertThrows(java.security.InvalidParameterException.class,
                () -> new OstrelPKCS11Provider().configure(twice));
        assertTrue(e.getMessage().contains("line 3") && e.getMessage().contains("both choose the slot"), e.getMessage());
        e = assertThrows(java.security.InvalidParameterException.class,
                () -> new OstrelPKCS11Provider().configure("--name = x\nuri = pkcs11:token=%zz\n"));
        assertTrue(e.getMessage().contains("line 2") && e.getMessage().contains("not a PKCS #11 URI"), e.getMessage());
    }
}
