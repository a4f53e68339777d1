package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.provider.Token;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidParameterException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.Provider;
import java.security.interfaces.ECPublicKey;
import java.security.spec.ECGenParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * What a token cannot do stays off the provider: services whose mechanisms it does not list are
 * not registered (so the JDK's providers take those calls), and curves it does not generate on
 * are refused when the generator is initialised, not when it generates.
 */
class TokenLimitsTest {
    private static Provider p;
    private static Token token;
    private static boolean nss;

    @BeforeAll
    static void provider() throws Exception {
        p = TestToken.provider();
        token = TestToken.token();
        nss = "nss".equals(System.getProperty("com.ostrel.provider.mode"));
    }

    /** A curve, and whether the token is known to refuse it (null: either way). */
    record Curve(String name, Boolean refusedOnNss, Boolean refusedOnSoftHsm) {}

    @Test
    void curvesTheTokenCannotGenerateOnAreRefusedAtInitialize() throws Exception {
        List<Curve> curves = List.of(
                new Curve("secp256r1", false, false), new Curve("secp384r1", false, false), new Curve("secp521r1", false, false),
                new Curve("secp224r1", true, false), new Curve("secp256k1", true, null),
                new Curve("brainpoolP256r1", true, false), new Curve("brainpoolP384r1", true, false),
                new Curve("brainpoolP512r1", true, false));
        List<String> refused = new ArrayList<>();
        List<String> wrong = new ArrayList<>();
        for (Curve c : curves) {
            KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
            boolean refusedHere;
            try {
                g.initialize(new ECGenParameterSpec(c.name()));
                KeyPair pair = g.generateKeyPair();
                assertEquals(c.name(), ECCurves.curveName(((ECPublicKey) pair.getPublic()).getParams()), "the key's curve");
                refusedHere = false;
            } catch (InvalidAlgorithmParameterException e) {
                refusedHere = true;
                refused.add(c.name());
                // The generator keeps the curve it had: it still generates.
                assertNotNull(g.generateKeyPair());
            }
            Boolean expected = nss ? c.refusedOnNss() : c.refusedOnSoftHsm();
            if (expected != null && expected != refusedHere) wrong.add(c.name() + (refusedHere ? " refused" : " taken"));
        }
        System.out.println("curves the token does not generate on: " + refused);
        assertTrue(wrong.isEmpty(), () -> "not as this token does: " + wrong);
        // By size too, twice.
        if (refused.contains("secp224r1")) {
            for (int i = 0; i < 2; i++) {
                KeyPairGenerator g = KeyPairGenerator.getInstance("EC", p);
                assertThrows(InvalidParameterException.class, () -> g.initialize(224));
            }
        }
    }

    /** A service and the mechanism the token must list, with one of these flags, for it to be registered. */
    record Needs(String type, String algorithm, int mechanism, int flags) {}

    private static final int SIGN = 0x800;
    private static final int ENCRYPT = 0x100;
    private static final int DIGEST = 0x400;
    private static final int DERIVE = 0x80000;
    private static final int PAIR = 0x10000;

    @Test
    void servicesTheTokenLacksAreLeftToTheJdk() throws Exception {
        List<Needs> rows = List.of(
                new Needs("MessageDigest", "SHA3-256", CKM_SHA3_256, DIGEST),
                new Needs("Mac", "HmacSHA3-256", CKM_SHA3_256_HMAC, SIGN),
                new Needs("Mac", "AESCMAC", CKM_AES_CMAC, SIGN),
                new Needs("Cipher", "AES/CTR/NoPadding", CKM_AES_CTR, ENCRYPT),
                new Needs("Cipher", "AES/GCM/NoPadding", CKM_AES_GCM, ENCRYPT),
                new Needs("Cipher", "ChaCha20-Poly1305", CKM_CHACHA20_POLY1305, ENCRYPT),
                new Needs("Cipher", "DESede/CBC/PKCS5Padding", CKM_DES3_CBC, ENCRYPT),
                new Needs("Signature", "SHA256withRSA/PSS", CKM_RSA_PKCS_PSS, SIGN),
                new Needs("Signature", "RSASSA-PSS", CKM_RSA_PKCS_PSS, SIGN),
                new Needs("Signature", "SHA256withECDSA", CKM_ECDSA, SIGN),
                new Needs("Signature", "Ed25519", CKM_EDDSA, SIGN),
                new Needs("KeyPairGenerator", "Ed25519", CKM_EC_EDWARDS_KEY_PAIR_GEN, PAIR),
                new Needs("KeyAgreement", "ECDH", CKM_ECDH1_DERIVE, DERIVE));
        Set<String> leftToJdk = new TreeSet<>();
        List<String> wrong = new ArrayList<>();
        for (Needs r : rows) {
            boolean listed = token.supports(r.mechanism(), r.flags());
            Provider.Service s = p.getService(r.type(), r.algorithm());
            if (s != null && !listed) wrong.add(r.type() + "." + r.algorithm() + " registered, 0x" + Integer.toHexString(r.mechanism()) + " not listed");
            if (s == null) {
                leftToJdk.add(r.type() + "." + r.algorithm());
                // The JDK's providers take the call.
                Provider.Service jdk = null;
                for (Provider other : java.security.Security.getProviders()) {
                    if (other != p && other.getService(r.type(), r.algorithm()) != null) jdk = other.getService(r.type(), r.algorithm());
                }
                if (jdk == null && !r.algorithm().equals("AESCMAC")) wrong.add(r.type() + "." + r.algorithm() + " offered by no provider");
            }
        }
        System.out.println("left to the JDK on this token: " + leftToJdk);
        assertTrue(wrong.isEmpty(), () -> String.join("\n", wrong));
    }
}
