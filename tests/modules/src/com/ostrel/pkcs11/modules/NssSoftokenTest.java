package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.modules.Modules.hex;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.testing.ClosedAfterAll;
import java.io.IOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.Signature;
import java.security.spec.RSAPublicKeySpec;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.concurrent.TimeUnit;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * NSS's software token through the adapter, which passes it its configuration
 * (an empty database folder of the run's own) in the initialisation
 * arguments. Slot 1 offers crypto services without a login; slot 2 is the
 * certificate and key database, whose PINs a new database has yet to get.
 */
class NssSoftokenTest {
    static final String SO_PIN = "";  // a new database's SO PIN is empty
    static final String USER_PIN = "nss-user-1111";
    static final String KEY_LABEL = "ostrel nss key";
    static final int RW = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    static final byte[] MESSAGE = "Signed by NSS's software token.".getBytes(StandardCharsets.US_ASCII);

    private static NativePKCS11Slot services;
    private static NativePKCS11Slot database;
    @ClosedAfterAll(logout = true)
    private static NativePKCS11Session user;

    @BeforeAll
    static void findBothSlotsAndSetTheDatabasePins() throws Exception {
        NativePKCS11Slot[] slots = Modules.slots(true);
        assertEquals(2, slots.length, "NSS's two slots");
        services = slots[0];
        database = slots[1];
        assertEquals("NSS Generic Crypto Services", services.getTokenInfo().getLabel());
        assertEquals("NSS Certificate DB", database.getTokenInfo().getLabel());

        PKCS11TokenInfo fresh = database.getTokenInfo();
        assertTrue((fresh.getFlags() & TOKEN_CKF_LOGIN_REQUIRED) != 0, "the database token needs a login");
        assertEquals(0, fresh.getFlags() & TOKEN_CKF_USER_PIN_INITIALIZED, "a new database has no user PIN");
        Modules.setUserPin(database, SO_PIN, USER_PIN);
        assertTrue((database.getTokenInfo().getFlags() & TOKEN_CKF_USER_PIN_INITIALIZED) != 0);

        user = database.openSession(RW, null, null);
        // A wrong PIN first, refused by code; then the right one.
        assertCode(CKR_PIN_INCORRECT, () -> user.login(false, "not-" + USER_PIN));
        user.login(false, USER_PIN);
    }

    @Test
    void boundWithoutTheAdapterTheModuleIsRefusedForItsVersion() {
        Modules.assertRefusedDirectly("2.40");
    }

    @Test
    void theCryptoServicesSlotComputesHmacAndDes3KnownAnswersWithoutALogin() throws Exception {
        assertEquals(0, services.getTokenInfo().getFlags() & TOKEN_CKF_LOGIN_REQUIRED);
        NativePKCS11Session session = services.openSession(CKF_SERIAL_SESSION, null, null);
        try {
            // HMAC-SHA-1, RFC 2202 test case 1.
            NativePKCS11Object hmacKey = secretKey(session, CKK_GENERIC_SECRET, bytes(0x0b, 20), CKA_SIGN);
            byte[] mac = new byte[20];
            byte[] hiThere = "Hi There".getBytes(StandardCharsets.US_ASCII);
            session.signInit(CKM_SHA_1_HMAC, null, hmacKey);
            assertEquals(20, session.sign(hiThere, 0, hiThere.length, mac, 0));
            assertEquals("b617318655057264e28bc0b6fb378c8ef146be00", hex(mac));

            // Three-key DES3-CBC, checked against the platform's own DESede.
            byte[] key = HexFormat.of().parseHex("0123456789abcdef23456789abcdef01456789abcdef0123");
            byte[] iv = HexFormat.of().parseHex("f69f2445df4f9b17");
            byte[] plain = "The quick brown fox jumps over t".getBytes(StandardCharsets.US_ASCII);
            NativePKCS11Object desKey = secretKey(session, CKK_DES3, key, CKA_ENCRYPT, CKA_DECRYPT);
            byte[] cipher = new byte[plain.length];
            session.encryptInit(CKM_DES3_CBC, iv, desKey);
            assertEquals(plain.length, session.encrypt(plain, 0, plain.length, cipher, 0));
            Cipher platform = Cipher.getInstance("DESede/CBC/NoPadding");
            platform.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key, "DESede"), new IvParameterSpec(iv));
            assertArrayEquals(platform.doFinal(plain), cipher);

            byte[] back = new byte[cipher.length];
            session.decryptInit(CKM_DES3_CBC, iv, desKey);
            assertEquals(plain.length, session.decrypt(cipher, 0, cipher.length, back, 0));
            assertArrayEquals(plain, back);
        } finally {
            session.close();
        }
    }

    @Test
    void anRsaKeyPairMadeOnTheDatabaseTokenSignsForThePlatformAndIsListedByCertutil() throws Exception {
        PKCS11Object[] pair = user.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                new int[] {CKA_TOKEN, CKA_LABEL, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY},
                new Object[] {true, KEY_LABEL, 2048, BigInteger.valueOf(65537), true},
                new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_ID, CKA_SIGN},
                new Object[] {true, true, true, KEY_LABEL, new byte[] {1, 2, 3, 4}, true});
        NativePKCS11Object privateKey = (NativePKCS11Object) pair[0];
        NativePKCS11Object publicKey = (NativePKCS11Object) pair[1];
        assertTrue(privateKey.getBoolAttributeValue(CKA_TOKEN));

        byte[] signature = new byte[256];
        user.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
        assertEquals(256, user.sign(MESSAGE, 0, MESSAGE.length, signature, 0));
        Signature platform = Signature.getInstance("SHA1withRSA");
        platform.initVerify(KeyFactory.getInstance("RSA").generatePublic(new RSAPublicKeySpec(
                publicKey.getBigIntegerAttributeValue(CKA_MODULUS),
                publicKey.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT))));
        platform.update(MESSAGE);
        assertTrue(platform.verify(signature), "the Java platform accepts the signature");

        // NSS's own tool finds the key in the run's database.
        String keys = certutil("-K");
        assertTrue(keys.contains("rsa") && keys.contains(KEY_LABEL), keys);
        assertEquals(1, Modules.find(user, new int[] {CKA_CLASS, CKA_LABEL},
                new Object[] {CKO_PRIVATE_KEY, KEY_LABEL}).size());
    }

    /** A session key of this type and value, permitted the uses given. */
    private static NativePKCS11Object secretKey(NativePKCS11Session session, int keyType, byte[] value, int... uses)
            throws Exception {
        int[] types = Arrays.copyOf(new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_VALUE}, 4 + uses.length);
        Object[] values = Arrays.copyOf(new Object[] {CKO_SECRET_KEY, keyType, false, value}, 4 + uses.length);
        for (int i = 0; i < uses.length; i++) {
            types[4 + i] = uses[i];
            values[4 + i] = true;
        }
        NativePKCS11Object key = session.createObject(types, values);
        assertNotNull(key);
        return key;
    }

    private static byte[] bytes(int value, int count) {
        byte[] b = new byte[count];
        Arrays.fill(b, (byte) value);
        return b;
    }

    /** Runs certutil on the run's database, with the user PIN in a file of the run's folder. */
    private static String certutil(String command) throws IOException, InterruptedException {
        Path dir = Path.of(Modules.property("nssdb"));
        Path pinFile = dir.resolveSibling("nss-pin.txt");
        Files.writeString(pinFile, USER_PIN + "\n", StandardCharsets.US_ASCII);
        try {
            Process p = new ProcessBuilder(Modules.property("certutil"), command, "-d", "sql:" + dir,
                    "-f", pinFile.toString()).redirectErrorStream(true).start();
            String output = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(p.waitFor(30, TimeUnit.SECONDS), "certutil did not end");
            assertEquals(0, p.exitValue(), output);
            return output;
        } finally {
            Files.delete(pinFile);
        }
    }
}
