package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.modules.Modules.hex;
import static com.ostrel.pkcs11.modules.Modules.ofClass;
import static com.ostrel.pkcs11.modules.Modules.ulong;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import com.ostrel.pkcs11.testing.ClosedAfterAll;
import java.io.ByteArrayInputStream;
import java.io.InputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Date;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.stream.Collectors;
import javax.naming.ldap.LdapName;
import javax.naming.ldap.Rdn;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * p11-kit's trust module: the system trust store (the bundle that
 * ca-certificates keeps) as one read-only token of certificate and trust
 * objects. The module is loaded straight from its file, so no p11-kit
 * configuration is read; it finds the bundle by its built-in path.
 */
class TrustModuleTest {
    // Classes and attributes the module answers that the host's constants leave out.
    static final int CKA_TRUSTED = 0x86;
    static final int CKA_CERTIFICATE_CATEGORY = 0x87;
    static final int CKA_HASH_OF_SUBJECT_PUBLIC_KEY = 0x8A;
    static final int CKA_CHECK_VALUE = 0x90;
    static final int CKA_PUBLIC_KEY_INFO = 0x129;
    static final int CATEGORY_AUTHORITY = 2;
    // The NSS vendor range: a trust object per certificate, and one list object.
    static final int CKO_NSS_TRUST = 0xCE534353;
    static final int CKO_NSS_BUILTIN_ROOT_LIST = 0xCE534354;
    static final int CKA_CERT_SHA1_HASH = 0xCE5363B4;
    static final int CKA_CERT_MD5_HASH = 0xCE5363B5;
    // p11-kit's own vendor range: trust assertions, and a distrust flag on certificates.
    static final int CKO_X_TRUST_ASSERTION = 0xD8444764;
    static final int CKA_X_ASSERTION_TYPE = 0xD8444701;
    static final int CKA_X_CERTIFICATE_VALUE = 0xD8444702;
    static final int CKA_X_PURPOSE = 0xD8444703;
    static final int CKA_X_DISTRUSTED = 0xD8444764;
    static final int ANCHORED_CERTIFICATE = 3;
    /** The extended key usages every anchor is asserted for: server and client auth, code signing, e-mail, the three IPsec ones, time stamping. */
    static final Set<String> ANCHOR_PURPOSES = new TreeSet<>(List.of(
            "1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.3", "1.3.6.1.5.5.7.3.4",
            "1.3.6.1.5.5.7.3.5", "1.3.6.1.5.5.7.3.6", "1.3.6.1.5.5.7.3.7", "1.3.6.1.5.5.7.3.8"));

    private static Path bundle;
    private static List<X509Certificate> bundled;
    private static NativePKCS11Slot slot;
    @ClosedAfterAll
    private static NativePKCS11Session session;

    @BeforeAll
    static void openStore() throws Exception {
        bundle = Path.of(Modules.property("bundle"));
        bundled = new ArrayList<>();
        try (InputStream in = Files.newInputStream(bundle)) {
            for (Certificate c : CertificateFactory.getInstance("X.509").generateCertificates(in)) {
                bundled.add((X509Certificate) c);
            }
        }
        String pem = Files.readString(bundle, StandardCharsets.US_ASCII);
        int begins = pem.split("-----BEGIN CERTIFICATE-----", -1).length - 1;
        assertEquals(begins, bundled.size(), "certificates parsed from " + bundle);
        assertTrue(bundled.size() > 0, bundle + " holds no certificate");

        NativePKCS11Slot[] slots = Modules.slots(false);
        assertEquals(1, slots.length, "the trust module has one slot per store");
        slot = slots[0];
        session = slot.openSession(CKF_SERIAL_SESSION, null, null);
    }

    @Test
    void boundWithoutTheAdapterTheModuleIsRefusedForItsVersion() {
        Modules.assertRefusedDirectly("2.40");
    }

    @Test
    void theModuleDescribesItselfAndOneWriteProtectedTokenOverTheSystemBundle() throws Exception {
        PKCS11Info info = Modules.module().getInfo();
        assertEquals(0x0228, info.getCryptokiVersion(), "Cryptoki 2.40 in the module's own CK_INFO");
        assertEquals("PKCS#11 Kit", info.getManufacturerID());
        assertEquals("PKCS#11 Kit Trust Module", info.getLibraryDescription());
        assertEquals(0, info.getFlags());

        PKCS11SlotInfo slotInfo = slot.getInfo();
        assertEquals(bundle.toString(), slotInfo.getSlotDescription(), "the slot is named after the store it reads");
        assertEquals("PKCS#11 Kit", slotInfo.getManufacturerID());
        assertEquals(CKF_TOKEN_PRESENT, slotInfo.getFlags());

        PKCS11TokenInfo token = slot.getTokenInfo();
        assertEquals("System Trust", token.getLabel());
        assertEquals("PKCS#11 Kit", token.getManufacturerID());
        assertEquals("p11-kit-trust", token.getModel());
        assertEquals(TOKEN_CKF_TOKEN_INITIALIZED | TOKEN_CKF_WRITE_PROTECTED, token.getFlags());
        assertEquals(0, token.getMinPinLen());
        assertEquals(0, token.getMaxPinLen());
        assertEquals(1, Modules.slots(true).length);

        // A store of objects, not a cryptographic device.
        assertEquals(0, slot.getMechanismList().length);
        assertCode(CKR_MECHANISM_INVALID, () -> session.digestInit(CKM_SHA_1, null));
        assertCode(CKR_RANDOM_NO_RNG, () -> session.generateRandom(new byte[8], 0, 8));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> Modules.module().waitForSlotEvent(false));
        assertEquals(CKF_SERIAL_SESSION, session.getInfo().getFlags());
    }

    @Test
    void theTokenHoldsACertificateATrustObjectAndEightAssertionsPerBundledCertificateAndOneRootList()
            throws Exception {
        Map<Integer, Integer> classes = new TreeMap<>();
        for (NativePKCS11Object o : Modules.find(session, null, null)) {
            classes.merge(o.getIntAttributeValue(CKA_CLASS), 1, Integer::sum);
        }
        int n = bundled.size();
        Map<Integer, Integer> expected = new TreeMap<>(Map.of(
                CKO_CERTIFICATE, n, CKO_NSS_TRUST, n, CKO_X_TRUST_ASSERTION, ANCHOR_PURPOSES.size() * n,
                CKO_NSS_BUILTIN_ROOT_LIST, 1));
        assertEquals(expected, classes);

        List<NativePKCS11Object> rootList = ofClass(session, CKO_NSS_BUILTIN_ROOT_LIST);
        assertEquals("Trust Anchor Roots", rootList.get(0).getStringAttributeValue(CKA_LABEL));
    }

    @Test
    void everyCertificateObjectIsABundledCertificateWhoseAttributesAgreeWithItsDer() throws Exception {
        CertificateFactory factory = CertificateFactory.getInstance("X.509");
        List<String> fromToken = new ArrayList<>();
        for (NativePKCS11Object o : ofClass(session, CKO_CERTIFICATE)) {
            byte[] value = bytes(o, CKA_VALUE);
            X509Certificate cert = (X509Certificate) factory.generateCertificate(new ByteArrayInputStream(value));
            assertArrayEquals(value, cert.getEncoded(), "CKA_VALUE is exactly one DER certificate");
            fromToken.add(hex(value));
            String label = o.getStringAttributeValue(CKA_LABEL);
            String where = "certificate \"" + label + "\"";

            assertEquals(label, o.getAttributeValue(CKA_LABEL), where);
            assertTrue(subjectValues(cert).contains(label), where + ": the label is one of the subject's names");
            assertArrayEquals(cert.getSubjectX500Principal().getEncoded(), bytes(o, CKA_SUBJECT), where + ": CKA_SUBJECT");
            assertArrayEquals(cert.getIssuerX500Principal().getEncoded(), bytes(o, CKA_ISSUER), where + ": CKA_ISSUER");
            assertArrayEquals(derInteger(cert.getSerialNumber()), bytes(o, CKA_SERIAL_NUMBER),
                    where + ": CKA_SERIAL_NUMBER, a DER INTEGER");
            assertEquals(CKC_X_509, o.getIntAttributeValue(CKA_CERTIFICATE_TYPE), where);
            assertEquals(Boolean.TRUE, o.getAttributeValue(CKA_TOKEN), where);
            assertFalse(o.getBoolAttributeValue(CKA_PRIVATE), where);
            assertFalse(o.getBoolAttributeValue(CKA_MODIFIABLE), where);
            assertArrayEquals(keyIdentifier(cert), o.getByteArrayAttributeValue(CKA_ID),
                    where + ": CKA_ID, the subject key identifier or the SHA-1 of the key");
            assertValidity(where + ": CKA_START_DATE", cert.getNotBefore(), o, CKA_START_DATE);
            assertValidity(where + ": CKA_END_DATE", cert.getNotAfter(), o, CKA_END_DATE);

            // The byte reader takes every attribute as it is.
            byte[] spki = o.getByteArrayAttributeValue(CKA_PUBLIC_KEY_INFO);
            assertArrayEquals(cert.getPublicKey().getEncoded(), spki, where + ": CKA_PUBLIC_KEY_INFO");
            assertArrayEquals(Arrays.copyOf(sha1(value), 3), o.getByteArrayAttributeValue(CKA_CHECK_VALUE), where);
            assertArrayEquals(new byte[] {1}, o.getByteArrayAttributeValue(CKA_TRUSTED), where + ": an anchor");
            assertArrayEquals(new byte[] {0}, o.getByteArrayAttributeValue(CKA_X_DISTRUSTED), where);
            if (cert.getBasicConstraints() >= 0) {
                assertArrayEquals(ulong(CATEGORY_AUTHORITY), o.getByteArrayAttributeValue(CKA_CERTIFICATE_CATEGORY),
                        where + ": a CA certificate's category");
            }
            assertEquals(20, o.getByteArrayAttributeValue(CKA_HASH_OF_SUBJECT_PUBLIC_KEY).length, where);
            // The typed and generic readers take the attributes of the bridge's tables by their kind ...
            assertArrayEquals(spki, (byte[]) o.getAttributeValue(CKA_PUBLIC_KEY_INFO), where);
            assertEquals(true, o.getBoolAttributeValue(CKA_TRUSTED), where + ": an anchor");
            // ... and refuse those outside them (a vendor type) before asking the module.
            assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> o.getAttributeValue(CKA_X_DISTRUSTED));
            assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> o.getBoolAttributeValue(CKA_X_DISTRUSTED));
        }
        List<String> inBundle = bundled.stream().map(c -> hex(encoded(c))).sorted().collect(Collectors.toList());
        fromToken.sort(null);
        assertEquals(bundled.size(), fromToken.size(), "certificate objects against certificates in " + bundle);
        assertEquals(inBundle, fromToken, "the same certificates, byte for byte");
    }

    @Test
    void eachTrustObjectNamesOneCertificateByItsHashesIssuerAndSerial() throws Exception {
        Map<String, X509Certificate> bySha1 = new HashMap<>();
        for (X509Certificate c : bundled) bySha1.put(hex(sha1(encoded(c))), c);
        List<String> seen = new ArrayList<>();
        // The class is above 2^31: found only if the bridge widens the int without sign extension.
        for (NativePKCS11Object o : ofClass(session, CKO_NSS_TRUST)) {
            String sha1 = hex(o.getByteArrayAttributeValue(CKA_CERT_SHA1_HASH));
            X509Certificate cert = bySha1.get(sha1);
            assertTrue(cert != null, "trust object for an unknown certificate, SHA-1 " + sha1);
            seen.add(sha1);
            assertArrayEquals(MessageDigest.getInstance("MD5").digest(encoded(cert)),
                    o.getByteArrayAttributeValue(CKA_CERT_MD5_HASH));
            assertArrayEquals(cert.getIssuerX500Principal().getEncoded(), o.getByteArrayAttributeValue(CKA_ISSUER));
            assertArrayEquals(derInteger(cert.getSerialNumber()), o.getByteArrayAttributeValue(CKA_SERIAL_NUMBER));
        }
        seen.sort(null);
        assertEquals(bundled.stream().map(c -> hex(sha1(encoded(c)))).sorted().collect(Collectors.toList()), seen);
    }

    @Test
    void eachCertificateIsAnAnchorForTheEightPurposes() throws Exception {
        Map<String, Set<String>> purposes = new HashMap<>();
        for (NativePKCS11Object o : ofClass(session, CKO_X_TRUST_ASSERTION)) {
            assertArrayEquals(ulong(ANCHORED_CERTIFICATE), o.getByteArrayAttributeValue(CKA_X_ASSERTION_TYPE));
            String cert = hex(o.getByteArrayAttributeValue(CKA_X_CERTIFICATE_VALUE));
            String purpose = new String(o.getByteArrayAttributeValue(CKA_X_PURPOSE), StandardCharsets.US_ASCII);
            assertTrue(purposes.computeIfAbsent(cert, k -> new TreeSet<>()).add(purpose), "asserted twice: " + purpose);
        }
        Map<String, Set<String>> expected = new HashMap<>();
        for (X509Certificate c : bundled) expected.put(hex(encoded(c)), ANCHOR_PURPOSES);
        assertEquals(expected, purposes);
    }

    @Test
    void theStoreRefusesEveryWriteAndStaysAsItWas() throws Exception {
        NativePKCS11Object cert = ofClass(session, CKO_CERTIFICATE).get(0);
        String label = cert.getStringAttributeValue(CKA_LABEL);

        assertCode(CKR_TOKEN_WRITE_PROTECTED, () -> slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null));
        assertCode(CKR_TOKEN_WRITE_PROTECTED, () -> session.createObject(
                new int[] {CKA_CLASS, CKA_TOKEN, CKA_LABEL}, new Object[] {CKO_DATA, true, "written"}));
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> cert.setAttributeValue(CKA_LABEL, "renamed"));
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> cert.setBoolAttributeValue(CKA_MODIFIABLE, true));
        assertCode(CKR_TOKEN_WRITE_PROTECTED, () -> cert.copy(new int[] {CKA_LABEL}, new Object[] {"copied"}));
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> cert.copy(new int[] {CKA_TOKEN}, new Object[] {false}));
        assertCode(CKR_TOKEN_WRITE_PROTECTED, cert::destroy);
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> slot.initToken("00000000", "new label"));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.initPIN("00000000"));
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> session.setPIN("00000000", "11111111"));
        // Nobody logs in to a store without PINs.
        assertCode(CKR_USER_TYPE_INVALID, () -> session.login(false, "00000000"));

        assertEquals(label, cert.getStringAttributeValue(CKA_LABEL));
        assertEquals(bundled.size(), ofClass(session, CKO_CERTIFICATE).size());
        assertEquals(-1, cert.size(), "CK_UNAVAILABLE_INFORMATION");
    }

    @Test
    void sessionObjectsLiveBesideTheStoreInAReadOnlySession() throws Exception {
        byte[] data = "kept in the session only".getBytes(StandardCharsets.US_ASCII);
        NativePKCS11Object object = session.createObject(
                new int[] {CKA_CLASS, CKA_TOKEN, CKA_LABEL, CKA_VALUE}, new Object[] {CKO_DATA, false, "scratch", data});
        try {
            assertEquals(CKO_DATA, object.getIntAttributeValue(CKA_CLASS));
            assertFalse(object.getBoolAttributeValue(CKA_TOKEN));
            assertEquals("scratch", object.getStringAttributeValue(CKA_LABEL));
            assertArrayEquals(data, object.getByteArrayAttributeValue(CKA_VALUE));
            object.setAttributeValue(CKA_LABEL, "renamed");
            assertEquals("renamed", object.getStringAttributeValue(CKA_LABEL));
            assertEquals(1, Modules.find(session, new int[] {CKA_CLASS, CKA_LABEL},
                    new Object[] {CKO_DATA, "renamed"}).size());
        } finally {
            object.destroy();
        }
        assertCode(CKR_OBJECT_HANDLE_INVALID, () -> object.getIntAttributeValue(CKA_CLASS));
        assertEquals(0, ofClass(session, CKO_DATA).size());
    }

    /**
     * The validity date the module keeps is the day of the certificate's
     * time in UTC (the runner sets TZ=UTC, so the date reader's midnight is
     * UTC midnight). p11-kit reads a two-digit UTCTime year below its window
     * into the next century (1970 becomes 2070): such a date must then be
     * exactly 100 years late.
     */
    private static void assertValidity(String where, Date certTime, NativePKCS11Object o, int type) throws Exception {
        byte[] digits = o.getByteArrayAttributeValue(type);
        assertEquals(8, digits.length, where);
        Date read = o.getDateAttributeValue(type);
        String stored = new String(digits, StandardCharsets.US_ASCII);
        assertEquals(stored, DAY.format(read.toInstant()), where + ": the date reader gives the stored day");
        assertEquals(0, read.getTime() % 86_400_000L, where + ": at midnight");
        String certDay = DAY.format(certTime.toInstant());
        if (!certDay.equals(stored)) {
            int certYear = Integer.parseInt(certDay.substring(0, 4));
            assertTrue(certYear < 2000 && stored.equals((certYear + 100) + certDay.substring(4)),
                    where + ": " + stored + " for the certificate's " + certDay);
        }
    }

    private static final DateTimeFormatter DAY = DateTimeFormatter.ofPattern("uuuuMMdd").withZone(ZoneOffset.UTC);

    /** A VALUE_BYTES attribute, read with the typed reader and with the generic one, which must agree. */
    private static byte[] bytes(NativePKCS11Object o, int type) throws Exception {
        byte[] typed = o.getByteArrayAttributeValue(type);
        Object generic = o.getAttributeValue(type);
        assertTrue(generic instanceof byte[], "getAttributeValue gives a byte[]");
        assertArrayEquals(typed, (byte[]) generic);
        return typed;
    }

    private static Set<String> subjectValues(X509Certificate cert) throws Exception {
        Set<String> values = new TreeSet<>();
        for (Rdn rdn : new LdapName(cert.getSubjectX500Principal().getName()).getRdns()) {
            values.add(String.valueOf(rdn.getValue()));
        }
        return values;
    }

    /** The subject key identifier extension's octets, or else the SHA-1 of the encoded public key. */
    private static byte[] keyIdentifier(X509Certificate cert) {
        byte[] extension = cert.getExtensionValue("2.5.29.14");
        if (extension == null) return sha1(cert.getPublicKey().getEncoded());
        // OCTET STRING { OCTET STRING { identifier } }, short lengths.
        assertEquals(0x04, extension[0]);
        assertEquals(0x04, extension[2]);
        return Arrays.copyOfRange(extension, 4, 4 + extension[3]);
    }

    private static byte[] derInteger(BigInteger value) {
        byte[] content = value.toByteArray();
        assertTrue(content.length < 128);
        byte[] der = new byte[content.length + 2];
        der[0] = 0x02;
        der[1] = (byte) content.length;
        System.arraycopy(content, 0, der, 2, content.length);
        return der;
    }

    private static byte[] sha1(byte[] data) {
        try {
            return MessageDigest.getInstance("SHA-1").digest(data);
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

    private static byte[] encoded(X509Certificate cert) {
        try {
            return cert.getEncoded();
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

}
