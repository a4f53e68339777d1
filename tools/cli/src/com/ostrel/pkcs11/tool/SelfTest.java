package com.ostrel.pkcs11.tool;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_GCM;
import com.ostrel.pkcs11.PKCS11MechanismInfo;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11SessionInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.io.PrintStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * A round of the common operations on one logged-in R/W session, one line per step. Every
 * object it makes is a session object (CKA_TOKEN false), or a token object when asked for
 * (for tokens that make no session objects), and is destroyed again, so the token is left
 * as it was.
 */
final class SelfTest {
    /** Where the user PIN comes from; null when there is none to be had. */
    interface PinSource {
        char[] read(String tokenLabel);
    }

    /** Raised by a PinSource that has a PIN setting it cannot use; the message says why. */
    static final class NoPin extends RuntimeException {
        private static final long serialVersionUID = 1L;

        NoPin(String message) {
            super(message);
        }
    }

    /** Why there is no PIN, when the source said so. */
    private String noPinReason;

    /** A step's check that did not hold; the message says what was seen. */
    private static final class StepFailure extends Exception {
        private static final long serialVersionUID = 1L;

        StepFailure(String message) {
            super(message);
        }
    }

    /** A step that cannot run: something it needs is missing. Not a failure. */
    private static final class Skip extends Exception {
        private static final long serialVersionUID = 1L;

        Skip(String message) {
            super(message);
        }
    }

    private interface Action {
        /** Runs the step; returns a short note for its line. */
        String run() throws PKCS11Exception, StepFailure, Skip;
    }

    static final String LABEL = "token-tool self-test";
    private static final int RSA_BITS = 2048;
    private static final String SHA1_OF_ABC = "a9993e364706816aba3e25717850c26c9cd0d89d";
    private static final String SHA256_OF_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    /** The DER object identifier of the P-256 curve, as CKA_EC_PARAMS takes it. */
    private static final byte[] P256_OID = {0x06, 0x08, 0x2A, (byte) 0x86, 0x48, (byte) 0xCE, 0x3D, 0x03, 0x01, 0x07};
    private static final int FIND_LIMIT = 1000;
    /** The token flags that count down to a locked user PIN (CKF_USER_PIN_*). */
    private static final int USER_PIN_COUNT_LOW = 0x10000;
    private static final int USER_PIN_FINAL_TRY = 0x20000;
    private static final int USER_PIN_LOCKED = 0x40000;
    private static final int NAME_WIDTH = 36;
    private static final String[] SESSION_STATES = {
        "RO_PUBLIC_SESSION", "RO_USER_FUNCTIONS", "RW_PUBLIC_SESSION", "RW_USER_FUNCTIONS", "RW_SO_FUNCTIONS",
    };

    private final PrintStream out;
    private final NativePKCS11Slot slot;
    private final PKCS11TokenInfo token;
    private final Map<Integer, PKCS11MechanismInfo> mechanisms;
    private final PinSource pins;
    private final boolean tokenObjects;
    /** The token is write-protected: the session is read-only, which session objects allow. */
    private final boolean readOnly;
    /** Where the PIN came from, for the hint after a wrong one ("PKCS11_PIN", "the terminal"). */
    private final String pinOrigin;
    /** Mechanisms the self-test leaves out (--without), though the token lists them. */
    private final java.util.Set<Integer> leftOut = new java.util.HashSet<>();
    /** Why the token made no key pair of session objects; null while none was refused. */
    private String noSessionObjects;

    private int passed;
    private int failed;
    private int skipped;

    private NativePKCS11Session session;
    private boolean loggedInByUs;
    private boolean loginDone;
    private int rsaBits;
    private NativePKCS11Object publicKey;
    private NativePKCS11Object privateKey;
    private NativePKCS11Object desKey;
    private NativePKCS11Object aesKey;
    private final List<NativePKCS11Object> created = new ArrayList<>();
    private final byte[] message = "The token tool signs this message.".getBytes(StandardCharsets.US_ASCII);
    private byte[] signature;
    private byte[] iv;
    private final byte[] plain = Arrays.copyOf("token tool DES3-CBC round trip".getBytes(StandardCharsets.US_ASCII), 32);
    private byte[] cipher;

    SelfTest(PrintStream out, NativePKCS11Slot slot, PKCS11TokenInfo token,
             Map<Integer, PKCS11MechanismInfo> mechanisms, PinSource pins, String pinOrigin, boolean tokenObjects) {
        this.out = out;
        this.slot = slot;
        this.token = token;
        this.mechanisms = mechanisms;
        this.pins = pins;
        this.pinOrigin = pinOrigin;
        this.tokenObjects = tokenObjects;
        this.readOnly = (token.getFlags() & TOKEN_CKF_WRITE_PROTECTED) != 0;
    }

    /** Leaves these mechanisms out of the steps that would use them. */
    void leaveOut(java.util.Set<Integer> mechanismTypes) {
        leftOut.addAll(mechanismTypes);
    }

    /** Runs every step; true when none failed. */
    boolean run() {
        boolean loginRequired = (token.getFlags() & TOKEN_CKF_LOGIN_REQUIRED) != 0;
        // The PIN is asked for before the first line, so that the prompt stands on its own.
        char[] pin = null;
        try {
            if (loginRequired) pin = pins.read(Printable.of(token.getLabel()));
        } catch (NoPin e) {
            noPinReason = e.getMessage();
        }
        try {
            out.println("Self-test on slot " + Inspector.slotName(slot.getSlotID()) + ", token \""
                    + Printable.of(token.getLabel()) + "\" (" + (tokenObjects
                            ? "token objects, destroyed at the end"
                            : "session objects only: the token is left unchanged") + ")");
            if (readOnly) {
                out.println("  The token is flagged write-protected: the self-test runs in a read-only session,"
                        + " whose session objects the token may still make.");
            }
            steps(loginRequired, pin);
        } finally {
            if (pin != null) Arrays.fill(pin, '\0');
        }
        if (failed == 0) {
            out.println("Self-test: all " + passed + " steps OK" + (skipped > 0 ? ", " + skipped + " skipped" : ""));
        } else {
            out.println("Self-test: " + failed + " failed, " + skipped + " skipped, " + passed + " OK");
        }
        return failed == 0;
    }

    private void steps(boolean loginRequired, char[] pin) {
        step(readOnly ? "open R/O session" : "open R/W session", () -> {
            session = slot.openSession(CKF_SERIAL_SESSION | (readOnly ? 0 : CKF_RW_SESSION), null, null);
            return "session " + Names.hex(session.getSessionID());
        });
        step("log in as user", () -> login(loginRequired, pin));
        step("read session information", () -> {
            needSession();
            PKCS11SessionInfo info = session.getInfo();
            int state = info.getState();
            String name = state >= 0 && state < SESSION_STATES.length ? SESSION_STATES[state] : Names.hex(state);
            if (!readOnly && (info.getFlags() & CKF_RW_SESSION) == 0) throw new StepFailure("the session is not R/W: " + name);
            return "state " + name + ", flags " + Names.hex(info.getFlags()) + " " + Names.sessionFlags(info.getFlags());
        });

        rsaBits = rsaBits();
        step("generate RSA key pair (" + rsaBits + " bits)", this::generateKeyPair);
        step("read public key attributes", this::readPublicKey);
        step("generate DES3 key", this::generateDesKey);

        step("sign (CKM_SHA1_RSA_PKCS)", () -> {
            need(privateKey, noKeyPair());
            offered(CKM_SHA1_RSA_PKCS);
            session.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
            byte[] buffer = new byte[Math.max(1024, (rsaBits + 7) / 8)];
            int n = session.sign(message, 0, message.length, buffer, 0);
            if (n <= 0) throw new StepFailure("empty signature");
            signature = Arrays.copyOf(buffer, n);
            return n + "-byte signature";
        });
        step("verify (CKM_SHA1_RSA_PKCS)", () -> {
            need(signature, noSessionObjects != null ? noKeyPair() : "no signature");
            session.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
            if (!session.verify(message, 0, message.length, signature, 0, signature.length)) {
                throw new StepFailure("the genuine signature was rejected");
            }
            return "signature accepted";
        });
        step("verify a tampered signature", () -> {
            need(signature, noSessionObjects != null ? noKeyPair() : "no signature");
            byte[] tampered = signature.clone();
            tampered[tampered.length / 2] ^= 0x01;
            session.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
            if (session.verify(message, 0, message.length, tampered, 0, tampered.length)) {
                throw new StepFailure("the tampered signature was accepted");
            }
            return "rejected (false)";
        });

        step("encrypt (CKM_DES3_CBC)", () -> {
            need(desKey, "no DES3 key");
            offered(CKM_DES3_CBC);
            iv = new byte[8];
            new SecureRandom().nextBytes(iv);
            session.encryptInit(CKM_DES3_CBC, iv.clone(), desKey);
            byte[] buffer = new byte[plain.length + 8];
            int n = session.encrypt(plain, 0, plain.length, buffer, 0);
            if (n != plain.length) throw new StepFailure(n + " bytes of ciphertext for " + plain.length + " bytes");
            cipher = Arrays.copyOf(buffer, n);
            if (Arrays.equals(cipher, plain)) throw new StepFailure("the ciphertext equals the plaintext");
            return n + " bytes";
        });
        step("decrypt (CKM_DES3_CBC)", () -> {
            need(cipher, "no ciphertext");
            session.decryptInit(CKM_DES3_CBC, iv.clone(), desKey);
            byte[] buffer = new byte[cipher.length + 8];
            int n = session.decrypt(cipher, 0, cipher.length, buffer, 0);
            if (n != plain.length || !Arrays.equals(Arrays.copyOf(buffer, n), plain)) {
                throw new StepFailure("the decrypted " + n + " bytes differ from the plaintext");
            }
            return "round trip matches";
        });

        step("digest (CKM_SHA_1 of \"abc\")", () -> {
            needSession();
            offered(CKM_SHA_1);
            session.digestInit(CKM_SHA_1, null);
            byte[] abc = "abc".getBytes(StandardCharsets.US_ASCII);
            byte[] buffer = new byte[64];
            int n = session.digest(abc, 0, abc.length, buffer, 0);
            String digest = Names.hexBytes(buffer, n);
            if (!digest.equals(SHA1_OF_ABC)) throw new StepFailure("got " + digest + ", expected " + SHA1_OF_ABC);
            return "known answer " + digest.substring(0, 8) + "...";
        });
        laterSteps();
        step("generate random", () -> {
            needSession();
            if ((token.getFlags() & TOKEN_CKF_RNG) == 0) throw new Skip("the token has no random number generator (no RNG flag)");
            byte[] first = new byte[32];
            byte[] second = new byte[32];
            session.generateRandom(first, 0, first.length);
            session.generateRandom(second, 0, second.length);
            if (Arrays.equals(first, new byte[32]) || Arrays.equals(first, second)) {
                throw new StepFailure("two draws of 32 bytes are zero or equal");
            }
            return "2 x 32 bytes, distinct";
        });

        step("find the test objects", () -> {
            needSession();
            // With nothing made (after a failed login, say) the search would check nothing.
            if (created.isEmpty()) throw new Skip("no test object was made");
            int found = findTestObjects();
            if (found != created.size()) throw new StepFailure("found " + found + ", made " + created.size());
            return "found " + found + " of " + created.size();
        });
        step("destroy the test objects", () -> {
            needSession();
            if (created.isEmpty()) throw new Skip("no test object was made");
            PKCS11Exception first = null;
            int destroyed = 0;
            for (NativePKCS11Object object : created) {
                try {
                    object.destroy();
                    destroyed++;
                } catch (PKCS11Exception e) {
                    if (first == null) first = e;
                }
            }
            if (first != null) throw first;
            int left = findTestObjects();
            created.clear();
            if (left != 0) throw new StepFailure(left + " left after destroying " + destroyed);
            return destroyed + " destroyed, none left";
        });
        step("log out", () -> {
            needSession();
            if (!loggedInByUs) {
                if (!loginDone) throw new Skip("not logged in");
                return "not needed";
            }
            session.logout();
            return "logged out";
        });
        step("close session", () -> {
            needSession();
            session.close();
            session = null;
            return "closed";
        });
    }

    /** Steps with the mechanisms later versions of the standard defined, where the token lists them. */
    private void laterSteps() {
        step("digest (CKM_SHA256 of \"abc\")", () -> {
            needSession();
            offered(CKM_SHA256);
            session.digestInit(CKM_SHA256, null);
            byte[] abc = "abc".getBytes(StandardCharsets.US_ASCII);
            byte[] buffer = new byte[64];
            String digest = Names.hexBytes(buffer, session.digest(abc, 0, abc.length, buffer, 0));
            if (!digest.equals(SHA256_OF_ABC)) throw new StepFailure("got " + digest + ", expected " + SHA256_OF_ABC);
            return "known answer " + digest.substring(0, 8) + "...";
        });
        step("AES-CBC round trip (CKM_AES_CBC_PAD)", () -> {
            byte[] blockIv = random(16);
            byte[] sealed = aesRoundTrip(CKM_AES_CBC_PAD, blockIv, blockIv);
            return sealed.length + " bytes of ciphertext, round trip matches";
        });
        step("AES-GCM round trip (CKM_AES_GCM)", () -> {
            PKCS11MechPar_GCM parameter = new PKCS11MechPar_GCM(random(12), message, 128);
            byte[] sealed = aesRoundTrip(CKM_AES_GCM, parameter, parameter);
            sealed[sealed.length - 1] ^= 0x01;
            session.decryptInit(CKM_AES_GCM, parameter, aesKey);
            byte[] buffer = new byte[sealed.length];
            try {
                session.decrypt(sealed, 0, sealed.length, buffer, 0);
            } catch (PKCS11Exception e) {
                return "round trip matches, a tampered tag is refused (" + Inspector.describe(e) + ")";
            }
            throw new StepFailure("a tampered tag was accepted");
        });
        step("ECDSA P-256 sign and verify", () -> {
            needLogin();
            offered(CKM_EC_KEY_PAIR_GEN);
            offered(CKM_ECDSA);
            if (noSessionObjects != null) throw new Skip(noSessionObjects);
            PKCS11Object[] pair = session.generateKeyPair(CKM_EC_KEY_PAIR_GEN, null,
                new int[] {CKA_TOKEN, CKA_LABEL, CKA_EC_PARAMS, CKA_VERIFY},
                new Object[] {tokenObjects, LABEL, P256_OID.clone(), true},
                new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_SIGN},
                new Object[] {tokenObjects, true, true, LABEL, true});
            if (pair == null || pair.length != 2) throw new StepFailure("no key pair came back");
            NativePKCS11Object ecPrivate = keyObject(pair[0]);
            NativePKCS11Object ecPublic = keyObject(pair[1]);
            byte[] hash = random(32);
            byte[] buffer = new byte[256];
            session.signInit(CKM_ECDSA, null, ecPrivate);
            int n = session.sign(hash, 0, hash.length, buffer, 0);
            session.verifyInit(CKM_ECDSA, null, ecPublic);
            if (!session.verify(hash, 0, hash.length, buffer, 0, n)) throw new StepFailure("the signature was rejected");
            return n + "-byte signature accepted";
        });
    }

    /** Encrypts and decrypts the plaintext with a fresh AES-128 key; returns the ciphertext. */
    private byte[] aesRoundTrip(int mechanism, Object encryptParameter, Object decryptParameter)
            throws PKCS11Exception, StepFailure, Skip {
        needLogin();
        offered(CKM_AES_KEY_GEN);
        offered(mechanism);
        if (noSessionObjects != null) throw new Skip(noSessionObjects);
        if (aesKey == null) {
            try {
                aesKey = session.generateKey(CKM_AES_KEY_GEN, null,
                    new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_VALUE_LEN, CKA_ENCRYPT, CKA_DECRYPT},
                    new Object[] {tokenObjects, true, true, LABEL, 16, true, true});
            } catch (PKCS11Exception e) {
                // A token that lists AES but generates no secret keys (a TPM token).
                if (e.hasErrorCode() && e.getErrorCode() == CKR_FUNCTION_NOT_SUPPORTED) {
                    throw new Skip("the token generates no secret keys (" + Inspector.describe(e) + ")");
                }
                throw e;
            }
            if (aesKey == null) throw new StepFailure("no key came back");
            created.add(aesKey);
        }
        byte[] buffer = new byte[plain.length + 32];
        session.encryptInit(mechanism, encryptParameter, aesKey);
        byte[] sealed = Arrays.copyOf(buffer, session.encrypt(plain, 0, plain.length, buffer, 0));
        session.decryptInit(mechanism, decryptParameter, aesKey);
        int n = session.decrypt(sealed, 0, sealed.length, buffer, 0);
        if (!Arrays.equals(Arrays.copyOf(buffer, n), plain)) throw new StepFailure("the decrypted bytes differ");
        return sealed;
    }

    private static byte[] random(int n) {
        byte[] bytes = new byte[n];
        new SecureRandom().nextBytes(bytes);
        return bytes;
    }

    private String login(boolean loginRequired, char[] pin) throws PKCS11Exception, StepFailure, Skip {
        needSession();
        if (!loginRequired) {
            loginDone = true;
            return "not needed (the token does not require a login)";
        }
        if (pin == null && noPinReason != null) throw new StepFailure(noPinReason);
        if (pin == null) {
            throw new StepFailure("no user PIN: set PKCS11_PIN, or run the tool with its input and output on a terminal to be asked for it");
        }
        try {
            session.login(false, new String(pin));
        } catch (PKCS11Exception e) {
            if (e.hasErrorCode() && (e.getErrorCode() == CKR_PIN_INCORRECT || e.getErrorCode() == CKR_PIN_LOCKED)) {
                hint = pinHint(e.getErrorCode());
            }
            if (!e.hasErrorCode() || e.getErrorCode() != CKR_USER_ALREADY_LOGGED_IN) throw e;
            loginDone = true;
            return "already logged in";
        }
        loggedInByUs = true;
        loginDone = true;
        return "logged in";
    }

    /**
     * What to do after a refused PIN: where it came from, and how close the token is to locking
     * the user PIN (its flags read again after the failure), since every wrong try counts.
     */
    private String pinHint(int code) {
        if (code == CKR_PIN_LOCKED) {
            return "the user PIN is locked: the security officer must set a new one (C_InitPIN)";
        }
        String state = "";
        try {
            int flags = slot.getTokenInfo().getFlags();
            if ((flags & USER_PIN_LOCKED) != 0) state = "; the token has now locked the user PIN";
            else if ((flags & USER_PIN_FINAL_TRY) != 0) state = "; the token says one more wrong PIN locks it";
            else if ((flags & USER_PIN_COUNT_LOW) != 0) state = "; the token says few tries are left";
        } catch (PKCS11Exception e) {
            // The hint goes without the token's count.
        }
        return "the PIN came from " + pinOrigin + "; check it before the next run: each wrong PIN counts"
                + " towards the token's lock-out" + state;
    }

    private String generateKeyPair() throws PKCS11Exception, StepFailure, Skip {
        needLogin();
        offered(CKM_RSA_PKCS_KEY_PAIR_GEN);
        PKCS11Object[] pair;
        try {
            pair = session.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY, CKA_ENCRYPT},
                new Object[] {tokenObjects, false, LABEL, rsaBits, BigInteger.valueOf(65537), true, true},
                new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_SIGN, CKA_DECRYPT},
                new Object[] {tokenObjects, true, true, LABEL, true, true});
        } catch (PKCS11Exception e) {
            if (tokenObjects || !refusesSessionObjects(e)) throw e;
            noSessionObjects = "the token makes no session objects (" + Inspector.describe(e)
                    + "); --token-objects runs this step with token objects";
            throw new Skip(noSessionObjects);
        }
        if (pair == null || pair.length != 2) throw new StepFailure("no key pair came back");
        // The bridge answers {private key, public key}.
        privateKey = keyObject(pair[0]);
        publicKey = keyObject(pair[1]);
        return "private " + Names.hex(privateKey.getObjectID()) + ", public " + Names.hex(publicKey.getObjectID());
    }

    private String readPublicKey() throws PKCS11Exception, StepFailure, Skip {
        need(publicKey, noKeyPair());
        BigInteger modulus = publicKey.getBigIntegerAttributeValue(CKA_MODULUS);
        boolean onToken = publicKey.getBoolAttributeValue(CKA_TOKEN);
        String label = publicKey.getStringAttributeValue(CKA_LABEL);
        if (modulus == null || modulus.bitLength() != rsaBits) {
            throw new StepFailure("modulus of " + (modulus == null ? "no" : modulus.bitLength()) + " bits");
        }
        if (onToken != tokenObjects) {
            throw new StepFailure("CKA_TOKEN is " + onToken + ": the key went " + (onToken ? "to the token" : "to the session"));
        }
        if (!LABEL.equals(label)) throw new StepFailure("CKA_LABEL reads \"" + Printable.of(label) + "\"");
        return "modulus " + modulus.bitLength() + " bits, CKA_TOKEN " + tokenObjects + ", CKA_LABEL as set";
    }

    private String generateDesKey() throws PKCS11Exception, StepFailure, Skip {
        needLogin();
        offered(CKM_DES3_KEY_GEN);
        if (noSessionObjects != null) throw new Skip(noSessionObjects);
        desKey = session.generateKey(CKM_DES3_KEY_GEN, null,
            new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_ENCRYPT, CKA_DECRYPT},
            new Object[] {tokenObjects, true, true, LABEL, true, true});
        if (desKey == null) throw new StepFailure("no key came back");
        created.add(desKey);
        return "key " + Names.hex(desKey.getObjectID());
    }

    private NativePKCS11Object keyObject(PKCS11Object object) throws StepFailure {
        if (!(object instanceof NativePKCS11Object)) throw new StepFailure("the key pair holds " + object);
        NativePKCS11Object key = (NativePKCS11Object) object;
        created.add(key);
        return key;
    }

    /**
     * A refusal of a key pair with CKA_TOKEN false that says the token keeps no session
     * objects: the template's values, or their combination, are refused.
     */
    private static boolean refusesSessionObjects(PKCS11Exception e) {
        return e.hasErrorCode()
                && (e.getErrorCode() == CKR_ATTRIBUTE_VALUE_INVALID || e.getErrorCode() == CKR_TEMPLATE_INCONSISTENT);
    }

    /** What a step that needs the RSA key pair says when there is none. */
    private String noKeyPair() {
        return noSessionObjects != null ? "no RSA key pair: the token makes no session objects" : "no RSA key pair";
    }

    /** The objects of the self-test's kind (session or token) that carry its label. */
    private int findTestObjects() throws PKCS11Exception {
        session.findObjectsInit(new int[] {CKA_TOKEN, CKA_LABEL}, new Object[] {tokenObjects, LABEL});
        int found = 0;
        try {
            while (found < FIND_LIMIT && session.findObject() != null) found++;
        } finally {
            session.findObjectsFinal();
        }
        return found;
    }

    /** 2048 bits, or the nearest size that the token's key pair generation takes. */
    private int rsaBits() {
        PKCS11MechanismInfo info = mechanisms.get(CKM_RSA_PKCS_KEY_PAIR_GEN);
        int bits = RSA_BITS;
        if (info == null) return bits;
        int min = info.getMinKeySize();
        int max = info.getMaxKeySize();
        if (max != Names.UNAVAILABLE && max > 0 && Integer.compareUnsigned(max, bits) < 0) bits = max;
        if (min != Names.UNAVAILABLE && Integer.compareUnsigned(min, bits) > 0) bits = min;
        return bits;
    }

    private void offered(int mechanism) throws Skip {
        if (leftOut.contains(mechanism)) throw new Skip(Names.mechanism(mechanism) + " left out (--without)");
        if (!mechanisms.containsKey(mechanism)) {
            throw new Skip("the token does not offer " + Names.mechanism(mechanism));
        }
    }

    private void needSession() throws Skip {
        need(session, "no session");
    }

    private void needLogin() throws Skip {
        needSession();
        if (!loginDone) throw new Skip("not logged in");
    }

    private static void need(Object value, String missing) throws Skip {
        if (value == null) throw new Skip(missing);
    }

    /** A line the current step adds under its own (a hint after a refused PIN); null when none. */
    private String hint;

    private void step(String name, Action action) {
        hint = null;
        long start = System.nanoTime();
        String result;
        String note;
        try {
            note = action.run();
            result = "OK";
            passed++;
        } catch (Skip e) {
            note = e.getMessage();
            result = "SKIP";
            skipped++;
        } catch (StepFailure e) {
            note = e.getMessage();
            result = "FAIL";
            failed++;
        } catch (PKCS11Exception e) {
            note = Inspector.describe(e);
            result = "FAIL";
            failed++;
        }
        double ms = (System.nanoTime() - start) / 1e6;
        String padded = name.length() < NAME_WIDTH ? name + " ".repeat(NAME_WIDTH - name.length()) : name;
        // A skipped step did nothing worth timing.
        String time = result.equals("SKIP") ? " ".repeat(12) : String.format(Locale.ROOT, "%9.1f ms", ms);
        out.println(String.format(Locale.ROOT, "  %s  %-4s %s  %s", padded, result, time, note).stripTrailing());
        if (hint != null) out.println("      hint: " + hint);
    }
}
