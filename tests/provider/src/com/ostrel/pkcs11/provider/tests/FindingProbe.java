package com.ostrel.pkcs11.provider.tests;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.security.MessageDigest;
import java.security.Provider;
import java.security.Security;
import java.util.Arrays;
import java.util.ServiceLoader;

/**
 * Run in a JVM of its own: finds and configures the provider one way, as its documentation
 * prints it, and uses it.
 */
public final class FindingProbe {
    private FindingProbe() {}

    /**
     * Prints the provider's name and whether its SHA-256 matches the JDK's.
     *
     * @param args the way ({@code new}, {@code listed}, {@code listed-unconfigured},
     *        {@code service-loader}, {@code unlisted}), the configuration file, and the name the
     *        configured provider has
     * @throws Exception on any failure
     */
    public static void main(String[] args) throws Exception {
        String way = args[0];
        String file = args[1];
        Provider p;
        switch (way) {
            case "new":
                p = new OstrelPKCS11Provider().configure(file);
                Security.addProvider(p);
                break;
            case "listed":
                // java.security configured it at start.
                p = Security.getProvider(args[2]);
                break;
            case "listed-unconfigured":
                p = Security.getProvider("OstrelPKCS11").configure(file);
                Security.addProvider(p);
                break;
            case "service-loader":
                p = null;
                for (Provider found : ServiceLoader.load(Provider.class)) {
                    if (found.getName().equals("OstrelPKCS11")) p = found.configure(file);
                }
                Security.addProvider(p);
                break;
            case "unlisted":
                System.out.println("Security.getProvider(\"OstrelPKCS11\") = " + Security.getProvider("OstrelPKCS11"));
                return;
            default:
                throw new IllegalArgumentException(way);
        }
        if (Security.getProvider(args[2]) != p) {
            throw new IllegalStateException("not registered as " + args[2] + ": " + Arrays.toString(Security.getProviders()));
        }
        byte[] ours = MessageDigest.getInstance("SHA-256", p).digest(new byte[3]);
        byte[] jdk = MessageDigest.getInstance("SHA-256", "SUN").digest(new byte[3]);
        System.out.println(p.getName() + " SHA-256 " + (Arrays.equals(ours, jdk) ? "ok" : "differs"));
    }
}
