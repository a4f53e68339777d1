package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.testing.ClosedAfterAll;
import java.io.ByteArrayInputStream;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A module with a built-in, read-only certificate token and no reader or
 * database behind it: NSS's root certificates (whose list says 2.1, bound
 * directly) or CACKey's built-in government certificates (through the
 * adapter). Each certificate object parses as X.509 and agrees with its
 * attributes; every write is refused by code.
 */
class BuiltinCertificatesTest {
    static final int RO_PUBLIC_SESSION = 0;  // a session state

    private static NativePKCS11Slot slot;
    @ClosedAfterAll
    private static NativePKCS11Session session;
    private static List<NativePKCS11Object> certificates;

    /** The label of the built-in token of the module under test. */
    static String expectedLabel() {
        String module = Modules.property("module");
        if (module.contains("nssckbi")) return "Builtin Object Token";
        if (module.contains("cackey")) return "US Government Certificates";
        throw new IllegalStateException("no built-in certificate token known for " + module);
    }

    @BeforeAll
    static void openTheBuiltinToken() throws Exception {
        NativePKCS11Slot[] slots = Modules.slots(true);
        assertEquals(1, slots.length, "one slot with the built-in token");
        slot = slots[0];
        assertEquals(expectedLabel(), slot.getTokenInfo().getLabel());
        session = slot.openSession(CKF_SERIAL_SESSION, null, null);
        certificates = Modules.ofClass(session, CKO_CERTIFICATE);
    }

    @Test
    void theModuleIsBoundDirectlyOnlyWhenItsListSaysTwoOne() throws Exception {
        if (expectedLabel().startsWith("Builtin")) {
            assertEquals("NSS Builtin Object Cryptoki Modu", Modules.module().getInfo().getLibraryDescription().trim());
        } else {
            Modules.assertRefusedDirectly("2.30");
        }
    }

    @Test
    void everyCertificateParsesAndAgreesWithItsSubjectAttribute() throws Exception {
        assertFalse(certificates.isEmpty(), "the built-in token holds certificates");
        CertificateFactory factory = CertificateFactory.getInstance("X.509");
        for (NativePKCS11Object o : certificates) {
            byte[] value = o.getByteArrayAttributeValue(CKA_VALUE);
            X509Certificate cert = (X509Certificate) factory.generateCertificate(new ByteArrayInputStream(value));
            assertArrayEquals(value, cert.getEncoded(), "CKA_VALUE is exactly one DER certificate");
            assertArrayEquals(cert.getSubjectX500Principal().getEncoded(), o.getByteArrayAttributeValue(CKA_SUBJECT),
                    () -> "CKA_SUBJECT of " + cert.getSubjectX500Principal());
            assertTrue(o.getBoolAttributeValue(CKA_TOKEN));
        }
    }

    @Test
    void writesAreRefusedByCode() throws Exception {
        boolean nss = expectedLabel().startsWith("Builtin");
        NativePKCS11Object first = certificates.get(0);
        assertCode(nss ? CKR_TOKEN_WRITE_PROTECTED : CKR_FUNCTION_NOT_SUPPORTED,
                () -> session.createObject(new int[] {CKA_CLASS, CKA_TOKEN, CKA_LABEL},
                        new Object[] {CKO_DATA, true, "ostrel"}));
        assertCode(nss ? CKR_ATTRIBUTE_READ_ONLY : CKR_FUNCTION_NOT_SUPPORTED,
                () -> first.setAttributeValue(CKA_LABEL, "renamed"));
        assertCode(nss ? CKR_DEVICE_ERROR : CKR_TOKEN_WRITE_PROTECTED, () -> slot.initToken("0000", "ostrel"));
        if (nss) {
            assertTrue((slot.getTokenInfo().getFlags() & TOKEN_CKF_WRITE_PROTECTED) != 0);
            assertCode(CKR_TOKEN_WRITE_PROTECTED, () -> slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null));
            // Destroy answers OK, yet the certificate stays: a search finds it again.
            first.destroy();
        } else {
            // An R/W session opens, but its state is a read-only one.
            NativePKCS11Session rw = slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
            try {
                assertEquals(RO_PUBLIC_SESSION, rw.getInfo().getState());
            } finally {
                rw.close();
            }
            assertCode(CKR_FUNCTION_NOT_SUPPORTED, first::destroy);
            assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.generateRandom(new byte[16], 0, 16));
        }
        assertEquals(certificates.size(), Modules.ofClass(session, CKO_CERTIFICATE).size());
    }
}
