package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.provider.Token;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.MessageDigest;
import java.security.ProviderException;
import java.security.Signature;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import javax.crypto.Cipher;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.Mac;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The session pool without the collector (this class runs under -XX:+DisableExplicitGC and calls
 * no System.gc()): a session held by an unfinished operation comes back when the operation is
 * started again, fails, ends, or is left idle past the configured time; a caller who holds more
 * unfinished operations than the pool has sessions is refused at once; and failed
 * verifications, which end their operation, leave their sessions to be reused.
 */
class SessionPoolTest {
    private static final int SESSIONS = 4;
    private static final int IDLE_SECONDS = 1;
    private static final SecretKeySpec AES = new SecretKeySpec(new byte[16], "AES");
    private static final SecretKeySpec HMAC = new SecretKeySpec(new byte[32], "HmacSHA256");
    private static final IvParameterSpec IV = new IvParameterSpec(new byte[16]);
    private static OstrelPKCS11Provider p;
    private static Token token;

    @BeforeAll
    static void provider() throws Exception {
        TestToken.provider();  // logs in
        p = TestToken.configured("pool", "maxSessions = " + SESSIONS + "\nidleOperationTimeout = " + IDLE_SECONDS + "\n");
        token = p.getToken();
    }

    @AfterEach
    void nothingHeld() throws Exception {
        idle();
        assertEquals(0, token.borrowedSessions(), "sessions still held after the test");
    }

    /** Waits out the idle time, then lets the pool look at its sessions (any borrow does). */
    private static void idle() throws Exception {
        Thread.sleep(IDLE_SECONDS * 1000L + 300);
        MessageDigest.getInstance("SHA-256", p).digest(new byte[1]);
    }

    /** A multi-part operation that holds a session once given data. */
    enum Operation {
        CIPHER {
            @Override
            Object hold() throws GeneralSecurityException {
                Cipher c = Cipher.getInstance("AES/CBC/NoPadding", p);
                c.init(Cipher.ENCRYPT_MODE, AES, IV);
                c.update(new byte[32]);
                return c;
            }

            @Override
            void again(Object o) throws GeneralSecurityException { ((Cipher) o).init(Cipher.ENCRYPT_MODE, AES, IV); }

            @Override
            void fail(Object o) {
                assertThrows(IllegalBlockSizeException.class, () -> ((Cipher) o).doFinal(new byte[5]));
            }

            @Override
            void finish(Object o) throws GeneralSecurityException { assertEquals(16, ((Cipher) o).doFinal(new byte[16]).length); }

            @Override
            void more(Object o) { ((Cipher) o).update(new byte[16]); }
        },
        DIGEST {
            @Override
            Object hold() throws GeneralSecurityException {
                MessageDigest md = MessageDigest.getInstance("SHA-256", p);
                md.update(new byte[40_000]);
                return md;
            }

            @Override
            void again(Object o) { ((MessageDigest) o).reset(); }

            @Override
            void fail(Object o) { throw new UnsupportedOperationException(); }

            @Override
            void finish(Object o) { assertEquals(32, ((MessageDigest) o).digest().length); }

            @Override
            void more(Object o) { ((MessageDigest) o).update(new byte[100]); }
        },
        MAC {
            @Override
            Object hold() throws GeneralSecurityException {
                Mac m = Mac.getInstance("HmacSHA256", p);
                m.init(HMAC);
                m.update(new byte[40_000]);
                return m;
            }

            @Override
            void again(Object o) throws GeneralSecurityException { ((Mac) o).init(HMAC); }

            @Override
            void fail(Object o) { throw new UnsupportedOperationException(); }

            @Override
            void finish(Object o) { assertEquals(32, ((Mac) o).doFinal().length); }

            @Override
            void more(Object o) { ((Mac) o).update(new byte[100]); }
        };

        abstract Object hold() throws GeneralSecurityException;

        abstract void again(Object o) throws GeneralSecurityException;

        abstract void fail(Object o);

        abstract void finish(Object o) throws GeneralSecurityException;

        abstract void more(Object o);
    }

    /** How the session comes back. */
    enum Release { STARTED_AGAIN, FAILED, FINISHED, LEFT_IDLE }

    static Stream<Arguments> releases() {
        List<Arguments> rows = new ArrayList<>();
        for (Operation o : Operation.values()) {
            for (Release r : Release.values()) {
                if (r == Release.FAILED && o != Operation.CIPHER) continue;  // nothing the data could make fail
                rows.add(Arguments.of(o, r));
            }
        }
        return rows.stream();
    }

    @ParameterizedTest(name = "{0} {1}")
    @MethodSource("releases")
    void anUnfinishedOperationGivesItsSessionBack(Operation op, Release release) throws Exception {
        Object held = op.hold();
        assertEquals(1, token.borrowedSessions(), "the operation holds a session");
        switch (release) {
            case STARTED_AGAIN: op.again(held); break;
            case FAILED: op.fail(held); break;
            case FINISHED: op.finish(held); break;
            default:
                idle();
                assertEquals(0, token.borrowedSessions(), "the idle operation's session was taken back");
                IllegalStateException e = assertThrows(IllegalStateException.class, () -> op.more(held));
                assertTrue(e.getMessage().contains("idleOperationTimeout"), e.getMessage());
                // Until it is started again, it refuses to go on without its earlier data.
                assertThrows(IllegalStateException.class, () -> op.finish(held));
                op.again(held);
        }
        assertEquals(0, token.borrowedSessions(), "the session came back");
        // And the same engine works again from its start.
        op.again(held);
        op.finish(held);
    }

    private static Object startedCipher(Object held) throws GeneralSecurityException {
        ((Cipher) held).init(Cipher.ENCRYPT_MODE, AES, IV);
        return held;
    }

    @Test
    void moreUnfinishedOperationsThanSessionsAreRefusedAtOnce() throws Exception {
        List<Object> held = new ArrayList<>();
        for (int i = 0; i < SESSIONS; i++) held.add(Operation.CIPHER.hold());
        assertEquals(SESSIONS, token.borrowedSessions());
        // Another operation, and a single call, are refused without waiting.
        for (ProviderException e : List.of(assertThrows(ProviderException.class, Operation.CIPHER::hold),
                assertThrows(ProviderException.class, () -> MessageDigest.getInstance("SHA-256", p).digest(new byte[1])))) {
            assertTrue(e.getMessage().contains("held by an unfinished operation"), e.getMessage());
        }
        Operation.CIPHER.again(held.get(0));
        assertEquals(32, MessageDigest.getInstance("SHA-256", p).digest(new byte[1]).length);
        for (Object o : held) Operation.CIPHER.again(o);
    }

    @Test
    void droppedOperationsComeBackWithoutTheCollector() throws Exception {
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < SESSIONS; i++) Operation.CIPHER.hold();  // dropped at once
            idle();
            for (int i = 0; i < 64; i++) Operation.CIPHER.finish(startedCipher(Cipher.getInstance("AES/CBC/NoPadding", p)));
        }
        assertTrue(token.sessionsReclaimed() >= 3 * SESSIONS, "sessions taken back: " + token.sessionsReclaimed());
    }

    /** A verification that the token answers CKR_SIGNATURE_INVALID. */
    enum Refused {
        RSA("RSA", "SHA256withRSA", 100_000),
        ECDSA("EC", "SHA256withECDSA", 10_000);

        final String keyAlgorithm;
        final String signature;
        final int count;

        Refused(String keyAlgorithm, String signature, int count) {
            this.keyAlgorithm = keyAlgorithm;
            this.signature = signature;
            this.count = count;
        }
    }

    @ParameterizedTest
    @org.junit.jupiter.params.provider.EnumSource(Refused.class)
    void failedVerificationsLeaveTheirSessionsToBeReused(Refused row) throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance(row.keyAlgorithm, row == Refused.RSA ? "SunRsaSign" : "SunEC");
        g.initialize(row == Refused.RSA ? 2048 : 256);
        KeyPair kp = g.generateKeyPair();
        Signature s = Signature.getInstance(row.signature, g.getProvider());
        s.initSign(kp.getPrivate());
        s.update(new byte[] {1});
        byte[] other = s.sign();  // a real signature, of another message
        Signature v = Signature.getInstance(row.signature, p);
        v.initVerify(kp.getPublic());
        v.update(new byte[] {2});
        assertFalse(v.verify(other));
        int opened = token.sessionsOpened();
        int closed = token.sessionsClosedAfterFailure();
        for (int i = 0; i < row.count; i++) {
            v.update(new byte[] {2});
            assertFalse(v.verify(other));
        }
        int openedNow = token.sessionsOpened() - opened;
        int closedNow = token.sessionsClosedAfterFailure() - closed;
        System.out.println(row.count + " failed " + row.signature + " verifications: " + openedNow + " sessions opened, "
                + closedNow + " closed");
        assertEquals(0, openedNow, "sessions opened");
        assertEquals(0, closedNow, "sessions closed");
    }
}
