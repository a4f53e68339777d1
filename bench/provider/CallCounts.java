package com.ostrel.pkcs11.bench.provider;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.Arrays;
import java.util.List;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * One operation of one provider, done a given number of times after one warm-up, on the module
 * of BENCH_PROVIDER_LIBRARY (ours) or BENCH_JDK_LIBRARY (SunPKCS11): bench/calls.sh runs it under
 * a call-recording module, once with 0 and once with N operations, and divides the difference of
 * the recorded calls by N. Every operation's result is checked.
 *
 * <p>usage: CallCounts ours|jdk OPERATION COUNT; the operations are {@link #OPERATIONS}.
 */
public final class CallCounts {
    /** The operations, by name. */
    static final List<String> OPERATIONS = List.of("sign", "verify", "verify-false", "gcm-encrypt", "gcm-decrypt",
            "hmac", "digest", "keypair");

    private CallCounts() {}

    /** One operation, set up once. */
    interface Op {
        void run() throws Exception;
    }

    /**
     * Runs the operation.
     *
     * @param args the provider, the operation and the count
     * @throws Exception on any failure
     */
    public static void main(String[] args) throws Exception {
        if (args.length != 3 || !OPERATIONS.contains(args[1])) {
            throw new IllegalArgumentException("usage: CallCounts ours|jdk " + String.join("|", OPERATIONS) + " COUNT");
        }
        String label = System.getenv("BENCH_TOKEN_LABEL");
        char[] pin = System.getenv("BENCH_PIN").toCharArray();
        Provider p;
        if (args[0].equals("ours")) {
            OstrelPKCS11Provider ours = (OstrelPKCS11Provider) new OstrelPKCS11Provider().configure("--name = calls\nlibrary = "
                    + System.getenv("BENCH_PROVIDER_LIBRARY") + "\ntokenLabel = \"" + label + "\"\n");
            ours.getToken().login(pin);
            p = ours;
        } else {
            p = Security.getProvider("SunPKCS11").configure(
                    "--name = calls\nlibrary = " + System.getenv("BENCH_JDK_LIBRARY") + "\nslotListIndex = 0\n");
            java.security.KeyStore.getInstance("PKCS11", p).load(null, pin);
        }
        Arrays.fill(pin, '\0');
        Op op = make(p, args[1]);
        op.run();  // sessions opened, keys imported: what every later operation finds done
        int count = Integer.parseInt(args[2]);
        System.out.println("calls: start of " + count + " operations");
        for (int i = 0; i < count; i++) op.run();
        System.out.println("calls: end");
    }

    private static Op make(Provider p, String name) throws Exception {
        byte[] message = new byte[64];
        SecretKeySpec aes = new SecretKeySpec(new byte[16], "AES");
        switch (name) {
            case "sign":
            case "verify":
            case "verify-false": {
                KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
                g.initialize(new ECGenParameterSpec("secp256r1"));
                KeyPair kp = g.generateKeyPair();
                Signature s = Signature.getInstance("SHA256withECDSA", p);
                if (name.equals("sign")) {
                    s.initSign(kp.getPrivate());
                    return () -> {
                        s.update(message);
                        check(s.sign().length > 0, "a signature");
                    };
                }
                Signature signer = Signature.getInstance("SHA256withECDSA", p);
                signer.initSign(kp.getPrivate());
                signer.update(name.equals("verify") ? message : new byte[65]);
                byte[] signature = signer.sign();
                boolean expected = name.equals("verify");
                s.initVerify(kp.getPublic());
                return () -> {
                    s.update(message);
                    check(s.verify(signature) == expected, "the verification's answer");
                };
            }
            case "gcm-encrypt":
            case "gcm-decrypt": {
                Cipher c = Cipher.getInstance("AES/GCM/NoPadding", p);
                byte[] iv = new byte[12];
                long[] counter = {1};
                if (name.equals("gcm-encrypt")) {
                    return () -> {
                        long n = counter[0]++;
                        for (int i = 0; i < 8; i++) iv[i] = (byte) (n >>> (8 * i));
                        c.init(Cipher.ENCRYPT_MODE, aes, new GCMParameterSpec(128, iv));
                        check(c.doFinal(message).length == message.length + 16, "ciphertext and tag");
                    };
                }
                Cipher sealer = Cipher.getInstance("AES/GCM/NoPadding", "SunJCE");
                sealer.init(Cipher.ENCRYPT_MODE, aes, new GCMParameterSpec(128, iv));
                byte[] sealed = sealer.doFinal(message);
                return () -> {
                    c.init(Cipher.DECRYPT_MODE, aes, new GCMParameterSpec(128, iv));
                    check(Arrays.equals(c.doFinal(sealed), message), "the plaintext");
                };
            }
            case "keypair": {
                KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
                g.initialize(new ECGenParameterSpec("secp256r1"));
                KeyPair[] kept = new KeyPair[1];
                return () -> {
                    kept[0] = g.generateKeyPair();  // the last one kept: none destroyed in between by the collector
                    check(kept[0].getPublic().getEncoded().length > 0, "a public key");
                };
            }
            case "hmac": {
                Mac m = Mac.getInstance("HmacSHA256", p);
                m.init(new SecretKeySpec(new byte[32], "HmacSHA256"));
                return () -> check(m.doFinal(message).length == 32, "a MAC");
            }
            default: {
                MessageDigest md = MessageDigest.getInstance("SHA-256", p);
                byte[] expected = MessageDigest.getInstance("SHA-256", "SUN").digest(message);
                return () -> check(Arrays.equals(md.digest(message), expected), "the digest");
            }
        }
    }

    private static void check(boolean condition, String what) {
        if (!condition) throw new IllegalStateException("wrong result: " + what);
    }
}
