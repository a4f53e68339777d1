package com.ostrel.pkcs11.bench;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11MechPar_GCM;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11SessionInfo;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.math.BigInteger;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The bridge's side: the token bound through the host layer (module from
 * BENCH_MODULE, token by BENCH_TOKEN_LABEL, user PIN from BENCH_PIN), the
 * session objects every harness makes, and the operations, as a Java user of
 * the host layer writes them.
 */
final class BridgeOps {
    final NativePKCS11 pkcs11;
    final NativePKCS11Slot slot;
    final NativePKCS11Session session;
    final NativePKCS11Object desKey;
    final NativePKCS11Object aesKey;
    final NativePKCS11Object rsaPrivate;
    final NativePKCS11Object labelObject;
    final NativePKCS11Object ecPrivate;
    final NativePKCS11Object hmacKey;

    // The search template: every data object with the search label.
    final int[] searchTypes = {CKA_CLASS, CKA_LABEL};
    final Object[] searchValues;

    final byte[] data64 = Harness.pattern(64);
    final byte[] plain4k = Harness.pattern(4096);
    final byte[] cipher4k = new byte[4096];
    final byte[] plain1m = Harness.pattern(1 << 20);
    final byte[] cipher1m = new byte[1 << 20];
    final byte[] sealed1m = new byte[(1 << 20) + 16];  // AES-GCM: the ciphertext and its tag
    final byte[] digest32 = new byte[32];
    final PKCS11MechPar_GCM gcmParameter = new PKCS11MechPar_GCM(Arrays.copyOf(Harness.IV16, 12), null, 128);
    final byte[] digest20 = new byte[20];
    final byte[] random32 = new byte[32];
    final byte[] signature = new byte[256];
    final byte[] sealed80 = new byte[80];
    final byte[] hashToSign = Harness.pattern(32);
    final byte[] ecSignature = new byte[64];
    final byte[] mac32 = new byte[32];

    BridgeOps() throws Exception {
        this(Harness.SEARCH_LABEL);
    }

    /** The search objects carry searchLabel. */
    BridgeOps(String searchLabel) throws Exception {
        searchValues = new Object[] {CKO_DATA, searchLabel};
        pkcs11 = new NativePKCS11(Harness.env("BENCH_MODULE"));
        slot = findToken(pkcs11, Harness.env("BENCH_TOKEN_LABEL"));
        session = slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        session.login(false, Harness.env("BENCH_PIN"));

        desKey = session.generateKey(CKM_DES3_KEY_GEN, null, new int[] {CKA_TOKEN, CKA_ENCRYPT},
            new Object[] {false, true});
        aesKey = session.generateKey(CKM_AES_KEY_GEN, null, new int[] {CKA_TOKEN, CKA_ENCRYPT, CKA_VALUE_LEN},
            new Object[] {false, true, 16});
        PKCS11Object[] pair = session.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
            new int[] {CKA_TOKEN, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY},
            new Object[] {false, 2048, BigInteger.valueOf(65537), true},
            new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_SIGN},
            new Object[] {false, true, true, true});
        rsaPrivate = (NativePKCS11Object) pair[0];
        labelObject = makeDataObject(Harness.READ_LABEL);
        for (int i = 0; i < Harness.SEARCH_OBJECTS; i++) makeDataObject(searchLabel);

        PKCS11Object[] ec = session.generateKeyPair(CKM_EC_KEY_PAIR_GEN, null,
            new int[] {CKA_TOKEN, CKA_EC_PARAMS, CKA_VERIFY}, new Object[] {false, Harness.P256.clone(), true},
            new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_SIGN}, new Object[] {false, true, true, true});
        ecPrivate = (NativePKCS11Object) ec[0];
        hmacKey = session.generateKey(CKM_GENERIC_SECRET_KEY_GEN, null, new int[] {CKA_TOKEN, CKA_SIGN, CKA_VALUE_LEN},
            new Object[] {false, true, 32});
    }

    private static NativePKCS11Slot findToken(NativePKCS11 pkcs11, String label) throws Exception {
        for (PKCS11Slot s : pkcs11.getSlotList(true)) {
            NativePKCS11Slot candidate = (NativePKCS11Slot) s;
            if (label.equals(candidate.getTokenInfo().getLabel())) return candidate;
        }
        throw new IllegalStateException("no token labelled \"" + label + "\"");
    }

    private NativePKCS11Object makeDataObject(String label) throws Exception {
        return session.createObject(new int[] {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL},
            new Object[] {CKO_DATA, false, false, label});
    }

    /** The operations, in the order of the report. */
    List<Harness.Op> ops() {
        List<Harness.Op> ops = new ArrayList<>();
        ops.add(new Harness.Op("session_info") {
            int sink;

            @Override
            void check() throws Exception {
                PKCS11SessionInfo info = session.getInfo();
                Harness.require(info.getState() == 3, "a R/W user session (state 3)");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) sink += session.getInfo().getState();
            }
        });
        ops.add(new Harness.Op("function_status") {
            @Override
            void check() throws Exception {
                Harness.require(!session.getFunctionStatus(), "no parallel function");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) session.getFunctionStatus();
            }
        });
        ops.add(new Harness.Op("random_32") {
            @Override
            void check() throws Exception {
                run(1);
                Harness.require(!Arrays.equals(random32, new byte[32]), "32 random bytes");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) session.generateRandom(random32, 0, 32);
            }
        });
        ops.add(new Harness.Op("sha1_64") {
            @Override
            void check() throws Exception {
                run(1);
                Harness.require(Arrays.equals(digest20, MessageDigest.getInstance("SHA-1").digest(data64)),
                    "the SHA-1 of the 64 bytes");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    session.digestInit(CKM_SHA_1, null);
                    session.digest(data64, 0, 64, digest20, 0);
                }
            }
        });
        ops.add(des3("des3_cbc_4k", plain4k, cipher4k));
        ops.add(des3("des3_cbc_1m", plain1m, cipher1m));
        ops.add(aes("aes_cbc_1m", CKM_AES_CBC, Harness.IV16, plain1m.length));
        ops.add(aes("aes_gcm_1m", CKM_AES_GCM, gcmParameter, plain1m.length + 16));
        ops.add(new Harness.Op("sha256_1m") {
            @Override
            void check() throws Exception {
                run(1);
                Harness.require(Arrays.equals(digest32, MessageDigest.getInstance("SHA-256").digest(plain1m)),
                    "the SHA-256 of the 1 MiB");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    session.digestInit(CKM_SHA256, null);
                    session.digest(plain1m, 0, plain1m.length, digest32, 0);
                }
            }
        });
        ops.add(new Harness.Op("sign_sha1_rsa_2048") {
            int length;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(length == 256, "a 256-byte signature");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    session.signInit(CKM_SHA1_RSA_PKCS, null, rsaPrivate);
                    length = session.sign(data64, 0, 64, signature, 0);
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
                for (int i = 0; i < n; i++) label = labelObject.getStringAttributeValue(CKA_LABEL);
            }
        });
        ops.add(new Harness.Op("search_100", Harness.SEARCH_OBJECTS) {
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
                    session.findObjectsInit(searchTypes, searchValues);
                    while (session.findObject() != null) found++;
                    session.findObjectsFinal();
                }
            }
        });
        // The parameter is built once, as a caller that reuses it would.
        PKCS11MechPar_GCM gcm = new PKCS11MechPar_GCM(Harness.GCM_IV, null, 128);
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
                    session.encryptInit(CKM_AES_GCM, gcm, aesKey);
                    length = session.encrypt(data64, 0, 64, sealed80, 0);
                }
            }
        });
        ops.add(new Harness.Op("sign_ecdsa_p256") {
            int length;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(length == 64, "a 64-byte signature");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    session.signInit(CKM_ECDSA, null, ecPrivate);
                    length = session.sign(hashToSign, 0, 32, ecSignature, 0);
                }
            }
        });
        ops.add(new Harness.Op("hmac_sha256_64") {
            int length;

            @Override
            void check() throws Exception {
                run(1);
                Harness.require(length == 32, "a 32-byte MAC");
            }

            @Override
            void run(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    session.signInit(CKM_SHA256_HMAC, null, hmacKey);
                    length = session.sign(data64, 0, 64, mac32, 0);
                }
            }
        });
        return ops;
    }

    // AES-128 encryption of 1 MiB (CBC, or GCM with a 12-byte IV and a 128-bit tag).
    private Harness.Op aes(String name, int mechanism, Object parameter, int expected) {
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
                    session.encryptInit(mechanism, parameter, aesKey);
                    length = session.encrypt(plain1m, 0, plain1m.length, sealed1m, 0);
                }
            }
        };
    }

    private Harness.Op des3(String name, byte[] plain, byte[] cipher) {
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
                    // The IV is handed over as it is; DES3-CBC writes nothing back.
                    session.encryptInit(CKM_DES3_CBC, Harness.IV, desKey);
                    length = session.encrypt(plain, 0, plain.length, cipher, 0);
                }
            }
        };
    }
}
