package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.testing.ClosedAfterAll;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.RSAPublicKeySpec;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * p11-kit's proxy module, whose configuration (made by the test runner, the
 * user's configuration only) names SoftHSM2 and nothing else: a throwaway
 * SoftHSM2 token appears through it, and signs and verifies.
 */
class ProxyModuleTest {
    static final String SO_PIN = "proxy-so-0000";
    static final String USER_PIN = "proxy-user-1111";
    static final String LABEL = "ostrel proxy";
    static final int RW = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    static final byte[] MESSAGE = "Signed through the proxy.".getBytes(StandardCharsets.US_ASCII);

    private static NativePKCS11Slot token;
    @ClosedAfterAll
    private static NativePKCS11Session session;

    @BeforeAll
    static void initialiseThrowawayToken() throws Exception {
        token = Modules.initialiseToken(false, "SoftHSM2's spare slot, seen through the proxy", SO_PIN, USER_PIN,
                LABEL);
        session = token.openSession(RW, null, null);
        session.login(false, USER_PIN);
    }

    @Test
    void boundWithoutTheAdapterTheModuleIsRefusedForItsVersion() {
        Modules.assertRefusedDirectly("2.40");
    }

    @Test
    void theProxyPresentsItselfAndTheConfiguredSoftHsm2SlotsOnly() throws Exception {
        PKCS11Info info = Modules.module().getInfo();
        assertEquals("PKCS#11 Kit", info.getManufacturerID());
        assertEquals("PKCS#11 Kit Proxy Module", info.getLibraryDescription());
        NativePKCS11Slot[] slots = Modules.slots(false);
        // SoftHSM2 keeps one spare slot beside every token: the new token and a new spare.
        assertEquals(2, slots.length);
        for (NativePKCS11Slot slot : slots) {
            assertEquals("SoftHSM project", slot.getInfo().getManufacturerID(), slot + " comes from SoftHSM2");
        }
        assertEquals("SoftHSM v2", token.getTokenInfo().getModel());
        assertTrue((token.getTokenInfo().getFlags() & TOKEN_CKF_USER_PIN_INITIALIZED) != 0);
        // The token lives in the run's own store ...
        try (Stream<Path> tokens = Files.list(Path.of(Modules.property("tokendir")))) {
            assertEquals(1, tokens.count());
        }
        // ... and the SoftHSM2 in this process is the copy that the run's configuration names, none other.
        Set<String> loaded = new TreeSet<>();
        for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
            int path = line.indexOf('/');
            if (path >= 0 && line.endsWith("/libsofthsm2.so")) loaded.add(line.substring(path));
        }
        assertEquals(Set.of(Modules.property("softhsm")), loaded);
    }

    @Test
    void anRsaSignatureMadeThroughTheProxyVerifiesOnTheTokenAndOnThePlatform() throws Exception {
        int[] pubTypes = {CKA_TOKEN, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY};
        Object[] pubValues = {false, 1024, BigInteger.valueOf(65537), true};
        int[] privTypes = {CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_SIGN};
        Object[] privValues = {false, true, true, true};
        PKCS11Object[] pair = session.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                pubTypes, pubValues, privTypes, privValues);
        NativePKCS11Object privateKey = (NativePKCS11Object) pair[0];
        NativePKCS11Object publicKey = (NativePKCS11Object) pair[1];
        assertEquals(CKO_PRIVATE_KEY, privateKey.getIntAttributeValue(CKA_CLASS));
        assertEquals(CKO_PUBLIC_KEY, publicKey.getIntAttributeValue(CKA_CLASS));

        byte[] signature = new byte[128];
        session.signInit(CKM_SHA1_RSA_PKCS, null, privateKey);
        assertEquals(128, session.sign(MESSAGE, 0, MESSAGE.length, signature, 0));

        session.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
        assertTrue(session.verify(MESSAGE, 0, MESSAGE.length, signature, 0, signature.length));
        byte[] tampered = Arrays.copyOf(signature, signature.length);
        tampered[0] ^= 1;
        session.verifyInit(CKM_SHA1_RSA_PKCS, null, publicKey);
        assertFalse(session.verify(MESSAGE, 0, MESSAGE.length, tampered, 0, tampered.length));

        Signature platform = Signature.getInstance("SHA1withRSA");
        platform.initVerify(javaPublicKey(publicKey));
        platform.update(MESSAGE);
        assertTrue(platform.verify(signature), "the Java platform accepts the signature");

        // The module's own refusals come through the proxy unchanged.
        assertCode(CKR_KEY_FUNCTION_NOT_PERMITTED, () -> session.verifyInit(CKM_SHA1_RSA_PKCS, null, privateKey));
        assertCode(CKR_OPERATION_NOT_INITIALIZED, () -> session.sign(MESSAGE, 0, MESSAGE.length, signature, 0));
    }

    private static PublicKey javaPublicKey(NativePKCS11Object publicKey) throws Exception {
        BigInteger modulus = publicKey.getBigIntegerAttributeValue(CKA_MODULUS);
        BigInteger exponent = publicKey.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT);
        return KeyFactory.getInstance("RSA").generatePublic(new RSAPublicKeySpec(modulus, exponent));
    }
}
