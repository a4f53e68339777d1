package com.ostrel.pkcs11.stress;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11SessionInfo;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.KeyFactory;
import java.security.MessageDigest;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.RSAPublicKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HexFormat;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CountDownLatch;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * One thread of the stress run: two sessions of its own, an RSA key pair and
 * a DES3 key of its own, then random steps until the deadline. Every result
 * is checked against the Java platform or a known answer; the first wrong
 * result or exception ends the thread's work and is reported.
 */
final class Worker implements Runnable {
    /** What all workers share: the token, the deadline and the points where they wait for each other. */
    static final class Shared {
        final NativePKCS11Slot slot;
        final String userPin;
        final CountDownLatch ready, go = new CountDownLatch(1), stopped, finished;
        long deadline;   // published to the workers by go

        Shared(NativePKCS11Slot slot, String userPin, int threads) {
            this.slot = slot;
            this.userPin = userPin;
            this.ready = new CountDownLatch(threads);
            this.stopped = new CountDownLatch(threads);
            this.finished = new CountDownLatch(threads);
        }

        /** Starts the clock: the workers work for this many seconds from now. */
        void start(int seconds) {
            deadline = System.nanoTime() + seconds * 1_000_000_000L;
            go.countDown();
        }
    }

    /** Operations done, by kind; each one checked. */
    static final class Counts {
        long signatures, ciphers, digests, randoms, objects, sessions;

        void add(Counts o) {
            signatures += o.signatures;
            ciphers += o.ciphers;
            digests += o.digests;
            randoms += o.randoms;
            objects += o.objects;
            sessions += o.sessions;
        }

        long operations() { return signatures + ciphers + digests + randoms + objects + sessions; }

        @Override
        public String toString() {
            return "sign+verify " + signatures + ", DES3 encrypt+decrypt " + ciphers + ", SHA-1 digests " + digests
                    + ", random " + randoms + ", objects created+found+read+destroyed " + objects
                    + ", sessions opened+closed (with slot and mechanism lists) " + sessions;
        }
    }

    /** A result that differs from the expected one. */
    static final class WrongResult extends RuntimeException {
        private static final long serialVersionUID = 1L;

        WrongResult(String message) { super(message); }
    }

    private static final byte SENTINEL = 0x5A;
    // SHA-1 known answers (FIPS 180 examples).
    private static final String[][] SHA1_KNOWN = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };

    private final int id;
    private final Random rng;
    private final Shared shared;
    private final Counts counts = new Counts();
    private final List<String> failures = Collections.synchronizedList(new ArrayList<>());
    private final String application;   // CKA_APPLICATION of this worker's data objects
    private String step = "setting up";
    private long serial;

    private final NativePKCS11Session[] sessions = new NativePKCS11Session[2];
    private NativePKCS11Object privateKey, publicKey, desKey;
    private PublicKey platformPublicKey;
    private byte[] desValue;
    private final MessageDigest sha1;
    private final Signature platformVerifier;
    private final Cipher platformCipher;

    Worker(int id, long seed, Shared shared) throws Exception {
        this.id = id;
        this.rng = new Random(seed);
        this.shared = shared;
        this.application = "ostrel stress worker " + id;
        this.sha1 = MessageDigest.getInstance("SHA-1");
        this.platformVerifier = Signature.getInstance("SHA1withRSA");
        this.platformCipher = Cipher.getInstance("DESede/CBC/PKCS5Padding");
    }

    Counts counts() { return counts; }

    /** What went wrong so far (read while the worker may still be running when it hangs). */
    List<String> failures() {
        synchronized (failures) {
            return new ArrayList<>(failures);
        }
    }

    @Override
    public void run() {
        boolean setUp = false;
        try {
            setUp();
            setUp = true;
            shared.ready.countDown();
            shared.go.await();
            while (System.nanoTime() < shared.deadline) oneStep();
        } catch (Throwable t) {
            fail(t);
        } finally {
            if (!setUp) shared.ready.countDown();
            // Sessions close (and take their keys with them) only once every
            // worker has stopped working.
            shared.stopped.countDown();
            try {
                shared.stopped.await();
                for (NativePKCS11Session s : sessions) {
                    if (s != null) s.close();
                }
            } catch (Throwable t) {
                step = "closing sessions";
                fail(t);
            }
            shared.finished.countDown();
        }
    }

    private void fail(Throwable t) {
        StringBuilder b = new StringBuilder("worker " + id + ", " + step + ": " + t);
        StackTraceElement[] trace = t.getStackTrace();
        for (int i = 0; i < Math.min(6, trace.length); i++) b.append("\n      at ").append(trace[i]);
        failures.add(b.toString());
    }

    private static void check(boolean condition, String what) {
        if (!condition) throw new WrongResult(what);
    }

    // ------------------------------------------------------------------------

    private void setUp() throws Exception {
        for (int i = 0; i < sessions.length; i++) {
            sessions[i] = shared.slot.openSession(ConcurrencyStress.RW_SESSION, null, null);
        }
        try {
            sessions[0].login(false, shared.userPin);
        } catch (PKCS11Exception e) {
            if (e.getErrorCode() != CKR_USER_ALREADY_LOGGED_IN) throw e;
        }
        // Every key is a private session object: SoftHSM2 has a race of its own
        // between searches and public session objects going away.
        Object[][] pub = {
            {CKA_TOKEN, false}, {CKA_PRIVATE, true}, {CKA_MODULUS_BITS, 1024},
            {CKA_PUBLIC_EXPONENT, BigInteger.valueOf(65537)}, {CKA_VERIFY, true},
        };
        Object[][] priv = {{CKA_TOKEN, false}, {CKA_PRIVATE, true}, {CKA_SENSITIVE, true}, {CKA_SIGN, true}};
        PKCS11Object[] pair = sessions[0].generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                types(pub), values(pub), types(priv), values(priv));
        privateKey = (NativePKCS11Object) pair[0];
        publicKey = (NativePKCS11Object) pair[1];
        check(publicKey.getIntAttributeValue(CKA_CLASS) == CKO_PUBLIC_KEY, "key pair: second key is the public one");
        BigInteger modulus = publicKey.getBigIntegerAttributeValue(CKA_MODULUS);
        check(modulus.bitLength() == 1024, "key pair: 1024-bit modulus");
        platformPublicKey = KeyFactory.getInstance("RSA").generatePublic(
                new RSAPublicKeySpec(modulus, publicKey.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT)));

        desValue = withOddParity(randomBytes(24));
        Object[][] des = {
            {CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_TOKEN, false}, {CKA_PRIVATE, true},
            {CKA_SENSITIVE, false}, {CKA_EXTRACTABLE, true}, {CKA_ENCRYPT, true}, {CKA_DECRYPT, true},
            {CKA_VALUE, desValue},
        };
        desKey = sessions[1].createObject(types(des), values(des));
        check(Arrays.equals(desValue, desKey.getByteArrayAttributeValue(CKA_VALUE)), "DES3 key value reads back");
    }

    private void oneStep() throws Exception {
        int pick = rng.nextInt(100);
        if (pick < 20) {
            step = "sign and verify";
            signAndVerify();
            counts.signatures++;
        } else if (pick < 40) {
            step = "encrypt and decrypt";
            encryptAndDecrypt();
            counts.ciphers++;
        } else if (pick < 55) {
            step = "digest";
            digest();
            counts.digests++;
        } else if (pick < 65) {
            step = "random";
            random();
            counts.randoms++;
        } else if (pick < 95) {
            step = "objects";
            counts.objects += objects();
        } else {
            step = "session";
            session();
            counts.sessions++;
        }
    }

    private NativePKCS11Session anySession() {
        return sessions[rng.nextInt(sessions.length)];
    }

    private void signAndVerify() throws Exception {
        NativePKCS11Session s = anySession();
        byte[] data = randomBytes(1 + rng.nextInt(300));
        int inOff = rng.nextInt(8);
        byte[] in = embedded(data, inOff);
        byte[] out = sentinels(128 + 16);
        int outOff = rng.nextInt(16);
        s.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
        check(s.sign(in, inOff, data.length, out, outOff) == 128, "sign returns the modulus length");
        checkWindowOnly(out, outOff, 128, "sign");
        byte[] signature = Arrays.copyOfRange(out, outOff, outOff + 128);

        platformVerifier.initVerify(platformPublicKey);
        platformVerifier.update(data);
        check(platformVerifier.verify(signature), "the Java platform accepts the signature");

        NativePKCS11Session v = anySession();
        v.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
        check(v.verify(in, inOff, data.length, signature, 0, signature.length), "the token accepts its signature");

        if (rng.nextBoolean()) {
            // Multi-part signing gives the same (deterministic) signature.
            s.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
            for (int[] c : chunks(data.length)) s.signUpdate(in, inOff + c[0], c[1]);
            byte[] again = new byte[128];
            check(s.signFinal(again, 0) == 128, "signFinal returns the modulus length");
            check(Arrays.equals(signature, again), "multi-part signature equals single-part one");
            v.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
            for (int[] c : chunks(data.length)) v.verifyUpdate(in, inOff + c[0], c[1]);
            check(v.verifyFinal(again, 0, again.length), "multi-part verification accepts it");
        } else {
            byte[] tampered = signature.clone();
            tampered[rng.nextInt(tampered.length)] ^= (byte) (1 << rng.nextInt(8));
            v.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
            check(!v.verify(data, 0, data.length, tampered, 0, tampered.length), "a tampered signature is refused");
        }
    }

    private void encryptAndDecrypt() throws Exception {
        byte[] iv = randomBytes(8);
        byte[] data = randomBytes(rng.nextInt(200));
        platformCipher.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(desValue, "DESede"), new IvParameterSpec(iv));
        byte[] expected = platformCipher.doFinal(data);

        NativePKCS11Session s = anySession();
        s.encryptInit(CKM_DES3_CBC_PAD, iv.clone(), desKey);
        byte[] cipherText = rng.nextBoolean()
                ? singlePart(s::encrypt, data, expected.length)
                : multiPart(s::encryptUpdate, s::encryptFinal, data, expected.length);
        check(Arrays.equals(expected, cipherText), "ciphertext equals the Java platform's");

        NativePKCS11Session d = anySession();
        d.decryptInit(CKM_DES3_CBC_PAD, iv.clone(), desKey);
        byte[] plain = rng.nextBoolean()
                ? singlePart(d::decrypt, cipherText, data.length)
                : multiPart(d::decryptUpdate, d::decryptFinal, cipherText, data.length);
        check(Arrays.equals(data, plain), "decryption gives back the data");
    }

    private void digest() throws Exception {
        byte[] data;
        byte[] expected;
        if (rng.nextInt(4) == 0) {
            String[] known = SHA1_KNOWN[rng.nextInt(SHA1_KNOWN.length)];
            data = known[0].getBytes(StandardCharsets.US_ASCII);
            expected = HexFormat.of().parseHex(known[1]);
        } else {
            data = randomBytes(rng.nextInt(1000));
            expected = sha1.digest(data);
        }
        check(Arrays.equals(expected, tokenDigest(anySession(), data)), "SHA-1 digest equals the known answer");
    }

    private byte[] tokenDigest(NativePKCS11Session s, byte[] data) throws Exception {
        int inOff = rng.nextInt(8);
        byte[] in = embedded(data, inOff);
        byte[] out = sentinels(20 + 8);
        int outOff = rng.nextInt(8);
        s.digestInit(CKM_SHA_1, null);
        int n;
        if (rng.nextBoolean()) {
            n = s.digest(in, inOff, data.length, out, outOff);
        } else {
            for (int[] c : chunks(data.length)) s.digestUpdate(in, inOff + c[0], c[1]);
            n = s.digestFinal(out, outOff);
        }
        check(n == 20, "a SHA-1 digest has 20 bytes");
        checkWindowOnly(out, outOff, 20, "digest");
        return Arrays.copyOfRange(out, outOff, outOff + 20);
    }

    private void random() throws Exception {
        NativePKCS11Session s = anySession();
        int len = 16 + rng.nextInt(48);
        int off = rng.nextInt(8);
        byte[] first = sentinels(off + len + 8);
        byte[] second = sentinels(off + len + 8);
        s.generateRandom(first, off, len);
        s.generateRandom(second, off, len);
        checkWindowOnly(first, off, len, "generateRandom");
        checkWindowOnly(second, off, len, "generateRandom");
        check(!Arrays.equals(first, second), "two random draws differ");
        byte[] window = Arrays.copyOfRange(first, off, off + len);
        byte[] untouched = new byte[len];
        Arrays.fill(untouched, SENTINEL);
        check(!Arrays.equals(window, untouched), "the random bytes were written");
    }

    /** Creates a few data objects, finds and reads each, destroys them; returns how many. */
    private int objects() throws Exception {
        int n = 1 + rng.nextInt(3);
        NativePKCS11Object[] made = new NativePKCS11Object[n];
        String[] labels = new String[n];
        byte[][] valuesMade = new byte[n][];
        for (int i = 0; i < n; i++) {
            labels[i] = "w" + id + "-" + (serial++);
            valuesMade[i] = randomBytes(1 + rng.nextInt(64));
            Object[][] t = {
                {CKA_CLASS, CKO_DATA}, {CKA_TOKEN, false}, {CKA_PRIVATE, true}, {CKA_LABEL, labels[i]},
                {CKA_APPLICATION, application}, {CKA_VALUE, valuesMade[i]},
            };
            made[i] = anySession().createObject(types(t), values(t));
            check(made[i].getObjectID() != 0, "createObject returns a handle");
        }
        // All of this worker's objects, and only they, carry its application name.
        check(countMine() == n, "a search by this worker's application finds exactly its " + n + " objects");
        for (int i = 0; i < n; i++) {
            NativePKCS11Object found = findOne(labels[i], made[i].getObjectID());
            check(Arrays.equals(valuesMade[i], found.getByteArrayAttributeValue(CKA_VALUE)), "CKA_VALUE reads back");
            check(labels[i].equals(found.getStringAttributeValue(CKA_LABEL)), "CKA_LABEL reads back");
            check(application.equals(found.getStringAttributeValue(CKA_APPLICATION)), "CKA_APPLICATION reads back");
            check(found.getBoolAttributeValue(CKA_PRIVATE), "CKA_PRIVATE reads back true");
            check(found.getIntAttributeValue(CKA_CLASS) == CKO_DATA, "CKA_CLASS reads back");
            if (rng.nextInt(4) == 0) {
                String renamed = labels[i] + "-renamed";
                found.setAttributeValue(CKA_LABEL, renamed);
                labels[i] = renamed;
                findOne(renamed, made[i].getObjectID());
            }
        }
        for (int i = 0; i < n; i++) {
            (rng.nextBoolean() ? made[i] : findOne(labels[i], made[i].getObjectID())).destroy();
            check(countLabelled(labels[i]) == 0, "a destroyed object is no longer found");
        }
        check(countMine() == 0, "no object of this worker is left");
        return n;
    }

    private int countLabelled(String label) throws Exception {
        return ConcurrencyStress.countObjects(anySession(), labelTemplateTypes(), labelTemplateValues(label));
    }

    /** The number of data objects that carry this worker's application name. */
    private int countMine() throws Exception {
        return ConcurrencyStress.countObjects(anySession(), new int[] {CKA_APPLICATION}, new Object[] {application});
    }

    private static int[] labelTemplateTypes() {
        return new int[] {CKA_CLASS, CKA_LABEL};
    }

    private static Object[] labelTemplateValues(String label) {
        return new Object[] {CKO_DATA, label};
    }

    /** The one object with this label, which must have this handle. */
    private NativePKCS11Object findOne(String label, int handle) throws Exception {
        NativePKCS11Session s = anySession();
        s.findObjectsInit(labelTemplateTypes(), labelTemplateValues(label));
        List<NativePKCS11Object> found = new ArrayList<>();
        for (NativePKCS11Object o = s.findObject(); o != null; o = s.findObject()) found.add(o);
        s.findObjectsFinal();
        check(found.size() == 1, "one object labelled " + label + " is found, not " + found.size());
        check(found.get(0).getObjectID() == handle, "the object found is the one created");
        check(found.get(0).getSession() == s, "the object found belongs to the searching session");
        return found.get(0);
    }

    /** A short-lived session: opened, checked, used once, closed; and the module's lists read. */
    private void session() throws Exception {
        NativePKCS11Session s = shared.slot.openSession(ConcurrencyStress.RW_SESSION, null, null);
        try {
            PKCS11SessionInfo info = s.getInfo();
            check(info.getState() == CKS_RW_USER_FUNCTIONS, "a new session shares the user's login");
            check(ConcurrencyStress.LABEL.equals(shared.slot.getTokenInfo().getLabel()), "the token label reads back");
            boolean listed = false;
            for (PKCS11Slot slot : shared.slot.getPKCS11().getSlotList(true)) {
                listed |= slot.getSlotID() == shared.slot.getSlotID();
            }
            check(listed, "the token's slot is in the slot list");
            int[] mechanisms = shared.slot.getMechanismList();
            check(Arrays.stream(mechanisms).anyMatch(m -> m == CKM_SHA_1)
                    && Arrays.stream(mechanisms).anyMatch(m -> m == CKM_DES3_CBC_PAD), "the mechanism list");
            String[] known = SHA1_KNOWN[1];
            check(Arrays.equals(HexFormat.of().parseHex(known[1]),
                    tokenDigest(s, known[0].getBytes(StandardCharsets.US_ASCII))), "SHA-1(\"abc\") in a new session");
        } finally {
            s.close();
        }
    }

    // ------------------------------------------------------------------------

    interface InOut {
        int apply(byte[] in, int inOff, int inLen, byte[] out, int outOff) throws PKCS11Exception;
    }

    interface Final {
        int apply(byte[] out, int outOff) throws PKCS11Exception;
    }

    /** One call over the whole input, the output landing at an offset in a larger array. */
    private byte[] singlePart(InOut op, byte[] data, int expectedLength) throws Exception {
        int inOff = rng.nextInt(8);
        byte[] in = embedded(data, inOff);
        int outOff = rng.nextInt(8);
        byte[] out = sentinels(outOff + expectedLength + 8);
        int n = op.apply(in, inOff, data.length, out, outOff);
        check(n == expectedLength, "single-part output has " + expectedLength + " bytes, not " + n);
        checkWindowOnly(out, outOff, n, "single-part output");
        return Arrays.copyOfRange(out, outOff, outOff + n);
    }

    /**
     * Updates over random chunks, then the final part, written one after the
     * other. The module may ask for room beyond what an update finally writes
     * (SoftHSM2 asks for the input length plus what it holds back), so the
     * output array has spare room.
     */
    private byte[] multiPart(InOut update, Final last, byte[] data, int expectedLength) throws Exception {
        byte[] out = sentinels(Math.max(expectedLength, data.length) + 32);
        int pos = 0;
        for (int[] c : chunks(data.length)) {
            int n = update.apply(data, c[0], c[1], out, pos);
            check(n >= 0 && pos + n <= out.length, "an update writes within its room");
            pos += n;
        }
        pos += last.apply(out, pos);
        check(pos == expectedLength, "multi-part output has " + expectedLength + " bytes, not " + pos);
        checkWindowOnly(out, 0, pos, "multi-part output");
        return Arrays.copyOf(out, pos);
    }

    /**
     * Random (offset, length) chunks that cover 0..length; empty only for
     * empty data (SoftHSM2 refuses an empty C_DecryptUpdate in padding mode
     * with CKR_BUFFER_TOO_SMALL, whatever the room).
     */
    private List<int[]> chunks(int length) {
        List<int[]> list = new ArrayList<>();
        int pos = 0;
        while (pos < length) {
            int n = Math.min(length - pos, 1 + rng.nextInt(40));
            list.add(new int[] {pos, n});
            pos += n;
        }
        if (list.isEmpty()) list.add(new int[] {0, 0});
        return list;
    }

    private byte[] randomBytes(int n) {
        byte[] b = new byte[n];
        rng.nextBytes(b);
        return b;
    }

    /** data at offset off of a larger array whose other bytes are random. */
    private byte[] embedded(byte[] data, int off) {
        byte[] in = randomBytes(off + data.length + rng.nextInt(8));
        System.arraycopy(data, 0, in, off, data.length);
        return in;
    }

    private static byte[] sentinels(int n) {
        byte[] b = new byte[n];
        Arrays.fill(b, SENTINEL);
        return b;
    }

    /** The bytes outside out[off, off+len) still hold the sentinel. */
    private static void checkWindowOnly(byte[] out, int off, int len, String what) {
        for (int i = 0; i < out.length; i++) {
            if (i < off || i >= off + len) check(out[i] == SENTINEL, what + " wrote outside its window at " + i);
        }
    }

    private static byte[] withOddParity(byte[] key) {
        for (int i = 0; i < key.length; i++) {
            int b = key[i] & 0xFE;
            key[i] = (byte) (Integer.bitCount(b) % 2 == 0 ? b | 1 : b);
        }
        return key;
    }

    private static int[] types(Object[][] template) {
        int[] t = new int[template.length];
        for (int i = 0; i < t.length; i++) t[i] = (Integer) template[i][0];
        return t;
    }

    private static Object[] values(Object[][] template) {
        Object[] v = new Object[template.length];
        for (int i = 0; i < v.length; i++) v[i] = template[i][1];
        return v;
    }
}
