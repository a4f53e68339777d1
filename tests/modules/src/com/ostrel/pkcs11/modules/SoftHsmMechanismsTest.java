package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.modules.Modules.hex;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechPar_AES_CBC_ENCRYPT_DATA;
import com.ostrel.pkcs11.PKCS11MechPar_DES_CBC_ENCRYPT_DATA;
import com.ostrel.pkcs11.PKCS11MechPar_EDDSA;
import com.ostrel.pkcs11.PKCS11MechPar_KEY_DERIVATION_STRING;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.testing.ClosedAfterAll;
import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The later mechanisms SoftHSM2 lists, on a throwaway token: EdDSA with RFC 8032's test vectors
 * (pure Ed25519, Ed25519ctx, Ed25519ph and Ed448), and derivation by encryption.
 */
class SoftHsmMechanismsTest {
    static final String SO_PIN = "mech-so-0000";
    static final String USER_PIN = "mech-user-1111";
    static final byte[] ED25519 = HexFormat.of().parseHex("06032b6570");  // 1.3.101.112
    static final byte[] ED448 = HexFormat.of().parseHex("06032b6571");    // 1.3.101.113
    static final int[] DERIVED = {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_VALUE_LEN};

    @ClosedAfterAll(logout = true)
    private static NativePKCS11Session session;

    @BeforeAll
    static void initialiseATokenAndLogIn() throws Exception {
        NativePKCS11Slot token = Modules.initialiseToken(true, "SoftHSM2's free slot", SO_PIN, USER_PIN, "mechanisms");
        session = token.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        session.login(false, USER_PIN);
    }

    /** One RFC 8032 vector: curve, secret key, public key, message, parameter, signature. */
    private static final class EdVector {
        final String name;
        final byte[] curve;
        final String secret, pub, message, signature;
        final PKCS11MechPar_EDDSA parameter;

        EdVector(String name, byte[] curve, String secret, String pub, String message, PKCS11MechPar_EDDSA parameter,
                 String signature) {
            this.name = name;
            this.curve = curve;
            this.secret = secret;
            this.pub = pub;
            this.message = message;
            this.parameter = parameter;
            this.signature = signature;
        }
    }

    static final EdVector[] RFC8032 = {
        new EdVector("Ed25519 (7.1, test 2)", ED25519,
            "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72", null,
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
        new EdVector("Ed25519ctx (7.2, foo)", ED25519,
            "0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6",
            "dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292", "f726936d19c800494e3fdaff20b276a8",
            new PKCS11MechPar_EDDSA(false, "foo".getBytes()),
            "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a8b36950b95130022907a7fb7c4e9b2d5f6cca685a587b4b21f4b888e4e7edb0d"),
        new EdVector("Ed25519ph (7.3)", ED25519,
            "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
            "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", "616263",
            new PKCS11MechPar_EDDSA(true, null),
            "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae4131f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406"),
        new EdVector("Ed448 (7.4, 1 octet)", ED448,
            "c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e",
            "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480",
            "03", new PKCS11MechPar_EDDSA(false, null),
            "26b8f91727bd62897af15e41eb43c377efb9c610d48f2335cb0bd0087810f4352541b143c4b981b7e18f62de8ccdf633fc1bf037ab7cd779805e0dbcc0aae1cbcee1afb2e027df36bc04dcecbf154336c19f0af7e0a6472905e799f1953d2a0ff3348ab21aa4adafd1d234441cf807c03a00"),
    };

    @Test
    void eddsaSignaturesEqualRfc8032sForEachVariantTheTokenSupports() throws Exception {
        int passed = 0;
        StringBuilder refused = new StringBuilder();
        StringBuilder ignored = new StringBuilder();
        for (EdVector v : RFC8032) {
            NativePKCS11Object key = session.createObject(
                    new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_EC_PARAMS, CKA_VALUE, CKA_SIGN},
                    new Object[] {CKO_PRIVATE_KEY, CKK_EC_EDWARDS, false, v.curve, hexBytes(v.secret), true});
            byte[] message = hexBytes(v.message);
            byte[] signature = new byte[v.signature.length() / 2];
            try {
                session.signInit(CKM_EDDSA, v.parameter, key);
                assertEquals(signature.length, session.sign(message, 0, message.length, signature, 0), v.name);
            } catch (PKCS11Exception e) {
                refused.append(v.name).append(": ").append(e.getMessage()).append("; ");
                continue;
            }
            if (v.parameter != null && !v.signature.equals(hex(signature)) && Arrays.equals(signature, pure(key, message))) {
                // The module signed as pure EdDSA: it took the parameter and did not apply it.
                ignored.append(v.name).append("; ");
                continue;
            }
            assertEquals(v.signature, hex(signature), v.name);
            NativePKCS11Object publicKey = session.createObject(
                    new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_EC_PARAMS, CKA_EC_POINT, CKA_VERIFY},
                    new Object[] {CKO_PUBLIC_KEY, CKK_EC_EDWARDS, false, v.curve, octetString(hexBytes(v.pub)), true});
            session.verifyInit(CKM_EDDSA, v.parameter, publicKey);
            assertTrue(session.verify(message, 0, message.length, signature, 0, signature.length), v.name);
            byte[] tampered = signature.clone();
            tampered[3] ^= 1;
            session.verifyInit(CKM_EDDSA, v.parameter, publicKey);
            assertFalse(session.verify(message, 0, message.length, tampered, 0, tampered.length), v.name);
            passed++;
        }
        System.out.println("EdDSA on SoftHSM2: " + passed + " of " + RFC8032.length + " RFC 8032 variants; refused: "
                + refused + " parameter not applied by the module: " + ignored);
        assertTrue(passed >= 1, "pure Ed25519: " + refused);
    }

    /** The pure EdDSA signature of the message with the key (no parameter). */
    private static byte[] pure(NativePKCS11Object key, byte[] message) throws Exception {
        byte[] signature = new byte[114];
        session.signInit(CKM_EDDSA, null, key);
        return Arrays.copyOf(signature, session.sign(message, 0, message.length, signature, 0));
    }

    @Test
    void derivationByEncryptionMatchesTheJdk() throws Exception {
        byte[] aesKey = hexBytes("2b7e151628aed2a6abf7158809cf4f3c");
        NativePKCS11Object aes = secretKey(CKK_AES, aesKey);
        byte[] data = hexBytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
        Cipher ecb = Cipher.getInstance("AES/ECB/NoPadding");
        ecb.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(aesKey, "AES"));
        assertArrayEquals(ecb.doFinal(data), value(session.deriveKey(CKM_AES_ECB_ENCRYPT_DATA,
                new PKCS11MechPar_KEY_DERIVATION_STRING(data), aes, DERIVED, derived(32))));
        byte[] iv = hexBytes("000102030405060708090a0b0c0d0e0f");
        Cipher cbc = Cipher.getInstance("AES/CBC/NoPadding");
        cbc.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(aesKey, "AES"), new IvParameterSpec(iv));
        assertArrayEquals(cbc.doFinal(data), value(session.deriveKey(CKM_AES_CBC_ENCRYPT_DATA,
                new PKCS11MechPar_AES_CBC_ENCRYPT_DATA(iv, data), aes, DERIVED, derived(32))));

        byte[] desKey = hexBytes("0123456789abcdef23456789abcdef01456789abcdef0123");
        NativePKCS11Object des3 = session.createObject(
                new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_VALUE, CKA_DERIVE},
                new Object[] {CKO_SECRET_KEY, CKK_DES3, false, desKey, true});
        byte[] desIv = hexBytes("f69f2445df4f9b17");
        byte[] desData = hexBytes("00112233445566778899aabbccddeeff0011223344556677");
        Cipher ede = Cipher.getInstance("DESede/CBC/NoPadding");
        ede.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(desKey, "DESede"), new IvParameterSpec(desIv));
        assertArrayEquals(ede.doFinal(desData), value(session.deriveKey(CKM_DES3_CBC_ENCRYPT_DATA,
                new PKCS11MechPar_DES_CBC_ENCRYPT_DATA(desIv, desData), des3, DERIVED, derived(24))));
    }

    private static NativePKCS11Object secretKey(int keyType, byte[] value) throws Exception {
        return session.createObject(new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_VALUE, CKA_DERIVE},
                new Object[] {CKO_SECRET_KEY, keyType, false, value, true});
    }

    private static Object[] derived(int length) {
        return new Object[] {CKO_SECRET_KEY, CKK_GENERIC_SECRET, false, false, true, length};
    }

    private static byte[] value(NativePKCS11Object key) throws Exception {
        return (byte[]) key.getAttributeValue(CKA_VALUE);
    }

    /** A DER OCTET STRING around the point, as CKA_EC_POINT holds it. */
    private static byte[] octetString(byte[] point) {
        byte[] der = new byte[point.length + 2];
        der[0] = 0x04;
        der[1] = (byte) point.length;
        System.arraycopy(point, 0, der, 2, point.length);
        return der;
    }

    private static byte[] hexBytes(String hex) {
        return HexFormat.of().parseHex(hex);
    }
}
