package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.provider.Token;
import java.lang.ref.WeakReference;
import java.security.GeneralSecurityException;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.Provider;
import java.security.Signature;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.BooleanSupplier;
import java.util.function.Supplier;
import javax.crypto.Cipher;
import javax.crypto.KeyAgreement;
import javax.crypto.KeyGenerator;
import javax.crypto.Mac;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * How long the token objects behind keys live: an imported software key's object goes once the
 * software key is unreachable, whatever its kind; an engine keeps the object of the key it was
 * initialised with for as long as it may use it, whoever else lets go of the key; and the AEAD
 * ciphers tell a key used again by its value or its token object, not by the Java object.
 */
class KeyLifetimeTest {
    private static Provider p;
    private static Token token;

    @BeforeAll
    static void provider() throws Exception {
        p = TestToken.provider();
        token = TestToken.token();
    }

    /** The session objects on the token (the provider's own and any other). */
    private static int sessionObjects() {
        try {
            return token.findObjects(new int[] {CKA_TOKEN}, new Object[] {false}).length;
        } catch (PKCS11Exception e) {
            throw new AssertionError(e);
        }
    }

    /** Provokes collections (and the cleaners after them) until the condition holds, or fails. */
    private static void collectUntil(String what, BooleanSupplier condition) throws InterruptedException {
        for (int i = 0; i < 400 && !condition.getAsBoolean(); i++) {
            System.gc();
            Thread.sleep(25);
        }
        assertTrue(condition.getAsBoolean(), what);
    }

    private static KeyPair softwareEc() throws GeneralSecurityException {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", "SunEC");
        g.initialize(new ECGenParameterSpec("secp256r1"));
        return g.generateKeyPair();
    }

    private static KeyPair softwareRsa() throws GeneralSecurityException {
        KeyPairGenerator g = KeyPairGenerator.getInstance("RSA", "SunRsaSign");
        g.initialize(1024);
        return g.generateKeyPair();
    }

    /** One software key of a kind, used once with one of the provider's engines. */
    enum Import {
        EC_PUBLIC_VERIFY(2000) {
            @Override
            void useOnce(int i) throws GeneralSecurityException {
                Signature v = Signature.getInstance("SHA256withECDSA", p);
                v.initVerify(softwareEc().getPublic());
            }
        },
        RSA_PUBLIC_ENCRYPT(100) {
            @Override
            void useOnce(int i) throws GeneralSecurityException {
                Cipher c = Cipher.getInstance("RSA/ECB/PKCS1Padding", p);
                c.init(Cipher.ENCRYPT_MODE, softwareRsa().getPublic());
                c.doFinal(new byte[] {1});
            }
        },
        EC_PRIVATE_SIGN(300) {
            @Override
            void useOnce(int i) throws GeneralSecurityException {
                Signature s = Signature.getInstance("SHA256withECDSA", p);
                s.initSign(softwareEc().getPrivate());
                s.update(new byte[] {1});
                s.sign();
            }
        },
        AES_SECRET_ENCRYPT(1000) {
            @Override
            void useOnce(int i) throws GeneralSecurityException {
                byte[] value = new byte[16];
                Arrays.fill(value, (byte) i);
                value[0] = (byte) (i >> 8);
                Cipher c = Cipher.getInstance("AES/ECB/NoPadding", p);
                c.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(value, "AES"));
                c.doFinal(new byte[16]);
            }
        },
        HMAC_SECRET(1000) {
            @Override
            void useOnce(int i) throws GeneralSecurityException {
                byte[] value = new byte[32];
                Arrays.fill(value, (byte) i);
                value[0] = (byte) (i >> 8);
                Mac m = Mac.getInstance("HmacSHA256", p);
                m.init(new SecretKeySpec(value, "HmacSHA256"));
                m.doFinal(new byte[] {1});
            }
        };

        final int count;

        Import(int count) {
            this.count = count;
        }

        abstract void useOnce(int i) throws GeneralSecurityException;
    }

    @ParameterizedTest
    @EnumSource(Import.class)
    void theTokenObjectsOfImportedKeysGoOnceTheKeysAreUnreachable(Import kind) throws Exception {
        collectUntil("no imported keys left from before", () -> true);
        int before = sessionObjects();
        for (int i = 0; i < kind.count; i++) kind.useOnce(i);
        assertTrue(sessionObjects() > before, "the software keys became session objects");
        collectUntil(kind.count + " " + kind + " keys dropped: the token's session objects come back to " + before
                + " (now " + sessionObjects() + ")", () -> sessionObjects() <= before);
    }

    /** An engine started with a key of the provider's own, whose every other reference is dropped. */
    enum Engine {
        SIGN(0) {
            @Override
            Object start(Key key) throws GeneralSecurityException {
                Signature s = Signature.getInstance("SHA256withECDSA", p);
                s.initSign((java.security.PrivateKey) key);
                return s;
            }

            @Override
            void finish(Object engine, KeyPair pair) throws GeneralSecurityException {
                Signature s = (Signature) engine;
                s.update(new byte[] {5});
                Signature v = Signature.getInstance("SHA256withECDSA", "SunEC");
                v.initVerify(pair.getPublic());
                v.update(new byte[] {5});
                assertTrue(v.verify(s.sign()), "the signature of the dropped key verifies");
            }
        },
        VERIFY(1) {
            @Override
            Object start(Key key) throws GeneralSecurityException {
                Signature v = Signature.getInstance("SHA256withECDSA", p);
                v.initVerify((java.security.PublicKey) key);
                return v;
            }

            @Override
            void finish(Object engine, KeyPair pair) throws GeneralSecurityException {
                Signature s = Signature.getInstance("SHA256withECDSA", "SunEC");
                s.initSign(pair.getPrivate());  // the software pair's private half
                s.update(new byte[] {6});
                Signature v = (Signature) engine;
                v.update(new byte[] {6});
                assertTrue(v.verify(s.sign()), "the dropped public key still verifies");
            }
        },
        AGREE(0) {
            @Override
            Object start(Key key) throws GeneralSecurityException {
                KeyAgreement ka = KeyAgreement.getInstance("ECDH", p);
                ka.init(key);
                return ka;
            }

            @Override
            void finish(Object engine, KeyPair pair) throws GeneralSecurityException {
                KeyPair peer = softwareEc();
                KeyAgreement ka = (KeyAgreement) engine;
                ka.doPhase(peer.getPublic(), true);
                KeyAgreement jdk = KeyAgreement.getInstance("ECDH", "SunEC");
                jdk.init(peer.getPrivate());
                jdk.doPhase(pair.getPublic(), true);
                assertArrayEquals(jdk.generateSecret(), ka.generateSecret());
            }
        },
        MAC(2) {
            @Override
            Object start(Key key) throws GeneralSecurityException {
                Mac m = Mac.getInstance("HmacSHA256", p);
                m.init(key);
                return m;
            }

            @Override
            void finish(Object engine, KeyPair pair) throws GeneralSecurityException {
                assertTrue(((Mac) engine).doFinal(new byte[] {7}).length == 32);
            }
        },
        CIPHER(3) {
            @Override
            Object start(Key key) throws GeneralSecurityException {
                Cipher c = Cipher.getInstance("AES/GCM/NoPadding", p);
                c.init(Cipher.ENCRYPT_MODE, key, new GCMParameterSpec(128, new byte[12]));
                return c;
            }

            @Override
            void finish(Object engine, KeyPair pair) throws GeneralSecurityException {
                assertTrue(((Cipher) engine).doFinal(new byte[] {8}).length == 17);
            }
        };

        /** Which of the test's keys the engine takes: the token's private key, a software public key, an HMAC or an AES key. */
        final int keyIndex;

        Engine(int keyIndex) {
            this.keyIndex = keyIndex;
        }

        abstract Object start(Key key) throws GeneralSecurityException;

        /** Uses the engine once more; the pair holds what checks the result. */
        abstract void finish(Object engine, KeyPair pair) throws GeneralSecurityException;

        /** Starts the engine with its key, taken out of the array so that nothing else refers to it. */
        Object startWith(Key[] keys) throws GeneralSecurityException {
            Key k = keys[keyIndex];
            keys[keyIndex] = null;
            return start(k);
        }
    }

    @ParameterizedTest
    @EnumSource(Engine.class)
    void anEngineKeepsItsKeysObjectWhenTheCallerDropsTheKey(Engine engine) throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
        g.initialize(new ECGenParameterSpec("secp256r1"));
        KeyPair tokenPair = g.generateKeyPair();
        KeyPair softwarePair = softwareEc();
        KeyGenerator hmac = KeyGenerator.getInstance("HmacSHA256", p);
        KeyGenerator aes = KeyGenerator.getInstance("AES", p);
        aes.init(128);
        // The keys in one array only: once an engine took one, nothing else refers to it.
        Key[] keys = {tokenPair.getPrivate(), softwarePair.getPublic(), hmac.generateKey(), aes.generateKey()};
        KeyPair checkWith = new KeyPair(tokenPair.getPublic(), softwarePair.getPrivate());
        tokenPair = null;
        softwarePair = null;
        WeakReference<Key> dropped = new WeakReference<>(keys[engine.keyIndex]);
        Object started = engine.startWith(keys);
        Arrays.fill(keys, null);
        // Collections, until the key object itself is gone where the engine keeps only what it
        // needs of it; then the cleaners of whatever became unreachable have had their turn.
        for (int i = 0; i < 100 && dropped.get() != null; i++) {
            System.gc();
            Thread.sleep(20);
        }
        for (int i = 0; i < 5; i++) {
            System.gc();
            Thread.sleep(20);
        }
        engine.finish(started, checkWith);
    }

    /** A cipher with a re-use check on its key and IV. */
    enum Aead {
        GCM("AES/GCM/NoPadding", "AES", 16, InvalidAlgorithmParameterException.class) {
            @Override
            AlgorithmParameterSpec spec(byte[] iv) { return new GCMParameterSpec(128, iv); }
        },
        CHACHA20_POLY1305("ChaCha20-Poly1305", "ChaCha20", 32, InvalidKeyException.class) {
            @Override
            AlgorithmParameterSpec spec(byte[] iv) { return new IvParameterSpec(iv); }
        };

        final String transformation;
        final String keyAlgorithm;
        final int keyLength;
        final Class<? extends Exception> refusal;

        Aead(String transformation, String keyAlgorithm, int keyLength, Class<? extends Exception> refusal) {
            this.transformation = transformation;
            this.keyAlgorithm = keyAlgorithm;
            this.keyLength = keyLength;
            this.refusal = refusal;
        }

        abstract AlgorithmParameterSpec spec(byte[] iv);

        Cipher encrypting(Key key, byte[] iv) throws GeneralSecurityException {
            Cipher c = Cipher.getInstance(transformation, p);
            c.init(Cipher.ENCRYPT_MODE, key, spec(iv));
            c.doFinal(new byte[] {1, 2, 3});
            return c;
        }
    }

    @ParameterizedTest
    @EnumSource(Aead.class)
    void anEqualSoftwareKeyAfterACollectionIsTheSameKey(Aead aead) throws Exception {
        Assumptions.assumeTrue(p.getService("Cipher", aead.transformation) != null, "the token does not offer " + aead.transformation);
        byte[] value = new byte[aead.keyLength];
        Arrays.fill(value, (byte) 0x42);
        byte[] iv = new byte[12];
        SecretKeySpec first = new SecretKeySpec(value, aead.keyAlgorithm);
        WeakReference<SecretKeySpec> gone = new WeakReference<>(first);
        Cipher c = aead.encrypting(first, iv);
        first = null;
        // The first key and its token object are gone: the next import is a new object.
        collectUntil("the first key is collected", () -> gone.get() == null);
        assertThrows(aead.refusal, () -> c.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(value, aead.keyAlgorithm), aead.spec(iv)));
        // Another value with that IV, and that value with another IV, are no re-use.
        byte[] other = value.clone();
        other[0] ^= 1;
        c.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(other, aead.keyAlgorithm), aead.spec(iv));
        c.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(value, aead.keyAlgorithm), aead.spec(new byte[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }

    @ParameterizedTest
    @EnumSource(Aead.class)
    void aTokenKeyFetchedTwiceFromTheKeyStoreIsTheSameKey(Aead aead) throws Exception {
        Assumptions.assumeTrue(p.getService("Cipher", aead.transformation) != null, "the token does not offer " + aead.transformation);
        KeyStore ks = KeyStore.getInstance("PKCS11", p);
        ks.load(null, null);
        String alias = "reuse-" + aead;
        try {
            ks.setKeyEntry(alias, new SecretKeySpec(new byte[aead.keyLength], aead.keyAlgorithm), null, null);
        } catch (KeyStoreException e) {
            Assumptions.abort("the token keeps no secret keys of its own here: " + e.getMessage());
        }
        try {
            byte[] iv = new byte[12];
            Supplier<Key> fetch = () -> {
                try {
                    return ks.getKey(alias, null);
                } catch (GeneralSecurityException e) {
                    throw new AssertionError(e);
                }
            };
            Cipher c = aead.encrypting(fetch.get(), iv);
            assertThrows(aead.refusal, () -> c.init(Cipher.ENCRYPT_MODE, fetch.get(), aead.spec(iv)));
            List<Key> two = new ArrayList<>(List.of(fetch.get(), fetch.get()));
            assertTrue(two.get(0) != two.get(1) && two.get(0).equals(two.get(1)), "two fetches give two equal objects");
        } finally {
            ks.deleteEntry(alias);
        }
    }
}
