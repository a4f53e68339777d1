package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import com.ostrel.pkcs11.testing.FaultPlan;
import com.ostrel.pkcs11.testing.FaultPlan.Counts;
import com.ostrel.pkcs11.testing.FaultPlan.Fault;
import java.security.InvalidKeyException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.MessageDigest;
import java.security.ProviderException;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.SignatureException;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import javax.crypto.Cipher;
import javax.crypto.KeyGenerator;
import javax.crypto.Mac;
import javax.crypto.SecretKey;
import javax.crypto.spec.GCMParameterSpec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

/**
 * The provider's failure paths, driven through a module that forwards to the real token and
 * fails the n-th call of a function: each failure raises the exception the JCA method documents,
 * leaves no session, object or operation behind, and the same operation works again at once.
 */
class FailurePathTest {
    private static final int CKR_GENERAL_ERROR = 0x05;
    private static final int CKR_DEVICE_ERROR = 0x30;
    private static final int CKR_DEVICE_MEMORY = 0x31;
    private static final int CKR_DEVICE_REMOVED = 0x32;
    private static final int CKR_SESSION_HANDLE_INVALID = 0xB3;
    private static final int CKR_TOKEN_NOT_PRESENT = 0xE0;

    private static OstrelPKCS11Provider p;
    private static FaultPlan plan;
    private static KeyPair ecPair;
    private static SecretKey aes;
    private static SecretKey hmac;

    /** An operation of the provider, as a caller runs it. */
    interface Operation {
        void run() throws Exception;
    }

    /** One failure path: an operation, the call that fails, and what the caller must see. */
    record Case(String name, Operation operation, Fault fault, Class<? extends Exception> raised) {}

    @BeforeAll
    static void provider() throws Exception {
        plan = FaultPlan.fromRunner();
        plan.set();
        p = TestToken.configured("faults", "");
        String pin = System.getProperty("com.ostrel.provider.pin");
        if (pin != null && !pin.isEmpty()) p.getToken().login(pin.toCharArray());
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        ecPair = g.generateKeyPair();
        aes = keyGenerator("AES", 256).generateKey();
        hmac = keyGenerator("HmacSHA256", 256).generateKey();
    }

    private static KeyGenerator keyGenerator(String algorithm, int bits) throws Exception {
        KeyGenerator g = KeyGenerator.getInstance(algorithm, p);
        g.init(bits);
        return g;
    }

    static void sign() throws Exception {
        Signature s = Signature.getInstance("SHA256withECDSA", p);
        s.initSign(ecPair.getPrivate());
        s.update(new byte[100]);
        assertNotNull(s.sign());
    }

    static void verify() throws Exception {
        Signature s = Signature.getInstance("SHA256withECDSA", p);
        s.initSign(ecPair.getPrivate());
        s.update(new byte[10]);
        byte[] sig = s.sign();
        plan.set(current);  // count from the verification on
        Signature v = Signature.getInstance("SHA256withECDSA", p);
        v.initVerify(ecPair.getPublic());
        v.update(new byte[10]);
        assertTrue(v.verify(sig));
    }

    static void verifyWithSoftwareKey() throws Exception {
        // A new key each time: an imported key is kept while it is in use.
        KeyPairGenerator soft = KeyPairGenerator.getInstance("EC", "SunEC");
        soft.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair pair = soft.generateKeyPair();
        Signature s = Signature.getInstance("SHA256withECDSA", "SunEC");
        s.initSign(pair.getPrivate());
        s.update(new byte[10]);
        byte[] sig = s.sign();
        Signature v = Signature.getInstance("SHA256withECDSA", p);
        v.initVerify(pair.getPublic());
        v.update(new byte[10]);
        assertTrue(v.verify(sig));
    }

    static void gcmEncrypt() throws Exception {
        Cipher c = Cipher.getInstance("AES/GCM/NoPadding", p);
        c.init(Cipher.ENCRYPT_MODE, aes, new GCMParameterSpec(128, new SecureRandom().generateSeed(12)));
        assertEquals(1040, c.doFinal(new byte[1024]).length);
    }

    static void gcmDecrypt() throws Exception {
        byte[] iv = new SecureRandom().generateSeed(12);
        Cipher c = Cipher.getInstance("AES/GCM/NoPadding", p);
        c.init(Cipher.ENCRYPT_MODE, aes, new GCMParameterSpec(128, iv));
        byte[] ct = c.doFinal(new byte[64]);
        plan.set(current);
        Cipher d = Cipher.getInstance("AES/GCM/NoPadding", p);
        d.init(Cipher.DECRYPT_MODE, aes, new GCMParameterSpec(128, iv));
        assertEquals(64, d.doFinal(ct).length);
    }

    static void digest() throws Exception {
        assertEquals(32, MessageDigest.getInstance("SHA-256", p).digest(new byte[100]).length);
    }

    static void mac() throws Exception {
        Mac m = Mac.getInstance("HmacSHA256", p);
        m.init(hmac);
        assertEquals(32, m.doFinal(new byte[100]).length);
    }

    static void random() throws Exception {
        SecureRandom r = SecureRandom.getInstance("PKCS11", p);
        r.nextBytes(new byte[32]);
    }

    static void generateKeyPair() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        assertNotNull(g.generateKeyPair());
    }

    static void generateKey() throws Exception {
        assertNotNull(keyGenerator("AES", 128).generateKey());
    }

    static void loadKeyStore() throws Exception {
        KeyStore ks = KeyStore.getInstance("PKCS11", p);
        ks.load(null, null);
        ks.aliases();
    }

    /** The plan a case runs under, for operations that prepare something before the call counted. */
    private static Fault[] current = {};

    static List<Case> cases() {
        List<Case> c = new ArrayList<>();
        c.add(new Case("sign: the signature fails", FailurePathTest::sign, Fault.at("C_Sign", 1, CKR_DEVICE_ERROR),
                SignatureException.class));
        c.add(new Case("sign: the init fails", FailurePathTest::sign, Fault.at("C_SignInit", 1, CKR_DEVICE_MEMORY),
                SignatureException.class));
        c.add(new Case("verify: the verification fails", FailurePathTest::verify,
                Fault.at("C_Verify", 1, CKR_DEVICE_ERROR), SignatureException.class));
        c.add(new Case("verify: the software key cannot be imported", FailurePathTest::verifyWithSoftwareKey,
                Fault.at("C_CreateObject", 1, CKR_DEVICE_MEMORY), InvalidKeyException.class));
        c.add(new Case("GCM encryption fails", FailurePathTest::gcmEncrypt, Fault.at("C_Encrypt", 1, CKR_DEVICE_ERROR),
                ProviderException.class));
        c.add(new Case("GCM decryption fails (not a bad tag)", FailurePathTest::gcmDecrypt,
                Fault.at("C_Decrypt", 1, CKR_DEVICE_ERROR), ProviderException.class));
        c.add(new Case("digest fails", FailurePathTest::digest, Fault.at("C_Digest", 1, CKR_DEVICE_ERROR),
                ProviderException.class));
        c.add(new Case("HMAC fails", FailurePathTest::mac, Fault.at("C_Sign", 1, CKR_GENERAL_ERROR),
                ProviderException.class));
        c.add(new Case("random fails", FailurePathTest::random, Fault.at("C_GenerateRandom", 1, CKR_DEVICE_ERROR),
                ProviderException.class));
        c.add(new Case("key-pair generation fails", FailurePathTest::generateKeyPair,
                Fault.at("C_GenerateKeyPair", 1, CKR_DEVICE_MEMORY), ProviderException.class));
        c.add(new Case("a generated key pair cannot be read back", FailurePathTest::generateKeyPair,
                Fault.from("C_GetAttributeValue", 1, CKR_DEVICE_ERROR), ProviderException.class));
        c.add(new Case("key generation fails", FailurePathTest::generateKey,
                Fault.at("C_GenerateKey", 1, CKR_DEVICE_MEMORY), ProviderException.class));
        c.add(new Case("the KeyStore's search fails", FailurePathTest::loadKeyStore,
                Fault.at("C_FindObjectsInit", 1, CKR_DEVICE_ERROR), java.io.IOException.class));
        c.add(new Case("the session vanishes under a signature", FailurePathTest::sign,
                Fault.at("C_Sign", 1, CKR_SESSION_HANDLE_INVALID), SignatureException.class));
        return c;
    }

    private static void clean(String what, Operation op) {
        current = new Fault[0];
        plan.set();
        try {
            op.run();
        } catch (Exception e) {
            throw new AssertionError(what + ": fails without a fault: " + e, e);
        }
    }

    @TestFactory
    Stream<DynamicTest> eachFailureRaisesWhatTheMethodDocumentsAndLeavesNothingBehind() {
        return cases().stream().map(c -> DynamicTest.dynamicTest(c.name(), () -> {
            clean(c.name(), c.operation());  // warm: the pool holds what the operation needs
            Counts before = plan.counts();
            current = new Fault[] {c.fault()};
            plan.set(current);
            Exception raised = null;
            try {
                c.operation().run();
            } catch (Exception e) {
                raised = e;
            }
            if (raised == null) fail(c.name() + ": the injected failure went unnoticed");
            if (!c.raised().isInstance(raised)) fail(c.name() + ": raised " + describe(raised), raised);
            assertTrue(String.valueOf(raised.getMessage()).contains("0x"),
                    () -> c.name() + ": the message names no code: " + raisedOf(c));
            current = new Fault[0];
            plan.set();
            Counts after = plan.counts();
            assertEquals(before.objects(), after.objects(), c.name() + ": session objects left behind");
            assertTrue(after.sessions() <= before.sessions(),
                    () -> c.name() + ": sessions " + before.sessions() + " before, " + after.sessions() + " after");
            // No operation left active anywhere: the same operation works again, in a pooled session.
            clean(c.name() + " (again)", c.operation());
            assertTrue(plan.counts().sessions() <= before.sessions(), () -> c.name() + ": sessions after the retry");
        }));
    }

    private static String raisedOf(Case c) {
        try {
            current = new Fault[] {c.fault()};
            plan.set(current);
            c.operation().run();
            return "nothing";
        } catch (Exception e) {
            return describe(e);
        } finally {
            current = new Fault[0];
            plan.set();
        }
    }

    private static String describe(Throwable e) {
        return e.getClass().getName() + ": " + e.getMessage();
    }

    @Test
    void aLostTokenFailsEveryCallAtOnceAndTheProviderRecoversWhenItReturns() throws Exception {
        clean("sign", FailurePathTest::sign);
        Counts before = plan.counts();
        List<Operation> ops = List.of(FailurePathTest::sign, FailurePathTest::gcmEncrypt, FailurePathTest::digest,
                FailurePathTest::mac, FailurePathTest::generateKey);
        current = new Fault[] {Fault.from("*", 1, CKR_DEVICE_REMOVED)};
        plan.set(current);
        for (Operation op : ops) {
            long start = System.nanoTime();
            try {
                op.run();
                fail("an operation succeeded on a token that is gone");
            } catch (Exception e) {
                assertTrue(e instanceof SignatureException || e instanceof ProviderException
                        || e instanceof java.security.GeneralSecurityException, () -> describe(e));
            }
            assertTrue(System.nanoTime() - start < 5_000_000_000L, "a call on a lost token waited");
        }
        current = new Fault[0];
        plan.set();
        for (Operation op : ops) op.run();
        assertTrue(plan.counts().sessions() <= before.sessions() + 1);
    }

    @Test
    void operationsMakeTheFewestCalls() throws Exception {
        // init and the one-shot call, nothing else, once the pool and the keys are warm.
        record Calls(String name, Operation op, String init, String call) {}
        List<Calls> rows = List.of(new Calls("digest", FailurePathTest::digest, "C_DigestInit", "C_Digest"),
                new Calls("HMAC", FailurePathTest::mac, "C_SignInit", "C_Sign"),
                new Calls("GCM encryption", FailurePathTest::gcmEncrypt, "C_EncryptInit", "C_Encrypt"));
        for (Calls row : rows) {
            clean(row.name(), row.op());
            plan.set();
            row.op().run();
            Counts counts = plan.counts();
            int total = counts.calls().values().stream().mapToInt(Integer::intValue).sum();
            assertEquals(1, counts.calls(row.init()), row.name() + ": " + counts.calls());
            assertEquals(1, counts.calls(row.call()), row.name() + ": " + counts.calls());
            assertEquals(2, total, row.name() + ": " + counts.calls());
        }
    }
}
