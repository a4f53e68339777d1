package com.ostrel.pkcs11.keystore;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.*;

import com.ostrel.pkcs11.testing.SoftTokens;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.math.BigInteger;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.cert.X509Certificate;
import java.util.Collections;
import java.util.List;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

/**
 * The same token objects through the JDK's own PKCS #11 KeyStore (SunPKCS11, in a JVM of its
 * own, on SoftHSM2 directly) and through ours: a private key without a certificate,
 * certificates that share a label (and are not marked CKA_TRUSTED, which only the security
 * officer can set: neither lists them, unless ours is configured to trust all certificates),
 * and secret keys that share a label.
 */
@EnabledIfSystemProperty(named = "ks.kind", matches = "softhsm2")
class JdkComparisonTest {
    private static SoftTokens.Run jdk(OstrelPKCS11Provider p) throws Exception {
        SoftTokens.Run r = Fixture.tool(null, "java", List.of("-Dks.pins=" + System.getProperty("ks.pins"),
                "-cp", Fixture.CLASS_PATH, JdkKeyStorePeer.class.getName(), System.getProperty("ks.softhsm"),
                Integer.toString(p.getToken().slot().getSlotID()), Fixture.WORK.toString()));
        assertEquals(0, r.exit(), r::toString);
        return r;
    }

    @Test
    void whatTheJdksKeyStoreMissesOrRefusesOursListsAndUses() throws Exception {
        OstrelPKCS11Provider p = Fixture.trustingAll("compare");
        p.getToken().login(Fixture.pin());
        NativePKCS11Session s = p.getToken().slot().openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        try {
            byte[] id = {0x3C};
            s.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                    new int[] {CKA_TOKEN, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_LABEL, CKA_ID},
                    new Object[] {true, 2048, BigInteger.valueOf(65537), "lone", id},
                    new int[] {CKA_TOKEN, CKA_PRIVATE, CKA_SIGN, CKA_SENSITIVE, CKA_LABEL, CKA_ID},
                    new Object[] {true, true, true, true, "lone", id});
            KeyPairGenerator g = KeyPairGenerator.getInstance("EC", "SunEC");
            g.initialize(256);
            KeyPair kp = g.generateKeyPair();
            for (int i = 0; i < 2; i++) {
                X509Certificate c = TestCerts.selfSigned("same label " + i, kp.getPublic(), kp.getPrivate(), null, false);
                s.createObject(new int[] {CKA_CLASS, CKA_CERTIFICATE_TYPE, CKA_TOKEN, CKA_LABEL, CKA_SUBJECT, CKA_VALUE},
                        new Object[] {CKO_CERTIFICATE, 0, true, "same", c.getSubjectX500Principal().getEncoded(), c.getEncoded()});
            }
        } finally {
            s.close();
        }
        try {
            // The JDK's: neither the lone key nor the certificates are listed.
            SoftTokens.Run jdk = jdk(p);
            assertTrue(jdk.output().contains("aliases: []"), jdk::toString);
            // ... and once two secret keys share a label, it cannot be loaded at all.
            NativePKCS11Session more = p.getToken().slot().openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
            try {
                for (int i = 0; i < 2; i++) {
                    more.createObject(new int[] {CKA_CLASS, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE, CKA_SENSITIVE, CKA_LABEL, CKA_ID,
                            CKA_ENCRYPT, CKA_DECRYPT, CKA_VALUE},
                            new Object[] {CKO_SECRET_KEY, CKK_AES, true, true, true, "shared", new byte[] {(byte) (0xC0 + i)}, true,
                                    true, new byte[16]});
                }
            } finally {
                more.close();
            }
            jdk = jdk(p);
            assertTrue(jdk.output().contains("load failed") && jdk.output().contains("invalid KeyStore state"), jdk::toString);

            // Ours: the certificates are no trust anchors by default, as in the JDK's.
            List<String> plain = Collections.list(Fixture.loggedIn(Fixture.provider("compare-plain")).aliases());
            assertTrue(plain.containsAll(List.of("lone", "shared#c0", "shared#c1")), plain.toString());
            assertFalse(plain.stream().anyMatch(a -> a.startsWith("same")), plain.toString());
            // Configured to trust them: all listed and usable, and the store stays writable.
            KeyStore ours = Fixture.loggedIn(p);
            List<String> aliases = Collections.list(ours.aliases());
            assertTrue(aliases.containsAll(List.of("lone", "same#1", "same#2", "shared#c0", "shared#c1")), aliases.toString());
            assertNotNull(ours.getKey("lone", null));
            assertNotNull(ours.getKey("shared#c0", null));
            assertNotNull(ours.getKey("shared#c1", null));
            ours.setKeyEntry("ours-write", new SecretKeySpec(new byte[16], "AES"), null, null);
            ours.deleteEntry("ours-write");
        } finally {
            KeyStore ours = Fixture.loggedIn(p);
            for (String a : new String[] {"lone", "same#1", "same#2", "shared#c0", "shared#c1"}) ours.deleteEntry(a);
        }
    }
}
