package com.ostrel.pkcs11.bench;

import java.math.BigInteger;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import sun.security.pkcs11.wrapper.CK_ATTRIBUTE;
import sun.security.pkcs11.wrapper.CK_C_INITIALIZE_ARGS;
import sun.security.pkcs11.wrapper.CK_GCM_PARAMS;
import sun.security.pkcs11.wrapper.CK_MECHANISM;
import sun.security.pkcs11.wrapper.PKCS11;
import sun.security.pkcs11.wrapper.PKCS11Exception;

/**
 * The peer: the JDK's built-in Cryptoki wrapper on the same token, used as a
 * Java user would pick it instead of the bridge. It binds the module itself
 * (it accepts 2.40), initialised with OS locking like the other two. Run with
 * --add-exports jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED.
 *
 * Where its API differs: SHA-1 is C_DigestSingle (init and digest in one
 * native call; it has no plain C_Digest), C_Sign returns a new array, a label
 * comes back as a char[] (made into a String here, as the bridge returns one),
 * and mechanism objects are made once and reused.
 */
final class JdkOps {
    // Cryptoki values used here.
    private static final long CKF_OS_LOCKING_OK = 0x2;
    private static final long CKF_RW_SESSION = 0x2;
    private static final long CKF_SERIAL_SESSION = 0x4;
    private static final long CKU_USER = 1;
    private static final long CKO_DATA = 0x0;
    private static final long CKO_PRIVATE_KEY = 0x3;
    private static final long CKA_CLASS = 0x0;
    private static final long CKA_TOKEN = 0x1;
    private static final long CKA_PRIVATE = 0x2;
    private static final long CKA_LABEL = 0x3;
    private static final long CKA_SENSITIVE = 0x103;
    private static final long CKA_ENCRYPT = 0x104;
    private static final long CKA_SIGN = 0x108;
    private static final long CKA_VERIFY = 0x10A;
    private static final long CKA_MODULUS_BITS = 0x121;
    private static final long CKA_PUBLIC_EXPONENT = 0x122;
    private static final long CKM_RSA_PKCS_KEY_PAIR_GEN = 0x0;
    private static final long CKM_SHA1_RSA_PKCS = 0x6;
    private static final long CKM_DES3_KEY_GEN = 0x131;
    private static final long CKM_DES3_CBC = 0x133;
    private static final long CKM_SHA_1 = 0x220;
    private static final long CKA_VALUE_LEN = 0x161;
    private static final long CKA_EC_PARAMS = 0x180;
    private static final long CKM_GENERIC_SECRET_KEY_GEN = 0x350;
    private static final long CKM_SHA256_HMAC = 0x251;
    private static final long CKM_EC_KEY_PAIR_GEN = 0x1040;
    private static final long CKM_ECDSA = 0x1041;
    private static final long CKM_AES_KEY_GEN = 0x1080;
    private static final long CKM_AES_GCM = 0x1087;
    private static final long CKM_SHA256 = 0x250;
    private static final long CKM_AES_CBC = 0x1082;

    private static final long CKR_USER_ALREADY_LOGGED_IN = 0x100;

    final PKCS11 p11;
    final long session;
    final long slot;
    private final long desKey;
    final long aesKey;
    private final long rsaPrivate;
    private final long labelObject;
    private final long ecPrivate;
    private final long hmacKey;
    private final String searchLabel;

    /**
     * Binds the module in the file given, opens a R/W session on the token
     * (BENCH_TOKEN_LABEL), logs in (BENCH_PIN) and makes the session objects.
     * With shared, the module is already initialised and logged in by the
     * bridge in this process: it is neither initialised again nor does a
     * second login count as a failure. The search objects carry searchLabel.
     */
    JdkOps(String module, boolean shared, String searchLabel) throws Exception {
        this.searchLabel = searchLabel;
        CK_C_INITIALIZE_ARGS init = new CK_C_INITIALIZE_ARGS();
        init.flags = CKF_OS_LOCKING_OK;
        p11 = PKCS11.getInstance(module, "C_GetFunctionList", init, shared);
        System.out.println("jdk wrapper: " + p11.getClass().getName()
            + (shared ? ", sharing the module the bridge initialised" : ", initialised with CKF_OS_LOCKING_OK"));
        slot = findToken(Harness.env("BENCH_TOKEN_LABEL"));
        session = p11.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        char[] pin = Harness.env("BENCH_PIN").toCharArray();
        try {
            p11.C_Login(session, CKU_USER, pin);
        } catch (PKCS11Exception e) {
            if (!shared || e.getErrorCode() != CKR_USER_ALREADY_LOGGED_IN) throw e;
        } finally {
            Arrays.fill(pin, '\0');
        }

        desKey = p11.C_GenerateKey(session, new CK_MECHANISM(CKM_DES3_KEY_GEN),
            new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_ENCRYPT, true)});
        aesKey = p11.C_GenerateKey(session, new CK_MECHANISM(CKM_AES_KEY_GEN),
            new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_ENCRYPT, true),
                new CK_ATTRIBUTE(CKA_VALUE_LEN, 16L)});
        long[] pair = p11.C_GenerateKeyPair(session, new CK_MECHANISM(CKM_RSA_PKCS_KEY_PAIR_GEN),
            new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_MODULUS_BITS, 2048L),
                new CK_ATTRIBUTE(CKA_PUBLIC_EXPONENT, BigInteger.valueOf(65537)), new CK_ATTRIBUTE(CKA_VERIFY, true)},
            new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_PRIVATE, true),
                new CK_ATTRIBUTE(CKA_SENSITIVE, true), new CK_ATTRIBUTE(CKA_SIGN, true)});
        rsaPrivate = objectClass(pair[0]) == CKO_PRIVATE_KEY ? pair[0] : pair[1];
        labelObject = makeDataObject(Harness.READ_LABEL);
        for (int i = 0; i < Harness.SEARCH_OBJECTS; i++) makeDataObject(searchLabel);

        long[] ec = p11.C_GenerateKeyPair(session, new CK_MECHANISM(CKM_EC_KEY_PAIR_GEN),
            new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_EC_PARAMS, Harness.P256.clone()),
                new CK_ATTRIBUTE(CKA_VERIFY, true)},
            new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_PRIVATE, true),
                new CK_ATTRIBUTE(CKA_SENSITIVE, true), new CK_ATTRIBUTE(CKA_SIGN, true)});
        ecPrivate = objectClass(ec[0]) == CKO_PRIVATE_KEY ? ec[0] : ec[1];
        hmacKey = p11.C_GenerateKey(session, new CK_MECHANISM(CKM_GENERIC_SECRET_KEY_GEN),
            new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_SIGN, true),
                new CK_ATTRIBUTE(CKA_VALUE_LEN, 32L)});
    }

    /** The operations, in the order of the report. */
    List<Harness.Op> ops() {
        List<Harness.Op> ops = new ArrayList<>();
        ops.add(new Harness.Op("session_info") {
            long sink;

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) sink += p11.C_GetSessionInfo(session).state;
            }
        });
        byte[] random32 = new byte[32];
        ops.add(new Harness.Op("random_32") {
            @Override
            void check() throws Exception {
                run(1);
                Harness.require(!Arrays.equals(random32, new byte[32]), "32 random bytes");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) p11.C_GenerateRandom(session, random32);
            }
        });
        byte[] data64 = Harness.pattern(64);
        byte[] digest20 = new byte[20];
        CK_MECHANISM sha1 = new CK_MECHANISM(CKM_SHA_1);
        ops.add(new Harness.Op("sha1_64") {
            @Override
            void check() throws Exception {
                run(1);
                Harness.require(Arrays.equals(digest20, MessageDigest.getInstance("SHA-1").digest(data64)),
                    "the SHA-1 of the 64 bytes");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) p11.C_DigestSingle(session, sha1, data64, 0, 64, digest20, 0, 20);
            }
        });
        ops.add(des3("des3_cbc_4k", desKey, Harness.pattern(4096), new byte[4096]));
        ops.add(des3("des3_cbc_1m", desKey, Harness.pattern(1 << 20), new byte[1 << 20]));
        byte[] plain1m = Harness.pattern(1 << 20);
        byte[] sealed1m = new byte[(1 << 20) + 16];
        ops.add(aes("aes_cbc_1m", new CK_MECHANISM(CKM_AES_CBC, Harness.IV16), plain1m, sealed1m, plain1m.length));
        ops.add(aes("aes_gcm_1m",
            new CK_MECHANISM(CKM_AES_GCM, new CK_GCM_PARAMS(128, Arrays.copyOf(Harness.IV16, 12), null)), plain1m,
            sealed1m, plain1m.length + 16));
        byte[] digest32 = new byte[32];
        CK_MECHANISM sha256 = new CK_MECHANISM(CKM_SHA256);
        ops.add(new Harness.Op("sha256_1m") {
            @Override
            void check() throws Exception {
                run(1);
                Harness.require(Arrays.equals(digest32, MessageDigest.getInstance("SHA-256").digest(plain1m)),
                    "the SHA-256 of the 1 MiB");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) p11.C_DigestSingle(session, sha256, plain1m, 0, plain1m.length, digest32, 0, 32);
            }
        });
        CK_MECHANISM sha1Rsa = new CK_MECHANISM(CKM_SHA1_RSA_PKCS);
        ops.add(new Harness.Op("sign_sha1_rsa_2048") {
            byte[] signature;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(signature.length == 256, "a 256-byte signature");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    p11.C_SignInit(session, sha1Rsa, rsaPrivate);
                    signature = p11.C_Sign(session, data64);
                }
            }
        });
        ops.add(new Harness.Op("read_label") {
            String label;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(Harness.READ_LABEL.equals(label), "the label as created");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    CK_ATTRIBUTE[] attributes = {new CK_ATTRIBUTE(CKA_LABEL)};
                    p11.C_GetAttributeValue(session, labelObject, attributes);
                    label = new String(attributes[0].getCharArray());
                }
            }
        });
        CK_ATTRIBUTE[] search = {new CK_ATTRIBUTE(CKA_CLASS, CKO_DATA),
            new CK_ATTRIBUTE(CKA_LABEL, searchLabel.toCharArray())};
        ops.add(searchOp("search_100", search, 1));
        ops.add(searchOp("search_100_batched", search, Harness.SEARCH_BATCH));
        CK_MECHANISM gcm = new CK_MECHANISM(CKM_AES_GCM, new CK_GCM_PARAMS(128, Harness.GCM_IV, null));
        byte[] sealed80 = new byte[80];
        ops.add(new Harness.Op("aes_gcm_64") {
            int length;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(length == 80, "64 bytes and a 16-byte tag");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    p11.C_EncryptInit(session, gcm, aesKey);
                    length = p11.C_Encrypt(session, 0, data64, 0, 64, 0, sealed80, 0, 80);
                }
            }
        });
        CK_MECHANISM ecdsa = new CK_MECHANISM(CKM_ECDSA);
        byte[] hashToSign = Harness.pattern(32);
        ops.add(new Harness.Op("sign_ecdsa_p256") {
            byte[] signature;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(signature.length == 64, "a 64-byte signature");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    p11.C_SignInit(session, ecdsa, ecPrivate);
                    signature = p11.C_Sign(session, hashToSign);
                }
            }
        });
        CK_MECHANISM hmac = new CK_MECHANISM(CKM_SHA256_HMAC);
        ops.add(new Harness.Op("hmac_sha256_64") {
            byte[] mac;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(mac.length == 32, "a 32-byte MAC");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    p11.C_SignInit(session, hmac, hmacKey);
                    mac = p11.C_Sign(session, data64);
                }
            }
        });
        return ops;
    }

    // AES-128 encryption of 1 MiB with the mechanism given.
    private Harness.Op aes(String name, CK_MECHANISM mechanism, byte[] plain, byte[] sealed, int expected) {
        return new Harness.Op(name) {
            int length;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(length == expected, "ciphertext of " + expected + " bytes");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    p11.C_EncryptInit(session, mechanism, aesKey);
                    length = p11.C_Encrypt(session, 0, plain, 0, plain.length, 0, sealed, 0, sealed.length);
                }
            }
        };
    }

    private Harness.Op des3(String name, long key, byte[] plain, byte[] cipher) {
        CK_MECHANISM mechanism = new CK_MECHANISM(CKM_DES3_CBC, Harness.IV);
        return new Harness.Op(name) {
            int length;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(length == plain.length, "ciphertext as long as the plaintext");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    p11.C_EncryptInit(session, mechanism, key);
                    length = p11.C_Encrypt(session, 0, plain, 0, plain.length, 0, cipher, 0, cipher.length);
                }
            }
        };
    }

    // The whole search, `batch` handles asked for per C_FindObjects call.
    private Harness.Op searchOp(String name, CK_ATTRIBUTE[] template, int batch) {
        return new Harness.Op(name, Harness.SEARCH_OBJECTS) {
            int found;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(found == Harness.SEARCH_OBJECTS, "the search finds the 100 objects");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    found = 0;
                    p11.C_FindObjectsInit(session, template);
                    long[] handles;
                    do {
                        handles = p11.C_FindObjects(session, batch);
                        found += handles.length;
                    } while (handles.length == batch);
                    p11.C_FindObjectsFinal(session);
                }
            }
        };
    }

    private long findToken(String label) throws Exception {
        for (long slot : p11.C_GetSlotList(true)) {
            if (label.equals(new String(p11.C_GetTokenInfo(slot).label).trim())) return slot;
        }
        throw new IllegalStateException("no token labelled \"" + label + "\"");
    }

    private long objectClass(long object) throws Exception {
        CK_ATTRIBUTE[] attributes = {new CK_ATTRIBUTE(CKA_CLASS)};
        p11.C_GetAttributeValue(session, object, attributes);
        return attributes[0].getLong();
    }

    private long makeDataObject(String label) throws Exception {
        return p11.C_CreateObject(session, new CK_ATTRIBUTE[] {new CK_ATTRIBUTE(CKA_CLASS, CKO_DATA),
            new CK_ATTRIBUTE(CKA_TOKEN, false), new CK_ATTRIBUTE(CKA_PRIVATE, false),
            new CK_ATTRIBUTE(CKA_LABEL, label.toCharArray())});
    }
}
