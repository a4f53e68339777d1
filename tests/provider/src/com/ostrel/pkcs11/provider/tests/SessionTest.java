package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.provider.Token;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.Provider;
import java.security.Signature;
import java.security.spec.ECGenParameterSpec;
import java.util.Arrays;
import java.util.function.BooleanSupplier;
import javax.crypto.AEADBadTagException;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Sessions and objects under failure: no operation left active after a refused call, no session
 * kept by a failed or abandoned operation, and the provider's own objects living exactly as long
 * as the keys that use them.
 */
class SessionTest {
    private static Provider p;
    private static Token token;
    private static final SecretKeySpec AES = new SecretKeySpec(new byte[16], "AES");
    private static final IvParameterSpec IV = new IvParameterSpec(new byte[16]);

    @BeforeAll
    static void provider() throws Exception {
        p = TestToken.provider();
        token = TestToken.token();
    }

    /** Every idle session of the pool must take a new operation: run more operations than sessions, at once. */
    private static void everySessionStillWorks() throws Exception {
        int n = token.openSessions() + 2;
        Cipher[] ciphers = new Cipher[n];
        for (int i = 0; i < n; i++) {
            ciphers[i] = Cipher.getInstance("AES/CBC/NoPadding", p);
            ciphers[i].init(Cipher.ENCRYPT_MODE, AES, IV);
            ciphers[i].update(new byte[16]);  // holds a session each
        }
        for (Cipher c : ciphers) assertEquals(16, c.doFinal(new byte[16]).length);
        assertEquals(0, token.borrowedSessions());
    }

    @Test
    void refusedDecryptionsLeaveNoOperationActive() throws Exception {
        Cipher c = Cipher.getInstance("AES/CBC/PKCS5Padding", p);
        c.init(Cipher.DECRYPT_MODE, AES, IV);
        // The classic trap: an empty ciphertext.
        assertThrows(IllegalBlockSizeException.class, () -> c.doFinal(new byte[0]));
        // A ciphertext cut short in the middle of a multi-part decryption.
        c.init(Cipher.DECRYPT_MODE, AES, IV);
        c.update(new byte[40]);
        assertThrows(IllegalBlockSizeException.class, c::doFinal);
        // Bad padding found after the token decrypted the last block.
        c.init(Cipher.DECRYPT_MODE, AES, IV);
        c.update(new byte[20]);
        assertThrows(BadPaddingException.class, () -> c.doFinal(new byte[12]));
        // A GCM tag that does not match.
        Cipher gcm = Cipher.getInstance("AES/GCM/NoPadding", p);
        gcm.init(Cipher.DECRYPT_MODE, AES, new GCMParameterSpec(128, new byte[12]));
        assertThrows(AEADBadTagException.class, () -> gcm.doFinal(new byte[40]));
        // The same cipher goes on working, and so does every pooled session.
        c.init(Cipher.ENCRYPT_MODE, AES, IV);
        byte[] ct = c.doFinal(new byte[5]);
        c.init(Cipher.DECRYPT_MODE, AES, IV);
        assertArrayEquals(new byte[5], c.doFinal(ct));
        everySessionStillWorks();
    }

    @Test
    void failedSignaturesAndVerificationsKeepNoSession() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair kp = g.generateKeyPair();
        Signature v = Signature.getInstance("SHA256withECDSAinP1363Format", p);
        for (byte[] sig : new byte[][] {new byte[64], new byte[63], new byte[65], filled(64)}) {
            v.initVerify(kp.getPublic());
            v.update(new byte[3]);
            assertFalse(v.verify(sig));
        }
        Signature rsa = Signature.getInstance("SHA256withRSA", p);
        KeyPairGenerator rg = KeyPairGenerator.getInstance("RSA", "SunRsaSign");
        rg.initialize(1024);
        rsa.initVerify(rg.generateKeyPair().getPublic());
        rsa.update(new byte[1]);
        assertThrows(java.security.SignatureException.class, () -> rsa.verify(new byte[3]));
        assertEquals(0, token.borrowedSessions());
        everySessionStillWorks();
    }

    private static byte[] filled(int n) {
        byte[] b = new byte[n];
        Arrays.fill(b, (byte) 0x55);
        return b;
    }

    private static void eventually(String what, BooleanSupplier condition) throws InterruptedException {
        for (int i = 0; i < 200 && !condition.getAsBoolean(); i++) {
            System.gc();
            Thread.sleep(25);
        }
        assertTrue(condition.getAsBoolean(), what);
    }

    @Test
    void anAbandonedStreamingDigestGivesItsSessionBack() throws Exception {
        int before = token.borrowedSessions();
        abandon();
        assertEquals(before + 1, token.borrowedSessions(), "a streaming digest holds a session");
        eventually("the collected digest's session goes back", () -> token.borrowedSessions() == before);
        everySessionStillWorks();
    }

    private static void abandon() throws Exception {
        MessageDigest md = MessageDigest.getInstance("SHA-256", p);
        md.update(new byte[100_000]);
    }

    /** The provider's own session objects on the token. */
    private static int sessionObjects() throws PKCS11Exception {
        return token.findObjects(new int[] {CKA_TOKEN}, new Object[] {false}).length;
    }

    @Test
    void importedKeysLiveAsLongAsTheKeysThatUseThem() throws Exception {
        System.gc();
        int before = sessionObjects();
        byte[] kept = use(new SecretKeySpec(new byte[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "AES"));
        assertTrue(sessionObjects() > before, "the software key became a session object");
        eventually("the session object goes once its key is unreachable", () -> {
            try {
                return sessionObjects() <= before;
            } catch (PKCS11Exception e) {
                throw new AssertionError(e);
            }
        });
        assertEquals(16, kept.length);
    }

    private static byte[] use(SecretKeySpec key) throws Exception {
        Cipher c = Cipher.getInstance("AES/ECB/NoPadding", p);
        c.init(Cipher.ENCRYPT_MODE, key);
        return c.doFinal(new byte[16]);
    }

    @Test
    void keysOutliveThePoolSessionsThatFailed() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair kp = g.generateKeyPair();
        int closed = token.sessionsClosedAfterFailure();
        // Fail in every session the pool has, so that each is closed and opened anew.
        for (int i = 0; i < token.maxSessions() && i < 20; i++) {
            Cipher gcm = Cipher.getInstance("AES/GCM/NoPadding", p);
            gcm.init(Cipher.DECRYPT_MODE, AES, new GCMParameterSpec(128, new byte[12]));
            assertThrows(AEADBadTagException.class, () -> gcm.doFinal(new byte[32]));
        }
        assertTrue(token.sessionsClosedAfterFailure() > closed);
        Signature s = Signature.getInstance("SHA256withECDSA", p);
        s.initSign(kp.getPrivate());
        s.update(new byte[1]);
        Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
        v.initVerify(kp.getPublic());
        v.update(new byte[1]);
        assertTrue(v.verify(s.sign()), "the generated key still signs");
    }

    /**
     * Key pairs generated and software keys imported on eight threads at once go into keeper
     * sessions of their own: every key works after every pool session was closed, and every one
     * is destroyed once unreachable, whichever keeper made it.
     */
    @Test
    void keysMadeOnManyThreadsAtOnceLiveInTheKeepersAndGo() throws Exception {
        java.util.Set<Integer> before = sessionObjectHandles();
        int threads = 8;
        KeyPair[] pairs = new KeyPair[threads * 4];
        SecretKeySpec[] imported = new SecretKeySpec[threads * 4];
        java.util.concurrent.CyclicBarrier start = new java.util.concurrent.CyclicBarrier(threads);
        java.util.List<java.util.concurrent.Future<?>> done = new java.util.ArrayList<>();
        java.util.concurrent.ExecutorService pool = java.util.concurrent.Executors.newFixedThreadPool(threads);
        try {
            for (int t = 0; t < threads; t++) {
                int id = t;
                done.add(pool.submit(() -> {
                    start.await();
                    KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
                    g.initialize(new ECGenParameterSpec("secp256r1"));
                    for (int i = id; i < pairs.length; i += threads) {
                        pairs[i] = g.generateKeyPair();
                        byte[] value = new byte[16];
                        value[0] = (byte) i;
                        imported[i] = new SecretKeySpec(value, "AES");
                        use(imported[i]);
                    }
                    return null;
                }));
            }
            for (java.util.concurrent.Future<?> f : done) f.get();
        } finally {
            pool.shutdown();
        }
        java.util.Set<Integer> made = sessionObjectHandles();
        made.removeAll(before);
        assertTrue(made.size() >= pairs.length, "the keys are session objects: " + made.size());
        // Fail in every session the pool has, so that each is closed and opened anew.
        for (int i = 0; i < token.maxSessions() && i < 20; i++) {
            Cipher gcm = Cipher.getInstance("AES/GCM/NoPadding", p);
            gcm.init(Cipher.DECRYPT_MODE, AES, new GCMParameterSpec(128, new byte[12]));
            assertThrows(AEADBadTagException.class, () -> gcm.doFinal(new byte[32]));
        }
        Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
        for (KeyPair kp : pairs) {
            Signature s = Signature.getInstance("SHA256withECDSA", p);
            s.initSign(kp.getPrivate());
            s.update(new byte[1]);
            v.initVerify(kp.getPublic());
            v.update(new byte[1]);
            assertTrue(v.verify(s.sign()), "a key made on another thread still signs");
        }
        Arrays.fill(pairs, null);
        Arrays.fill(imported, null);
        eventually("the session objects go once their keys are unreachable", () -> {
            try {
                java.util.Set<Integer> left = sessionObjectHandles();
                left.retainAll(made);
                return left.isEmpty();
            } catch (PKCS11Exception e) {
                throw new AssertionError(e);
            }
        });
    }

    private static java.util.Set<Integer> sessionObjectHandles() throws PKCS11Exception {
        java.util.Set<Integer> handles = new java.util.HashSet<>();
        for (int h : token.findObjects(new int[] {CKA_TOKEN}, new Object[] {false})) handles.add(h);
        return handles;
    }

    @Test
    void loginLeavesTheCallersPinAlone() throws Exception {
        String pin = System.getProperty("com.ostrel.provider.pin");
        Assumptions.assumeTrue(pin != null && !pin.isEmpty(), "the token has no PIN to log in with");
        char[] mine = pin.toCharArray();
        token.login(mine);
        assertArrayEquals(pin.toCharArray(), mine);
        assertTrue(token.isLoggedIn());
    }
}
