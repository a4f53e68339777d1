package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.testing.ClosedAfterAll;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.KeyFactory;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.RSAPublicKeySpec;
import java.util.Arrays;
import javax.crypto.Cipher;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A TPM 2.0 token (tpm2-pkcs11 on the run's own software TPM). Its session
 * handles carry a token number in the top byte and do not fit 32 bits; the
 * adapter hands the bridge small ones. The token is made through initToken
 * and initPIN alone, and keeps its keys on the token only.
 */
class Tpm2ModuleTest {
    static final String SO_PIN = "tpm-so-0000";
    static final String USER_PIN = "tpm-user-1111";
    static final String LABEL = "ostrel tpm";
    static final int RW = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    static final int RO_USER_FUNCTIONS = 1;  // session states
    static final int RW_USER_FUNCTIONS = 3;
    static final byte[] MESSAGE = "Signed inside the TPM.".getBytes(StandardCharsets.US_ASCII);

    private static NativePKCS11Slot token;
    // A process that exits logged in leaves a TPM session loaded: log out before the end.
    @ClosedAfterAll(logout = true)
    private static NativePKCS11Session session;
    private static NativePKCS11Object privateKey;
    private static NativePKCS11Object publicKey;

    @BeforeAll
    static void makeTheTokenAndAKeyPair() throws Exception {
        token = Modules.initialiseToken(true, "the TPM's slot without a token", SO_PIN, USER_PIN, LABEL);
        session = token.openSession(RW, null, null);
        session.login(false, USER_PIN);

        PKCS11Object[] pair = session.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                new int[] {CKA_TOKEN, CKA_LABEL, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY, CKA_ENCRYPT},
                new Object[] {true, LABEL, 2048, BigInteger.valueOf(65537), true, true},
                new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_SIGN, CKA_DECRYPT},
                new Object[] {true, true, true, LABEL, true, true});
        privateKey = (NativePKCS11Object) pair[0];
        publicKey = (NativePKCS11Object) pair[1];
    }

    @Test
    void boundWithoutTheAdapterTheModuleIsRefusedForItsVersion() {
        Modules.assertRefusedDirectly("2.40");
    }

    @Test
    void sessionsWorkUnderTheAdaptersSmallHandles() throws Exception {
        // The module's own handles are 0x01000000_0000000N; the bridge gets small ones.
        assertTrue(session.getSessionID() > 0, session.toString());
        NativePKCS11Session second = token.openSession(CKF_SERIAL_SESSION, null, null);
        try {
            assertTrue(second.getSessionID() > 0 && second.getSessionID() != session.getSessionID(), second.toString());
            assertEquals(RO_USER_FUNCTIONS, second.getInfo().getState(), "the login holds for every session");
            assertEquals(RW_USER_FUNCTIONS, session.getInfo().getState());
        } finally {
            second.close();
        }
        assertEquals(RW_USER_FUNCTIONS, session.getInfo().getState(), "closing one session leaves the other");
    }

    @Test
    void aSha1RsaSignatureMadeInTheTpmVerifiesOnThePlatform() throws Exception {
        assertEquals(2048, publicKey.getBigIntegerAttributeValue(CKA_MODULUS).bitLength());
        assertTrue(privateKey.getBoolAttributeValue(CKA_TOKEN));
        byte[] signature = new byte[256];
        session.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
        assertEquals(256, session.sign(MESSAGE, 0, MESSAGE.length, signature, 0));
        Signature platform = Signature.getInstance("SHA1withRSA");
        platform.initVerify(javaPublicKey());
        platform.update(MESSAGE);
        assertTrue(platform.verify(signature), "the Java platform accepts the signature");
        byte[] tampered = signature.clone();
        tampered[7] ^= 1;
        platform.initVerify(javaPublicKey());
        platform.update(MESSAGE);
        assertFalse(platform.verify(tampered));
    }

    @Test
    void rsaPkcsEncryptionIntoAnExactBufferDecryptsInTheTpm() throws Exception {
        byte[] plain = "TPM round trip".getBytes(StandardCharsets.US_ASCII);
        // The module reports the whole room as the length when the buffer is larger
        // than the result; a buffer of exactly the modulus size gets the right one.
        byte[] cipher = new byte[256];
        session.encryptInit(CKM_RSA_PKCS, null, publicKey);
        assertEquals(256, session.encrypt(plain, 0, plain.length, cipher, 0));
        Cipher platform = Cipher.getInstance("RSA/ECB/PKCS1Padding");
        platform.init(Cipher.ENCRYPT_MODE, javaPublicKey());
        byte[] fromPlatform = platform.doFinal(plain);
        for (byte[] c : new byte[][] {cipher, fromPlatform}) {
            byte[] back = new byte[256];
            session.decryptInit(CKM_RSA_PKCS, null, privateKey);
            int n = session.decrypt(c, 0, c.length, back, 0);
            assertArrayEquals(plain, Arrays.copyOf(back, n));
        }
    }

    @Test
    void randomAndSearchWork() throws Exception {
        byte[] first = new byte[32];
        byte[] second = new byte[32];
        session.generateRandom(first, 0, first.length);
        session.generateRandom(second, 0, second.length);
        assertFalse(Arrays.equals(first, second));
        assertFalse(Arrays.equals(first, new byte[32]));
        assertEquals(1, Modules.find(session, new int[] {CKA_CLASS, CKA_LABEL},
                new Object[] {CKO_PRIVATE_KEY, LABEL}).size());
        assertEquals(1, Modules.find(session, new int[] {CKA_CLASS, CKA_LABEL},
                new Object[] {CKO_PUBLIC_KEY, LABEL}).size());
    }

    @Test
    void theModuleRefusesSessionObjectsAndSecretKeyGeneration() {
        assertCode(CKR_ATTRIBUTE_VALUE_INVALID, () -> session.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                new int[] {CKA_TOKEN, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY},
                new Object[] {false, 2048, BigInteger.valueOf(65537), true},
                new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SIGN},
                new Object[] {false, true, true}));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.generateKey(CKM_DES3_KEY_GEN, null,
                new int[] {CKA_TOKEN, CKA_ENCRYPT},
                new Object[] {true, true}));
    }

    private static PublicKey javaPublicKey() throws Exception {
        return KeyFactory.getInstance("RSA").generatePublic(new RSAPublicKeySpec(
                publicKey.getBigIntegerAttributeValue(CKA_MODULUS),
                publicKey.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT)));
    }
}
