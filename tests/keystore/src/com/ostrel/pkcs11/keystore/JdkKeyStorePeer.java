package com.ostrel.pkcs11.keystore;

import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.Provider;
import java.security.Security;
import java.util.Collections;
import java.util.TreeSet;
import javax.crypto.spec.SecretKeySpec;

/**
 * The JDK's own PKCS #11 KeyStore on a token, in a JVM of its own: prints what it lists and
 * whether it can write. Arguments: the module, the slot ID, a folder for its configuration.
 */
public final class JdkKeyStorePeer {
    private JdkKeyStorePeer() {}

    /**
     * Opens the token with SunPKCS11 and reports.
     *
     * @param args module path, slot ID, work folder
     * @throws Exception when the provider cannot be configured
     */
    public static void main(String[] args) throws Exception {
        Path cfg = Files.createTempFile(Path.of(args[2]), "sunpkcs11", ".cfg");
        Files.writeString(cfg, "name = Peer\nlibrary = " + args[0] + "\nslot = " + args[1] + "\n");
        Provider p = Security.getProvider("SunPKCS11").configure(cfg.toString());
        Security.addProvider(p);
        KeyStore ks = KeyStore.getInstance("PKCS11", p);
        try {
            ks.load(null, Fixture.pin());
            TreeSet<String> aliases = new TreeSet<>(Collections.list(ks.aliases()));
            System.out.println("aliases: " + aliases);
            for (String a : aliases) {
                try {
                    ks.getKey(a, null);
                    System.out.println("key " + a + ": ok");
                } catch (Exception e) {
                    System.out.println("key " + a + " failed: " + e);
                }
            }
        } catch (Exception e) {
            System.out.print("load failed:");
            for (Throwable t = e; t != null; t = t.getCause()) System.out.print(" " + t);
            System.out.println();
            return;
        }
        try {
            ks.setKeyEntry("peer-write", new SecretKeySpec(new byte[16], "AES"), null, null);
            System.out.println("write: ok");
            ks.deleteEntry("peer-write");
        } catch (Exception e) {
            System.out.println("write failed: " + e);
        }
    }
}
