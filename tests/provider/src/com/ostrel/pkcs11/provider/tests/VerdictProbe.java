package com.ostrel.pkcs11.provider.tests;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.security.Provider;
import java.security.Security;

/**
 * Run in a JVM of its own: gives one configuration file to one provider, the JDK's
 * ({@code jdk}) or ours ({@code ours}), and prints the verdict: {@code TAKEN name} or
 * {@code REFUSED} and the exception with its causes.
 */
public final class VerdictProbe {
    private VerdictProbe() {}

    /**
     * Configures the provider and prints the verdict.
     *
     * @param args {@code jdk} or {@code ours}, then the file
     */
    public static void main(String[] args) {
        Provider base = args[0].equals("jdk") ? Security.getProvider("SunPKCS11") : new OstrelPKCS11Provider();
        try {
            Provider p = base.configure(args[1]);
            System.out.println("TAKEN " + p.getName());
        } catch (RuntimeException e) {
            StringBuilder why = new StringBuilder(e.toString());
            for (Throwable c = e.getCause(); c != null; c = c.getCause()) why.append(" <- ").append(c);
            System.out.println("REFUSED " + why.toString().replace('\n', ' '));
        }
    }
}
