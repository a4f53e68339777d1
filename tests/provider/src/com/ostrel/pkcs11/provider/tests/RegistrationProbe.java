package com.ostrel.pkcs11.provider.tests;

import java.security.MessageDigest;
import java.security.Provider;
import java.security.Security;
import java.util.Arrays;

/** Run in a JVM of its own: finds the provider that java.security registered, and uses it. */
public final class RegistrationProbe {
    private RegistrationProbe() {}

    /**
     * Prints the provider's name and whether its SHA-256 matches the JDK's.
     *
     * @param args none
     * @throws Exception on any failure
     */
    public static void main(String[] args) throws Exception {
        Provider p = Security.getProvider("OstrelPKCS11-registered");
        if (p == null) throw new IllegalStateException("not registered: " + Arrays.toString(Security.getProviders()));
        byte[] ours = MessageDigest.getInstance("SHA-256", p).digest(new byte[3]);
        byte[] jdk = MessageDigest.getInstance("SHA-256", "SUN").digest(new byte[3]);
        System.out.println(p.getName() + " SHA-256 " + (Arrays.equals(ours, jdk) ? "ok" : "differs"));
    }
}
