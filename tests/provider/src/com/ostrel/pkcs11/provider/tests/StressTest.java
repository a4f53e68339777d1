package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.provider.Token;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.MessageDigest;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.ArrayList;
import java.util.Collections;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;
import javax.crypto.AEADBadTagException;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.KeyAgreement;
import javax.crypto.KeyGenerator;
import javax.crypto.Mac;
import javax.crypto.SecretKey;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;

/**
 * Sixteen threads mixing every service on one token for a while (the property
 * {@code com.ostrel.provider.stressMillis}, 20 s unless set), each result checked against the
 * JDK, with failures provoked among them: forged tags, tampered signatures, bad ciphertexts and
 * operations abandoned half-way. No wrong result and no exception that was not provoked; the
 * threads never call the collector, so abandoned operations come back by the pool's idle time.
 * Afterwards no session is borrowed, the token has as many more sessions open as the pool keeps
 * more, and once the dropped keys are collected no object is left over.
 */
class StressTest {
    private static final int THREADS = 16;
    private static final long MILLIS = Long.getLong("com.ostrel.provider.stressMillis", 20_000);
    /** Each thread abandons at most one operation per this many ms, so that the pool never runs dry. */
    private static final long ABANDON_EVERY_MILLIS = 1_500;

    /**
     * The sessions open on the token, counted by the token: every handle up to the newest is
     * asked for its session information (handles are not reused while the module is initialised).
     */
    static int tokenSessions(NativePKCS11Slot slot) throws PKCS11Exception {
        int newest;
        try (NativePKCS11Session probe = slot.openSession(CKF_SERIAL_SESSION, null, null)) {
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

    /** The token's objects of one lifetime: session objects, or token objects. */
    private static int objects(Token token, boolean tokenObjects) throws PKCS11Exception {
        return token.findObjects(new int[] {CKA_TOKEN}, new Object[] {tokenObjects}).length;
    }

    /** What every thread shares: the provider, its keys, the JDK's peer keys. */
    static final class Shared {
        final Provider p;
        final KeyPair ec;
        final KeyPair rsa;
        final KeyPair peer;
        final KeyPair softwareRsa;
        final byte[] shared;

        Shared(Provider p) throws Exception {
            this.p = p;
            KeyPairGenerator ecGen = KeyPairGenerator.getInstance("EC", p);
            ecGen.initialize(new ECGenParameterSpec("secp256r1"));
            ec = ecGen.generateKeyPair();
            KeyPairGenerator rsaGen = KeyPairGenerator.getInstance("RSA", p);
            rsaGen.initialize(2048);
            rsa = rsaGen.generateKeyPair();
            KeyPairGenerator jdkEc = KeyPairGenerator.getInstance("EC", "SunEC");
            jdkEc.initialize(new ECGenParameterSpec("secp256r1"));
            peer = jdkEc.generateKeyPair();
            KeyPairGenerator jdkRsa = KeyPairGenerator.getInstance("RSA", "SunRsaSign");
            jdkRsa.initialize(2048);
            softwareRsa = jdkRsa.generateKeyPair();
            KeyAgreement jdkKa = KeyAgreement.getInstance("ECDH", "SunEC");
            jdkKa.init(peer.getPrivate());
            jdkKa.doPhase(ec.getPublic(), true);
            shared = jdkKa.generateSecret();
        }
    }

    private static byte[] bytes(Random r, int n) {
        byte[] b = new byte[n];
        r.nextBytes(b);
        return b;
    }

    private static void provoked(Class<? extends Exception> expected, String what, Call call) throws Exception {
        try {
            call.run();
        } catch (Exception e) {
            if (expected.isInstance(e)) return;
            throw e;
        }
        throw new AssertionError(what + " was accepted");
    }

    @FunctionalInterface
    private interface Call {
        void run() throws Exception;
    }

    /** The services mixed, each checked, some with a failure provoked. */
    enum Op {
        DIGEST {
            @Override
            void run(Random r, Shared s) throws Exception {
                byte[] in = bytes(r, r.nextBoolean() ? 64 : 40_000);
                MessageDigest md = MessageDigest.getInstance("SHA-256", s.p);
                md.update(in, 0, in.length / 2);
                md.update(in, in.length / 2, in.length - in.length / 2);
                assertArrayEquals(MessageDigest.getInstance("SHA-256", "SUN").digest(in), md.digest());
            }
        },
        HMAC {
            @Override
            void run(Random r, Shared s) throws Exception {
                SecretKeySpec k = new SecretKeySpec(bytes(r, 32), "HmacSHA256");
                byte[] in = bytes(r, r.nextBoolean() ? 200 : 30_000);
                Mac ours = Mac.getInstance("HmacSHA256", s.p);
                ours.init(k);
                Mac jdk = Mac.getInstance("HmacSHA256", "SunJCE");
                jdk.init(k);
                assertArrayEquals(jdk.doFinal(in), ours.doFinal(in));
            }
        },
        AES_GCM_FORGED_TAG {
            @Override
            void run(Random r, Shared s) throws Exception {
                SecretKeySpec k = new SecretKeySpec(bytes(r, 16), "AES");
                GCMParameterSpec spec = new GCMParameterSpec(128, bytes(r, 12));
                byte[] in = bytes(r, 1 + r.nextInt(3000));
                Cipher jdk = Cipher.getInstance("AES/GCM/NoPadding", "SunJCE");
                jdk.init(Cipher.ENCRYPT_MODE, k, spec);
                byte[] expected = jdk.doFinal(in);
                Cipher ours = Cipher.getInstance("AES/GCM/NoPadding", s.p);
                ours.init(Cipher.ENCRYPT_MODE, k, spec);
                assertArrayEquals(expected, ours.doFinal(in));
                ours.init(Cipher.DECRYPT_MODE, k, spec);
                assertArrayEquals(in, ours.doFinal(expected));
                expected[r.nextInt(expected.length)] ^= 1;
                ours.init(Cipher.DECRYPT_MODE, k, spec);
                provoked(AEADBadTagException.class, "a forged GCM message", () -> ours.doFinal(expected));
            }
        },
        AES_CBC_BAD_CIPHERTEXT {
            @Override
            void run(Random r, Shared s) throws Exception {
                SecretKeySpec k = new SecretKeySpec(bytes(r, 32), "AES");
                IvParameterSpec iv = new IvParameterSpec(bytes(r, 16));
                byte[] in = bytes(r, r.nextInt(500));
                Cipher jdk = Cipher.getInstance("AES/CBC/PKCS5Padding", "SunJCE");
                jdk.init(Cipher.ENCRYPT_MODE, k, iv);
                byte[] expected = jdk.doFinal(in);
                Cipher ours = Cipher.getInstance("AES/CBC/PKCS5Padding", s.p);
                ours.init(Cipher.DECRYPT_MODE, k, iv);
                assertArrayEquals(in, JdkComparisonTest.streamed(ours, expected));
                ours.init(Cipher.DECRYPT_MODE, k, iv);
                provoked(IllegalBlockSizeException.class, "an empty ciphertext", () -> ours.doFinal(new byte[0]));
                // A ciphertext whose last block decrypts to bad padding (for all but about one key in 256).
                byte[] bad = expected.clone();
                bad[bad.length - 1] ^= (byte) 0x80;
                ours.init(Cipher.DECRYPT_MODE, k, iv);
                try {
                    ours.doFinal(bad);
                } catch (BadPaddingException provoked) {
                    // expected, mostly
                }
            }
        },
        AES_CTR_AND_ECB {
            @Override
            void run(Random r, Shared s) throws Exception {
                SecretKeySpec k = new SecretKeySpec(bytes(r, 16), "AES");
                String t = r.nextBoolean() ? "AES/CTR/NoPadding" : "AES/ECB/NoPadding";
                byte[] in = bytes(r, 16 * (1 + r.nextInt(40)));
                IvParameterSpec iv = new IvParameterSpec(bytes(r, 16));
                Cipher jdk = Cipher.getInstance(t, "SunJCE");
                Cipher ours = Cipher.getInstance(t, s.p);
                if (t.contains("CTR")) {
                    jdk.init(Cipher.ENCRYPT_MODE, k, iv);
                    ours.init(Cipher.ENCRYPT_MODE, k, iv);
                } else {
                    jdk.init(Cipher.ENCRYPT_MODE, k);
                    ours.init(Cipher.ENCRYPT_MODE, k);
                }
                assertArrayEquals(jdk.doFinal(in), JdkComparisonTest.streamed(ours, in));
            }
        },
        KEY_WRAP {
            @Override
            void run(Random r, Shared s) throws Exception {
                SecretKeySpec kek = new SecretKeySpec(bytes(r, 16), "AES");
                SecretKeySpec wrapped = new SecretKeySpec(bytes(r, 32), "AES");
                Cipher ours = Cipher.getInstance("AESWrap", s.p);
                ours.init(Cipher.WRAP_MODE, kek);
                byte[] w = ours.wrap(wrapped);
                Cipher jdk = Cipher.getInstance("AESWrap", "SunJCE");
                jdk.init(Cipher.UNWRAP_MODE, kek);
                assertArrayEquals(wrapped.getEncoded(), jdk.unwrap(w, "AES", Cipher.SECRET_KEY).getEncoded());
                w[3] ^= 1;
                ours.init(Cipher.UNWRAP_MODE, kek);
                provoked(java.security.InvalidKeyException.class, "a tampered wrapped key", () -> ours.unwrap(w, "AES", Cipher.SECRET_KEY));
            }
        },
        RSA_CIPHER {
            @Override
            void run(Random r, Shared s) throws Exception {
                byte[] in = bytes(r, 1 + r.nextInt(100));
                // Encrypted with a software key imported for it, decrypted with the token's key.
                Cipher enc = Cipher.getInstance("RSA/ECB/PKCS1Padding", s.p);
                enc.init(Cipher.ENCRYPT_MODE, s.rsa.getPublic());
                byte[] ct = enc.doFinal(in);
                Cipher dec = Cipher.getInstance("RSA/ECB/PKCS1Padding", s.p);
                dec.init(Cipher.DECRYPT_MODE, s.rsa.getPrivate());
                assertArrayEquals(in, dec.doFinal(ct));
                Cipher jdk = Cipher.getInstance("RSA/ECB/PKCS1Padding", "SunJCE");
                jdk.init(Cipher.ENCRYPT_MODE, s.softwareRsa.getPublic());
                Cipher jdkDec = Cipher.getInstance("RSA/ECB/PKCS1Padding", "SunJCE");
                jdkDec.init(Cipher.DECRYPT_MODE, s.softwareRsa.getPrivate());
                Cipher ours = Cipher.getInstance("RSA/ECB/PKCS1Padding", s.p);
                ours.init(Cipher.ENCRYPT_MODE, s.softwareRsa.getPublic());
                assertArrayEquals(in, jdkDec.doFinal(ours.doFinal(in)));
            }
        },
        ECDSA_TOKEN_KEY {
            @Override
            void run(Random r, Shared s) throws Exception {
                byte[] msg = bytes(r, 100);
                Signature sig = Signature.getInstance("SHA256withECDSA", s.p);
                sig.initSign(s.ec.getPrivate());
                sig.update(msg);
                Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
                v.initVerify(s.ec.getPublic());
                v.update(msg);
                assertTrue(v.verify(sig.sign()));
            }
        },
        RSA_TAMPERED_SIGNATURE {
            @Override
            void run(Random r, Shared s) throws Exception {
                byte[] msg = bytes(r, 100);
                String alg = r.nextBoolean() ? "SHA256withRSA" : "SHA256withRSA/PSS";
                Signature sig = Signature.getInstance(alg, s.p);
                sig.initSign(s.rsa.getPrivate());
                sig.update(msg);
                byte[] signature = sig.sign();
                Signature v;
                if (alg.endsWith("PSS")) {
                    v = Signature.getInstance("RSASSA-PSS", "SunRsaSign");
                    v.setParameter(new java.security.spec.PSSParameterSpec("SHA-256", "MGF1",
                            java.security.spec.MGF1ParameterSpec.SHA256, 32, 1));
                } else {
                    v = Signature.getInstance(alg, "SunRsaSign");
                }
                v.initVerify(s.rsa.getPublic());
                v.update(msg);
                assertTrue(v.verify(signature));
                signature[10] ^= 1;
                Signature tv = Signature.getInstance(alg, s.p);
                tv.initVerify(s.rsa.getPublic());
                tv.update(msg);
                assertFalse(tv.verify(signature), "a tampered signature verified");
            }
        },
        ECDSA_IMPORTED_PUBLIC_KEY {
            @Override
            void run(Random r, Shared s) throws Exception {
                byte[] msg = bytes(r, 50);
                Signature sig = Signature.getInstance("SHA256withECDSA", "SunEC");
                sig.initSign(s.peer.getPrivate());
                sig.update(msg);
                byte[] signature = sig.sign();
                // A key of its own each time, now and then: imported, used, dropped.
                java.security.PublicKey pub = r.nextInt(4) == 0
                        ? KeyFactory.getInstance("EC", "SunEC").generatePublic(new X509EncodedKeySpec(s.peer.getPublic().getEncoded()))
                        : s.peer.getPublic();
                Signature v = Signature.getInstance("SHA256withECDSA", s.p);
                v.initVerify(pub);
                v.update(msg);
                assertTrue(v.verify(signature));
                v.update(msg);
                v.update((byte) 1);
                assertFalse(v.verify(signature), "a signature of another message verified");
            }
        },
        ECDH {
            @Override
            void run(Random r, Shared s) throws Exception {
                KeyAgreement ka = KeyAgreement.getInstance("ECDH", s.p);
                ka.init(s.ec.getPrivate());
                ka.doPhase(s.peer.getPublic(), true);
                assertArrayEquals(s.shared, ka.generateSecret());
            }
        },
        RANDOM {
            @Override
            void run(Random r, Shared s) throws Exception {
                SecureRandom sr = SecureRandom.getInstance("PKCS11", s.p);
                byte[] b = new byte[32];
                sr.nextBytes(b);
            }
        },
        GENERATED_KEYS {
            @Override
            void run(Random r, Shared s) throws Exception {
                byte[] in = bytes(r, 32);
                if (r.nextBoolean()) {
                    KeyGenerator g = KeyGenerator.getInstance("AES", s.p);
                    g.init(128);
                    SecretKey k = g.generateKey();
                    Cipher c = Cipher.getInstance("AES/GCM/NoPadding", s.p);
                    c.init(Cipher.ENCRYPT_MODE, k, new GCMParameterSpec(128, bytes(r, 12)));
                    byte[] ct = c.doFinal(in);
                    c.init(Cipher.DECRYPT_MODE, k, c.getParameters().getParameterSpec(GCMParameterSpec.class));
                    assertArrayEquals(in, c.doFinal(ct));
                } else {
                    KeyPairGenerator g = KeyPairGenerator.getInstance("EC", s.p);
                    g.initialize(new ECGenParameterSpec("secp256r1"));
                    KeyPair kp = g.generateKeyPair();
                    Signature sig = Signature.getInstance("SHA256withECDSAinP1363Format", s.p);
                    sig.initSign(kp.getPrivate());
                    sig.update(in);
                    Signature v = Signature.getInstance("SHA256withECDSAinP1363Format", "SunEC");
                    v.initVerify(kp.getPublic());
                    v.update(in);
                    assertTrue(v.verify(sig.sign()));
                }
            }
        },
        SECRET_KEY_FACTORY {
            @Override
            void run(Random r, Shared s) throws Exception {
                SecretKey k = SecretKeyFactory.getInstance("AES", s.p).translateKey(new SecretKeySpec(bytes(r, 16), "AES"));
                Cipher c = Cipher.getInstance("AES/ECB/NoPadding", s.p);
                c.init(Cipher.ENCRYPT_MODE, k);
                assertEquals(16, c.doFinal(new byte[16]).length);
            }
        },
        KEYSTORE_READ {
            @Override
            void run(Random r, Shared s) throws Exception {
                KeyStore ks = KeyStore.getInstance("PKCS11", s.p);
                ks.load(null, null);
                for (String alias : Collections.list(ks.aliases())) ks.isKeyEntry(alias);
            }
        },
        ABANDONED {
            @Override
            void run(Random r, Shared s) throws Exception {
                // Left half-way, each holding a session: the pool takes it back by its idle time.
                switch (r.nextInt(3)) {
                    case 0: {
                        MessageDigest md = MessageDigest.getInstance("SHA-1", s.p);
                        md.update(bytes(r, 20_000));
                        break;
                    }
                    case 1: {
                        Cipher c = Cipher.getInstance("AES/CBC/NoPadding", s.p);
                        c.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(bytes(r, 16), "AES"), new IvParameterSpec(bytes(r, 16)));
                        c.update(bytes(r, 64));
                        break;
                    }
                    default: {
                        Mac m = Mac.getInstance("HmacSHA256", s.p);
                        m.init(new SecretKeySpec(bytes(r, 32), "HmacSHA256"));
                        m.update(bytes(r, 20_000));
                    }
                }
            }
        };

        abstract void run(Random r, Shared s) throws Exception;
    }

    @Test
    void sixteenThreadsOfEveryServiceWithFailuresProvoked() throws Exception {
        TestToken.provider();  // logs in
        int idleSeconds = 1;
        Provider p = TestToken.configured("stress", "idleOperationTimeout = " + idleSeconds + "\n");
        Token token = ((com.ostrel.pkcs11.provider.OstrelPKCS11Provider) p).getToken();
        Shared shared = new Shared(p);
        List<Op> ops = new ArrayList<>();
        for (Op op : Op.values()) {
            if (op == Op.KEY_WRAP && p.getService("Cipher", "AESWrap") == null) continue;
            ops.add(op);
        }

        // Each service once alone first: the shared software keys are then imported, and stay as
        // long as they are reachable, before anything is counted.
        Random first = new Random(-1);
        for (Op op : ops) {
            if (op != Op.ABANDONED) op.run(first, shared);
        }
        for (int i = 0; i < 5; i++) {
            System.gc();
            Thread.sleep(20);
        }
        int sessionsBefore = tokenSessions(token.slot());
        int openBefore = token.openSessions() + token.keeperSessions();
        int sessionObjectsBefore = objects(token, false);
        int tokenObjectsBefore = objects(token, true);

        ConcurrentLinkedQueue<String> problems = new ConcurrentLinkedQueue<>();
        Map<Op, AtomicLong> counts = new EnumMap<>(Op.class);
        for (Op op : Op.values()) counts.put(op, new AtomicLong());
        long end = System.currentTimeMillis() + MILLIS;
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int seed = t;
            Thread th = new Thread(() -> {
                Random r = new Random(seed);
                long lastAbandon = 0;
                try {
                    start.await();
                    while (System.currentTimeMillis() < end && problems.size() <= 20) {
                        Op op = ops.get(r.nextInt(ops.size()));
                        if (op == Op.ABANDONED) {
                            if (System.currentTimeMillis() - lastAbandon < ABANDON_EVERY_MILLIS) continue;
                            lastAbandon = System.currentTimeMillis();
                        }
                        try {
                            op.run(r, shared);
                            counts.get(op).incrementAndGet();
                        } catch (Throwable e) {
                            problems.add(op + ": " + e);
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

        // The abandoned operations' sessions come back by the idle time, with no collection.
        Thread.sleep(idleSeconds * 1000L + 300);
        MessageDigest.getInstance("SHA-256", p).digest(new byte[1]);
        assertEquals(0, token.borrowedSessions(), "sessions still borrowed");
        assertTrue(token.openSessions() <= token.maxSessions());
        int sessionsAfter = tokenSessions(token.slot());
        assertEquals(token.openSessions() + token.keeperSessions() - openBefore, sessionsAfter - sessionsBefore,
                "the token has as many more sessions open as the pool and the keepers keep more");
        // The keys dropped by the threads go once collected: no object is left over.
        for (int i = 0; i < 400 && objects(token, false) > sessionObjectsBefore; i++) {
            System.gc();
            Thread.sleep(25);
        }
        assertEquals(sessionObjectsBefore, objects(token, false), "session objects left over");
        assertEquals(tokenObjectsBefore, objects(token, true), "token objects left over");
        long total = counts.values().stream().mapToLong(AtomicLong::get).sum();
        System.out.println("stress: " + total + " operations in " + MILLIS + " ms on " + THREADS + " threads " + counts + "; "
                + token.openSessions() + " pooled sessions, " + token.sessionsOpened() + " opened, "
                + token.sessionsClosedAfterFailure() + " closed after failures, " + token.sessionsReclaimed()
                + " taken back from abandoned operations; token sessions before " + sessionsBefore + ", after " + sessionsAfter);
        for (Op op : ops) assertTrue(counts.get(op).get() > 0, op + " never ran");
    }
}
