package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.provider.Token;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;
import javax.crypto.AEADBadTagException;
import javax.crypto.Cipher;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.KeyAgreement;
import javax.crypto.Mac;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;

/**
 * Sixteen threads of mixed services on one token for a while, each result checked against the
 * JDK, failures provoked on purpose among them: no wrong result, no exception that was not
 * provoked, and afterwards as many sessions open on the token as the provider says it keeps, none
 * borrowed.
 */
class StressTest {
    private static final int THREADS = 16;
    private static final long MILLIS = Long.getLong("com.ostrel.provider.stressMillis", 20_000);

    /**
     * The sessions open on the token, counted by the token: every handle up to the newest is
     * asked for its session information (handles are not reused while the module is initialised).
     */
    static int tokenSessions(NativePKCS11Slot slot) throws PKCS11Exception {
        int newest;
        try (NativePKCS11Session probe = slot.openSession(com.ostrel.pkcs11.PKCS11Constants.CKF_SERIAL_SESSION, null, null)) {
            newest = probe.getSessionID();
        }
        int open = 0;
        for (int h = 1; h < newest; h++) {
            try {
                new NativePKCS11Session(slot, h).getInfo();
                open++;
            } catch (PKCS11Exception e) {
                // not a session, or a closed one
            }
        }
        return open;
    }

    @Test
    void sixteenThreadsOfMixedServices() throws Exception {
        Provider p = TestToken.provider();
        Token token = TestToken.token();
        KeyPairGenerator ecGen = KeyPairGenerator.getInstance("EC", p);
        ecGen.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair ec = ecGen.generateKeyPair();
        KeyPairGenerator rsaGen = KeyPairGenerator.getInstance("RSA", p);
        rsaGen.initialize(2048);
        KeyPair rsa = rsaGen.generateKeyPair();
        KeyPairGenerator jdkEc = KeyPairGenerator.getInstance("EC", "SunEC");
        jdkEc.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair peer = jdkEc.generateKeyPair();
        KeyAgreement jdkKa = KeyAgreement.getInstance("ECDH", "SunEC");
        jdkKa.init(peer.getPrivate());
        jdkKa.doPhase(ec.getPublic(), true);
        byte[] shared = jdkKa.generateSecret();

        int sessionsBefore = tokenSessions(token.slot());
        int openBefore = token.openSessions() + token.keeperSessions();

        ConcurrentLinkedQueue<String> problems = new ConcurrentLinkedQueue<>();
        AtomicLong operations = new AtomicLong();
        long end = System.currentTimeMillis() + MILLIS;
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int seed = t;
            Thread th = new Thread(() -> {
                Random r = new Random(seed);
                try {
                    start.await();
                    while (System.currentTimeMillis() < end) {
                        int op = r.nextInt(10);
                        String what = "operation " + op;
                        try {
                            run(op, r, p, ec, rsa, peer, shared);
                            operations.incrementAndGet();
                        } catch (Throwable e) {
                            problems.add(what + ": " + e);
                            if (problems.size() > 20) return;
                        }
                    }
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            });
            threads.add(th);
            th.start();
        }
        start.countDown();
        for (Thread th : threads) th.join();

        assertTrue(problems.isEmpty(), () -> "unexpected: " + String.join("\n", problems));
        // Digests abandoned mid-stream hold their sessions until they are collected.
        for (int i = 0; i < 400 && token.borrowedSessions() > 0; i++) {
            System.gc();
            Thread.sleep(25);
        }
        assertEquals(0, token.borrowedSessions(), "sessions still borrowed");
        assertTrue(token.openSessions() <= token.maxSessions());
        int sessionsAfter = tokenSessions(token.slot());
        assertEquals(token.openSessions() + token.keeperSessions() - openBefore, sessionsAfter - sessionsBefore,
                "the token has as many more sessions open as the pool and the keepers keep more");
        System.out.println("stress: " + operations.get() + " operations in " + MILLIS + " ms on " + THREADS + " threads; "
                + token.openSessions() + " pooled sessions, " + token.sessionsClosedAfterFailure() + " closed after failures; "
                + "token sessions before " + sessionsBefore + ", after " + sessionsAfter);
    }

    private static byte[] bytes(Random r, int n) {
        byte[] b = new byte[n];
        r.nextBytes(b);
        return b;
    }

    private static void run(int op, Random r, Provider p, KeyPair ec, KeyPair rsa, KeyPair peer, byte[] shared) throws Exception {
        switch (op) {
            case 0: { // digest, short or streamed
                byte[] in = bytes(r, r.nextBoolean() ? 64 : 40_000);
                MessageDigest md = MessageDigest.getInstance("SHA-256", p);
                md.update(in, 0, in.length / 2);
                md.update(in, in.length / 2, in.length - in.length / 2);
                assertArrayEquals(MessageDigest.getInstance("SHA-256", "SUN").digest(in), md.digest());
                break;
            }
            case 1: { // HMAC with a key of its own
                SecretKeySpec k = new SecretKeySpec(bytes(r, 32), "HmacSHA256");
                byte[] in = bytes(r, 200);
                Mac ours = Mac.getInstance("HmacSHA256", p);
                ours.init(k);
                Mac jdk = Mac.getInstance("HmacSHA256", "SunJCE");
                jdk.init(k);
                assertArrayEquals(jdk.doFinal(in), ours.doFinal(in));
                break;
            }
            case 2: { // AES-GCM round trip, and a forged tag refused
                SecretKeySpec k = new SecretKeySpec(bytes(r, 16), "AES");
                GCMParameterSpec spec = new GCMParameterSpec(128, bytes(r, 12));
                byte[] in = bytes(r, 1 + r.nextInt(3000));
                Cipher jdk = Cipher.getInstance("AES/GCM/NoPadding", "SunJCE");
                jdk.init(Cipher.ENCRYPT_MODE, k, spec);
                byte[] expected = jdk.doFinal(in);
                Cipher ours = Cipher.getInstance("AES/GCM/NoPadding", p);
                ours.init(Cipher.ENCRYPT_MODE, k, spec);
                assertArrayEquals(expected, ours.doFinal(in));
                expected[0] ^= 1;
                ours.init(Cipher.DECRYPT_MODE, k, spec);
                try {
                    ours.doFinal(expected);
                    throw new AssertionError("a forged GCM message was accepted");
                } catch (AEADBadTagException provoked) {
                    // expected
                }
                break;
            }
            case 3: { // AES-CBC in many parts, and an empty ciphertext refused
                SecretKeySpec k = new SecretKeySpec(bytes(r, 32), "AES");
                IvParameterSpec iv = new IvParameterSpec(bytes(r, 16));
                byte[] in = bytes(r, r.nextInt(500));
                Cipher jdk = Cipher.getInstance("AES/CBC/PKCS5Padding", "SunJCE");
                jdk.init(Cipher.ENCRYPT_MODE, k, iv);
                byte[] expected = jdk.doFinal(in);
                Cipher ours = Cipher.getInstance("AES/CBC/PKCS5Padding", p);
                ours.init(Cipher.DECRYPT_MODE, k, iv);
                assertArrayEquals(in, JdkComparisonTest.streamed(ours, expected));
                ours.init(Cipher.DECRYPT_MODE, k, iv);
                try {
                    ours.doFinal(new byte[0]);
                    throw new AssertionError("an empty ciphertext was accepted");
                } catch (IllegalBlockSizeException provoked) {
                    // expected
                }
                break;
            }
            case 4: { // ECDSA with the token key, verified by the JDK
                byte[] msg = bytes(r, 100);
                Signature s = Signature.getInstance("SHA256withECDSA", p);
                s.initSign(ec.getPrivate());
                s.update(msg);
                Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
                v.initVerify(ec.getPublic());
                v.update(msg);
                assertTrue(v.verify(s.sign()));
                break;
            }
            case 5: { // RSA with the token key, verified by the JDK and, tampered, refused by the token
                byte[] msg = bytes(r, 100);
                Signature s = Signature.getInstance("SHA256withRSA", p);
                s.initSign(rsa.getPrivate());
                s.update(msg);
                byte[] sig = s.sign();
                Signature v = Signature.getInstance("SHA256withRSA", "SunRsaSign");
                v.initVerify(rsa.getPublic());
                v.update(msg);
                assertTrue(v.verify(sig));
                sig[10] ^= 1;
                Signature tv = Signature.getInstance("SHA256withRSA", p);
                tv.initVerify(rsa.getPublic());
                tv.update(msg);
                assertTrue(!tv.verify(sig), "a tampered signature verified");
                break;
            }
            case 6: { // ECDH with the token key
                KeyAgreement ka = KeyAgreement.getInstance("ECDH", p);
                ka.init(ec.getPrivate());
                ka.doPhase(peer.getPublic(), true);
                assertArrayEquals(shared, ka.generateSecret());
                break;
            }
            case 7: { // random bytes
                SecureRandom sr = SecureRandom.getInstance("PKCS11", p);
                byte[] b = new byte[32];
                sr.nextBytes(b);
                break;
            }
            case 8: { // ECDSA verification of the JDK's signature with an imported public key
                byte[] msg = bytes(r, 50);
                Signature s = Signature.getInstance("SHA256withECDSA", "SunEC");
                s.initSign(peer.getPrivate());
                s.update(msg);
                Signature v = Signature.getInstance("SHA256withECDSA", p);
                v.initVerify(peer.getPublic());
                v.update(msg);
                assertTrue(v.verify(s.sign()));
                break;
            }
            default: { // an abandoned streaming digest: its session must come back by itself
                MessageDigest md = MessageDigest.getInstance("SHA-1", p);
                md.update(bytes(r, 20_000));
                if (r.nextInt(50) == 0) System.gc();
            }
        }
    }
}
