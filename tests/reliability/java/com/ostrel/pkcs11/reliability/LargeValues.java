package com.ostrel.pkcs11.reliability;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_PBE;
import com.ostrel.pkcs11.PKCS11MechPar_RC5_CBC;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.math.BigInteger;
import java.util.Arrays;

/**
 * Large values through the bridge, each on a thread of its own whose stack
 * is 256 KiB: a server's worker threads are often that small, and nothing
 * the bridge does may need more. Each workload returns normally or throws;
 * {@link #onSmallStack} hands back what it threw.
 */
public final class LargeValues {
    public static final int STACK = 256 * 1024;
    public static final int MIB = 1 << 20;

    private LargeValues() {}

    interface Body {
        void run() throws Exception;
    }

    /** What the body threw on a thread with a 256 KiB stack, or null. */
    static Throwable onSmallStack(Body body) throws InterruptedException {
        Throwable[] thrown = new Throwable[1];
        Thread t = new Thread(null, () -> {
            try {
                body.run();
            } catch (Throwable e) {
                thrown[0] = e;
            }
        }, "256k-stack", STACK);
        t.start();
        t.join();
        return thrown[0];
    }

    /** The bytes the native side expects too: byte i of seed s. */
    public static byte[] pattern(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) b[i] = (byte) (i * 31 + seed + (i >>> 13));
        return b;
    }

    static void check(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    static int[] types(int... t) {
        return t;
    }

    static Object[] values(Object... v) {
        return v;
    }

    // -------------------------------------------------------------------------
    // Against the recording mock: the native side checks what it received.

    /** createObject with a data object whose CKA_VALUE is 64 MiB of pattern(seed 1). */
    public static Throwable createObject64(NativePKCS11Session s) throws InterruptedException {
        return onSmallStack(() -> {
            NativePKCS11Object o = s.createObject(types(0x0, 0x11), values(0, pattern(64 * MIB, 1)));
            check(o != null, "no object");
        });
    }

    /**
     * encrypt of a 64 MiB window at offset 3 of its array into one at offset 5;
     * the module writes pattern(seed 2) and reports its length.
     */
    public static Throwable encrypt64(NativePKCS11Session s) throws InterruptedException {
        return onSmallStack(() -> {
            byte[] in = new byte[64 * MIB + 7];
            System.arraycopy(pattern(64 * MIB, 3), 0, in, 3, 64 * MIB);
            byte[] out = new byte[64 * MIB + 9];
            Arrays.fill(out, (byte) 0x5A);
            int n = s.encrypt(in, 3, 64 * MIB, out, 5);
            check(n == 64 * MIB, "encrypt returned " + n);
            byte[] expected = pattern(64 * MIB, 2);
            check(Arrays.equals(out, 5, 5 + n, expected, 0, n), "the output differs from the module's");
            for (int i = 0; i < 5; i++) check(out[i] == 0x5A, "byte " + i + " before the window was written");
            for (int i = 5 + n; i < out.length; i++) check(out[i] == 0x5A, "byte " + i + " after the output was written");
        });
    }

    /**
     * Mechanisms with multi-megabyte parameters: an 8 MiB IV for DES3-CBC, an
     * RC5-CBC parameter with an 8 MiB IV, a PBE parameter with 4 MiB of
     * password and of salt, a 4 MiB number for a DH derivation.
     */
    public static Throwable largeParameters(NativePKCS11Session s, NativePKCS11Object key) throws InterruptedException {
        return onSmallStack(() -> {
            s.encryptInit(0x133, pattern(8 * MIB, 4), key);
            s.encryptInit(0x332, new PKCS11MechPar_RC5_CBC(4, 12, pattern(8 * MIB, 5)), key);
            PKCS11MechPar_PBE pbe = new PKCS11MechPar_PBE(new byte[8], pattern(4 * MIB, 6), pattern(4 * MIB, 7), 1000);
            s.generateKey(0x3A8, pbe, null, null);
            s.deriveKey(0x21, new BigInteger(1, pattern(4 * MIB, 8)), key, null, null);
        });
    }

    /** A string attribute whose length the module says is `bytes`: refused with a clear message. */
    public static Throwable hugeString(NativePKCS11Object o) throws InterruptedException {
        return onSmallStack(() -> {
            for (int reader = 0; reader < 2; reader++) {
                try {
                    Object v = reader == 0 ? o.getStringAttributeValue(0x3) : o.getAttributeValue(0x3);
                    throw new AssertionError("a value of hundreds of megabytes was read: " + v);
                } catch (PKCS11Exception e) {
                    check(!e.hasErrorCode() && "getStringAttributeValue(): alloca() failed".equals(e.getMessage()),
                          "raised " + e.getMessage());
                }
            }
        });
    }

    /**
     * Values the Java heap cannot hold (a byte attribute and an operation
     * state the module says are 1.5 GiB long): both are refused on the bound
     * all readers share, before any memory is taken; the thread carries on.
     */
    public static Throwable beyondTheHeap(NativePKCS11Object o, NativePKCS11Session s) throws InterruptedException {
        return onSmallStack(() -> {
            try {
                o.getByteArrayAttributeValue(0x11);
                throw new AssertionError("1.5 GiB were read");
            } catch (PKCS11Exception expected) {
                check("NewByteArray() failed".equals(expected.getMessage()), "refused as " + expected.getMessage());
            }
            try {
                s.getOperationState();
                throw new AssertionError("a state of 1.5 GiB was read");
            } catch (PKCS11Exception expected) {
                check("getOperationState(): NewByteArray() failed".equals(expected.getMessage()),
                    "refused as " + expected.getMessage());
            }
        });
    }

    /**
     * Blocks sized from what values claim rather than what they hold: a
     * BigInteger whose bitLength() says 2^31 - 1 bits, alone and 24 times in
     * a template. Each call either succeeds or raises a clear message.
     */
    public static Throwable claimedSizes(NativePKCS11Object o, NativePKCS11Session s) throws InterruptedException {
        return onSmallStack(() -> {
            Liars.LyingBigInteger liar =
                new Liars.LyingBigInteger(new int[] {Integer.MAX_VALUE}, new byte[] {1, 2, 3}, false, false);
            o.setAttributeValue(0x120, liar);
            int[] t = new int[24];
            Object[] v = new Object[24];
            for (int i = 0; i < t.length; i++) {
                t[i] = 0x120;
                v[i] = new Liars.LyingBigInteger(new int[] {Integer.MAX_VALUE}, new byte[] {1}, false, false);
            }
            try {
                s.createObject(t, v);
            } catch (PKCS11Exception e) {
                check("memory allocation for temporary template failed!".equals(e.getMessage()), "raised " + e.getMessage());
            }
        });
    }

    /** A slot list whose first count is 2^31 - 1 and whose second is small. */
    public static Throwable claimedSlots(NativePKCS11 module) throws InterruptedException {
        return onSmallStack(() -> check(module.getSlotList(true).length == 2, "not the two slots of the second answer"));
    }

    // -------------------------------------------------------------------------
    // Against the real token.

    /** A 64 MiB data object made, read back whole and destroyed. */
    public static Throwable tokenObject64(NativePKCS11Session s) throws InterruptedException {
        return onSmallStack(() -> {
            byte[] value = pattern(64 * MIB, 9);
            NativePKCS11Object o = s.createObject(types(0x0, 0x1, 0x2, 0x3, 0x11),
                values(0, Boolean.FALSE, Boolean.FALSE, "large", value));
            byte[] back = o.getByteArrayAttributeValue(0x11);
            check(Arrays.equals(value, back), "the value read back differs (" + back.length + " bytes)");
            o.destroy();
        });
    }

    /** 64 MiB encrypted with DES3-ECB in one window and decrypted back. */
    public static Throwable tokenEncrypt64(NativePKCS11Session s, NativePKCS11Object des3Key) throws InterruptedException {
        return onSmallStack(() -> {
            byte[] plain = pattern(64 * MIB, 10);
            byte[] cipher = new byte[64 * MIB];
            s.encryptInit(0x132, null, des3Key);
            int n = s.encrypt(plain, 0, plain.length, cipher, 0);
            check(n == 64 * MIB, "encrypt returned " + n);
            check(!Arrays.equals(plain, cipher), "nothing was encrypted");
            byte[] back = new byte[64 * MIB];
            s.decryptInit(0x132, null, des3Key);
            int m = s.decrypt(cipher, 0, n, back, 0);
            check(m == n && Arrays.equals(plain, back), "the round trip differs");
        });
    }
}
