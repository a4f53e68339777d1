package com.ostrel.pkcs11.keystore;

import static org.junit.jupiter.api.Assertions.*;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.TokenKey;
import com.ostrel.pkcs11.provider.TokenLoadParameter;
import java.io.File;
import java.io.IOException;
import java.security.Key;
import java.security.InvalidKeyException;
import java.security.KeyStore;
import java.security.Provider;
import java.security.Security;
import java.security.UnrecoverableKeyException;
import java.util.Collections;
import javax.crypto.Mac;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/** Tokens beyond the configured one: another token of the module by label, a remote token that goes and comes back. */
class TokenPresenceTest {
    private static final byte[] DATA = {1, 2, 3, 4};

    private static byte[] mac(Key key) throws Exception {
        // Delayed provider selection: the installed provider of the key's token takes it.
        Mac m = Mac.getInstance("HmacSHA256");
        m.init(key);
        return m.doFinal(DATA);
    }

    private static byte[] mac(Key key, Provider provider) throws Exception {
        Mac m = Mac.getInstance("HmacSHA256", provider);
        m.init(key);
        return m.doFinal(DATA);
    }

    @Test
    @EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2")
    void oneConfigurationReachesAnotherTokenByLabel() throws Exception {
        OstrelPKCS11Provider p = Fixture.provider("several");
        Security.addProvider(p);
        try {
            KeyStore second = KeyStore.getInstance("PKCS11", p);
            second.load(new TokenLoadParameter(Fixture.SECOND_TOKEN, new KeyStore.PasswordProtection(Fixture.secondPin())));
            byte[] value = new byte[32];
            value[0] = 42;
            second.setKeyEntry("on-second", new SecretKeySpec(value, "HmacSHA256"), null, null);
            Key k = second.getKey("on-second", null);
            assertEquals(Fixture.SECOND_TOKEN, ((TokenKey) k).getToken().info().getLabel().trim());
            Mac jdk = Mac.getInstance("HmacSHA256", "SunJCE");
            jdk.init(new SecretKeySpec(value, "HmacSHA256"));
            byte[] expected = jdk.doFinal(DATA);
            // Loading installed nothing: the key's provider is the caller's to name or to install.
            String secondName = "OstrelPKCS11-several-" + Fixture.SECOND_TOKEN;
            assertNull(Security.getProvider(secondName));
            OstrelPKCS11Provider keys = ((TokenKey) k).getProvider();
            assertEquals(secondName, keys.getName());
            assertSame(((TokenKey) k).getToken(), keys.getToken());
            assertSame(keys, ((TokenKey) second.getKey("on-second", null)).getProvider(), "one provider per token");
            assertArrayEquals(expected, mac(k, keys));
            // Delayed selection finds no installed provider for it; the configured one, named, says which takes it.
            assertThrows(InvalidKeyException.class, () -> mac(k));
            InvalidKeyException refused = assertThrows(InvalidKeyException.class, () -> mac(k, p));
            assertTrue(refused.getMessage().contains("belongs to another token")
                    && refused.getMessage().contains("TokenKey.getProvider()"), refused::getMessage);
            Security.addProvider(keys);
            assertArrayEquals(expected, mac(k));
            // The configured token does not hold it; a wrong PIN on the second token is still a wrong PIN.
            assertFalse(Fixture.loggedIn(p).containsAlias("on-second"));
            second.deleteEntry("on-second");
            IOException e = assertThrows(IOException.class, () -> KeyStore.getInstance("PKCS11", p)
                    .load(new TokenLoadParameter("no such token", null)));
            assertTrue(e.getMessage().contains("no such token"), e.getMessage());
        } finally {
            Security.removeProvider(p.getName());
            Security.removeProvider("OstrelPKCS11-several-" + Fixture.SECOND_TOKEN);
        }
    }

    private static Process startServer(File socket) throws Exception {
        socket.delete();
        Process p = new ProcessBuilder("p11-kit", "server", "-f", "-n", socket.getPath(), "--provider",
                System.getProperty("ks.softhsm"), "pkcs11:token=" + Fixture.TOKEN)
                .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        for (int i = 0; i < 100 && !socket.exists(); i++) Thread.sleep(50);
        assertTrue(socket.exists(), "the p11-kit server did not start");
        return p;
    }

    /** Stops the server and the process it forked for our connection. */
    private static void stopServer(Process p) throws Exception {
        p.descendants().forEach(ProcessHandle::destroy);
        p.destroy();
        p.waitFor();
        for (ProcessHandle h : p.descendants().toArray(ProcessHandle[]::new)) h.onExit().get();
    }

    @Test
    @EnabledIfSystemProperty(named = "ks.kind", matches = "remote")
    void aRemoteTokenThatGoesAwayFailsClearlyAndWorksAgainWhenBack() throws Exception {
        String address = System.getenv("P11_KIT_SERVER_ADDRESS");
        File socket = new File(address.substring("unix:path=".length()));
        Process server = startServer(socket);
        OstrelPKCS11Provider p = Fixture.provider("remote");
        Security.addProvider(p);
        try {
            KeyStore ks = Fixture.loggedIn(p);
            ks.setKeyEntry("remote-key", new SecretKeySpec(new byte[32], "HmacSHA256"), null, null);
            Key before = ks.getKey("remote-key", null);
            byte[] expected = mac(before);

            stopServer(server);
            Exception used = assertThrows(Exception.class, () -> mac(before));
            assertTrue(String.valueOf(used).contains("CKR_") || String.valueOf(used.getCause()).contains("CKR_"), used.toString());
            UnrecoverableKeyException gone = assertThrows(UnrecoverableKeyException.class, () -> ks.getKey("remote-key", null));
            assertTrue(gone.getMessage().contains("is gone"), gone.getMessage());
            IOException away = assertThrows(IOException.class, () -> ks.load(null, Fixture.pin()));
            assertTrue(away.getMessage().contains(Fixture.TOKEN), away.getMessage());

            server = startServer(socket);
            ks.load(null, Fixture.pin());
            assertTrue(Collections.list(ks.aliases()).contains("remote-key"));
            Key after = ks.getKey("remote-key", null);
            // The installed provider's token is gone; the key's own provider, of the same name, is installed by nobody.
            OstrelPKCS11Provider back = ((TokenKey) after).getProvider();
            assertEquals(p.getName(), back.getName());
            assertSame(p, Security.getProvider(p.getName()));
            assertArrayEquals(expected, mac(after, back), "the key works again, in the same JVM");
            ks.deleteEntry("remote-key");
        } finally {
            Security.removeProvider(p.getName());
            stopServer(server);
        }
    }
}
