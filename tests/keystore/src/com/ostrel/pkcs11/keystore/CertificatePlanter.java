package com.ostrel.pkcs11.keystore;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;

/**
 * Writes a public certificate object onto the main token from a process of its own, as another
 * program on the machine could: without the user's PIN ({@code public}), or logged in as the
 * security officer and marked CKA_TRUSTED ({@code trusted}). Arguments: the mode, the label, the
 * certificate's DER file; the module, token and PINs as the test runner set them.
 */
public final class CertificatePlanter {
    private CertificatePlanter() {}

    /**
     * Writes the certificate and prints "planted".
     *
     * @param args mode ({@code public} or {@code trusted}), label, certificate file
     * @throws Exception on any failure of the token
     */
    public static void main(String[] args) throws Exception {
        boolean trusted = args[0].equals("trusted");
        X509Certificate cert = (X509Certificate) CertificateFactory.getInstance("X.509")
                .generateCertificate(new ByteArrayInputStream(Files.readAllBytes(Path.of(args[2]))));
        NativePKCS11 module = NativePKCS11.bind(Fixture.LIBRARY, Fixture.INIT);
        NativePKCS11Slot slot = null;
        for (PKCS11Slot s : module.getSlotList(true)) {
            if (((NativePKCS11Slot) s).getTokenInfo().getLabel().trim().equals(Fixture.TOKEN)) slot = (NativePKCS11Slot) s;
        }
        if (slot == null) throw new IllegalStateException("no token " + Fixture.TOKEN);
        try (NativePKCS11Session s = slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null)) {
            if (trusted) {
                char[] so = Fixture.soPin();
                s.login(true, new String(so));
            }
            s.createObject(new int[] {CKA_CLASS, CKA_CERTIFICATE_TYPE, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_SUBJECT,
                    CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_VALUE, CKA_TRUSTED},
                    new Object[] {CKO_CERTIFICATE, 0, true, false, args[1], cert.getSubjectX500Principal().getEncoded(),
                            cert.getIssuerX500Principal().getEncoded(), TestCerts.tlv(0x02, cert.getSerialNumber().toByteArray()),
                            cert.getEncoded(), trusted});
            if (trusted) s.logout();
        }
        System.out.println("planted");
    }
}
