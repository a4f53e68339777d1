package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.math.BigInteger;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.util.Arrays;
import javax.crypto.KeyAgreement;
import javax.crypto.interfaces.DHPublicKey;
import javax.crypto.spec.DHParameterSpec;
import javax.crypto.spec.DHPublicKeySpec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Keys leaving and entering the token: RSA key wrapping, and Diffie-Hellman key agreement with the platform. */
class KeyTransportTest {
    /** The 1024-bit MODP group of RFC 2409 (Oakley group 2), generator 2. */
    private static final BigInteger PRIME = new BigInteger(
            "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
            + "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
            + "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF", 16);
    private static final BigInteger GENERATOR = BigInteger.TWO;

    @ClassSession
    private static NativePKCS11Session session;
    private static NativePKCS11Object rsaPrivate, rsaPublic;

    @BeforeAll
    static void makeKeys() throws Exception {
        NativePKCS11Object[] pair = Keys.rsaKeyPair(session, 1024);
        rsaPrivate = pair[0];
        rsaPublic = pair[1];
    }

    private static Template des3Template() {
        return Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_DES3)
                .with(CKA_TOKEN, false)
                .with(CKA_ENCRYPT, true)
                .with(CKA_DECRYPT, true);
    }

    @Test
    void anUnwrappedKeyDecryptsWhatTheOriginalEncrypted() throws Exception {
        // Sensitive, so its value never leaves the token in the clear; extractable, so it may leave wrapped.
        NativePKCS11Object original = Keys.des3Key(session, true, true);
        byte[] wrapped = new byte[140];
        assertEquals(128, session.wrapKey(CKM_RSA_PKCS, null, rsaPublic, original, wrapped, 6));
        byte[] blob = Arrays.copyOfRange(wrapped, 6, 134);

        Template t = des3Template();
        NativePKCS11Object unwrapped = session.unwrapKey(CKM_RSA_PKCS, null, rsaPrivate, wrapped, 6, 128,
                t.types(), t.values());
        assertEquals(CKK_DES3, unwrapped.getIntAttributeValue(CKA_KEY_TYPE));

        byte[] plain = ascii("moved between keys, 32 bytes....");
        byte[] encrypted = new byte[plain.length];
        session.encryptInit(CKM_DES3_CBC, new byte[8], original);
        session.encrypt(plain, 0, plain.length, encrypted, 0);
        byte[] decrypted = new byte[plain.length];
        session.decryptInit(CKM_DES3_CBC, new byte[8], unwrapped);
        session.decrypt(encrypted, 0, encrypted.length, decrypted, 0);
        assertArrayEquals(plain, decrypted);

        assertArrayEquals(blob, Arrays.copyOfRange(wrapped, 6, 134), "unwrapKey leaves its input alone");
    }

    @Test
    void wrappingFollowsTheModulesRules() throws Exception {
        NativePKCS11Object extractable = Keys.des3Key(session, true, true);
        assertCode(CKR_BUFFER_TOO_SMALL, () -> session.wrapKey(CKM_RSA_PKCS, null, rsaPublic, extractable, new byte[8], 0));
        NativePKCS11Object locked = Keys.des3Key(session, true, false);
        assertCode(CKR_KEY_UNEXTRACTABLE, () -> session.wrapKey(CKM_RSA_PKCS, null, rsaPublic, locked, new byte[128], 0));
        // SoftHSM wraps with RSA and AES only: DES3 wrapping is refused although DES3_CBC claims CKF_WRAP.
        Template t = des3Template().with(CKA_WRAP, true);
        NativePKCS11Object des3Wrapper = session.generateKey(CKM_DES3_KEY_GEN, null, t.types(), t.values());
        for (int mechanism : new int[] {CKM_DES3_ECB, CKM_DES3_CBC, CKM_DES3_CBC_PAD}) {
            Object iv = mechanism == CKM_DES3_ECB ? null : new byte[8];
            assertCode(CKR_MECHANISM_INVALID,
                    () -> session.wrapKey(mechanism, iv, des3Wrapper, extractable, new byte[64], 0));
        }
    }

    @Test
    void diffieHellmanAgreesWithThePlatform() throws Exception {
        Template pub = Template.of().with(CKA_TOKEN, false).with(CKA_PRIME, PRIME).with(CKA_BASE, GENERATOR);
        Template priv = Template.of().with(CKA_TOKEN, false).with(CKA_DERIVE, true);
        PKCS11Object[] pair = session.generateKeyPair(CKM_DH_PKCS_KEY_PAIR_GEN, null,
                pub.types(), pub.values(), priv.types(), priv.values());
        NativePKCS11Object tokenPrivate = (NativePKCS11Object) pair[0];
        NativePKCS11Object tokenPublic = (NativePKCS11Object) pair[1];
        BigInteger tokenY = new BigInteger(1, tokenPublic.getByteArrayAttributeValue(CKA_VALUE));

        KeyPairGenerator generator = KeyPairGenerator.getInstance("DH");
        generator.initialize(new DHParameterSpec(PRIME, GENERATOR));
        KeyPair platform = generator.generateKeyPair();
        BigInteger platformY = ((DHPublicKey) platform.getPublic()).getY();

        Template derived = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true);
        // SoftHSM needs the length of the derived key.
        assertCode(CKR_TEMPLATE_INCOMPLETE, () -> session.deriveKey(CKM_DH_PKCS_DERIVE, platformY, tokenPrivate,
                derived.types(), derived.values()));
        derived.with(CKA_VALUE_LEN, 16);
        NativePKCS11Object shared = session.deriveKey(CKM_DH_PKCS_DERIVE, platformY, tokenPrivate,
                derived.types(), derived.values());

        KeyAgreement agreement = KeyAgreement.getInstance("DH");
        agreement.init(platform.getPrivate());
        agreement.doPhase(KeyFactory.getInstance("DH").generatePublic(
                new DHPublicKeySpec(tokenY, PRIME, GENERATOR)), true);
        byte[] secret = agreement.generateSecret();  // the modulus length, leading zeros kept
        assertEquals(128, secret.length);
        assertArrayEquals(Arrays.copyOfRange(secret, secret.length - 16, secret.length),
                shared.getByteArrayAttributeValue(CKA_VALUE), "the token keeps the low-order 16 bytes");
        assertEquals(16, shared.getIntAttributeValue(CKA_VALUE_LEN));
    }
}
