package com.ostrel.pkcs11.demo;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.nio.charset.StandardCharsets;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.Arrays;
import java.util.Collections;
import javax.crypto.Cipher;
import javax.crypto.KeyGenerator;
import javax.crypto.SecretKey;
import javax.crypto.spec.GCMParameterSpec;

/**
 * The demo's second half: the security provider at work on the demo's token. Makes an EC key
 * pair on the token, signs with it there and verifies with the JDK alone, stores an AES key in
 * the token's KeyStore, encrypts and decrypts with it, and lists the KeyStore.
 *
 * <p>usage: ProviderDemo CONFIG_FILE, with the user PIN in PKCS11_PIN.
 */
public final class ProviderDemo {
    private ProviderDemo() {}

    /**
     * Runs the demo.
     *
     * @param args the provider's configuration file
     * @throws Exception any failure, which ends the demo with its stack trace
     */
    public static void main(String[] args) throws Exception {
        if (args.length != 1 || System.getenv("PKCS11_PIN") == null) {
            System.err.println("usage: ProviderDemo CONFIG_FILE (with the user PIN in PKCS11_PIN)");
            System.exit(2);
        }
        char[] pin = System.getenv("PKCS11_PIN").toCharArray();
        OstrelPKCS11Provider p = (OstrelPKCS11Provider) new OstrelPKCS11Provider().configure(args[0]);
        KeyStore ks = KeyStore.getInstance("PKCS11", p);
        ks.load(null, pin);                               // logs in
        Arrays.fill(pin, '\0');
        System.out.println("provider " + p.getName() + " on token \"" + p.getToken().info().getLabel().trim()
                + "\", logged in through its KeyStore");

        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair pair = g.generateKeyPair();
        System.out.println("EC P-256 key pair made on the token: " + pair.getPrivate());

        byte[] message = "signed on the token".getBytes(StandardCharsets.UTF_8);
        Signature signer = Signature.getInstance("SHA256withECDSA", p);
        signer.initSign(pair.getPrivate());
        signer.update(message);
        byte[] signature = signer.sign();
        Signature verifier = Signature.getInstance("SHA256withECDSA", jdkProvider("SunEC"));
        verifier.initVerify(pair.getPublic());
        verifier.update(message);
        boolean verified = verifier.verify(signature);
        System.out.println("SHA256withECDSA signature by the token, verified by the JDK (SunEC): " + verified);

        KeyGenerator kg = KeyGenerator.getInstance("AES", p);
        kg.init(256);
        SecretKey aes = kg.generateKey();
        ks.setEntry("demo-aes", new KeyStore.SecretKeyEntry(aes), null);   // a token object from now on
        SecretKey stored = (SecretKey) ks.getKey("demo-aes", null);
        byte[] iv = new byte[12];
        new SecureRandom().nextBytes(iv);
        Cipher c = Cipher.getInstance("AES/GCM/NoPadding", p);
        c.init(Cipher.ENCRYPT_MODE, stored, new GCMParameterSpec(128, iv));
        byte[] sealed = c.doFinal(message);
        c.init(Cipher.DECRYPT_MODE, stored, new GCMParameterSpec(128, iv));
        boolean roundTrip = Arrays.equals(message, c.doFinal(sealed));
        System.out.println("AES-256 key stored in the KeyStore as \"demo-aes\"; AES/GCM round trip on the token: "
                + (roundTrip ? "OK" : "FAILED"));

        StringBuilder listing = new StringBuilder("KeyStore PKCS11 lists:");
        for (String alias : Collections.list(ks.aliases())) {
            listing.append(' ').append(alias).append(ks.isKeyEntry(alias) ? " (key)" : " (certificate)");
        }
        System.out.println(listing + "; the EC key pair is no entry: a session object, it goes at logout");
        p.logout();
        if (!verified || !roundTrip) System.exit(1);
    }

    private static Provider jdkProvider(String name) {
        Provider jdk = java.security.Security.getProvider(name);
        if (jdk == null) throw new IllegalStateException("the JDK's provider " + name + " is not installed");
        return jdk;
    }
}
