package com.ostrel.pkcs11.keystore;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.text.SimpleDateFormat;
import java.util.Date;
import java.util.TimeZone;

/** X.509 certificates made for the tests: DER written out here, signed by any provider's key. */
final class TestCerts {
    private TestCerts() {}

    /** A self-signed certificate; a CA when asked. */
    static X509Certificate selfSigned(String cn, PublicKey pub, PrivateKey signer, Provider p, boolean ca) throws Exception {
        return issue(cn, pub, cn, signer, p, ca);
    }

    /** A certificate for a subject's key, signed by the issuer's key. */
    static X509Certificate issue(String subjectCn, PublicKey subjectKey, String issuerCn, PrivateKey issuerKey, Provider p,
                                 boolean ca) throws Exception {
        String alg = issuerKey.getAlgorithm().equals("EC") ? "SHA256withECDSA" : "SHA256withRSA";
        byte[] sigAlg = alg.equals("SHA256withECDSA")
                ? seq(oid("1.2.840.10045.4.3.2"))
                : seq(oid("1.2.840.113549.1.1.11"), new byte[] {0x05, 0x00});
        long now = System.currentTimeMillis();
        byte[] validity = seq(time(new Date(now - 3600_000L)), time(new Date(now + 30L * 86400_000L)));
        byte[] extensions = ca
                ? tlv(0xA3, seq(seq(oid("2.5.29.19"), new byte[] {0x01, 0x01, (byte) 0xFF}, tlv(0x04, seq(new byte[] {0x01, 0x01, (byte) 0xFF})))))
                : new byte[0];
        byte[] tbs = seq(tlv(0xA0, tlv(0x02, new byte[] {2})), tlv(0x02, new BigInteger(63, new SecureRandom()).add(BigInteger.ONE).toByteArray()),
                sigAlg, name(issuerCn), validity, name(subjectCn), subjectKey.getEncoded(), extensions);
        Signature s = p == null ? Signature.getInstance(alg) : Signature.getInstance(alg, p);
        s.initSign(issuerKey);
        s.update(tbs);
        byte[] sig = s.sign();
        byte[] bits = new byte[sig.length + 1];
        System.arraycopy(sig, 0, bits, 1, sig.length);
        byte[] der = seq(tbs, sigAlg, tlv(0x03, bits));
        return (X509Certificate) CertificateFactory.getInstance("X.509").generateCertificate(new ByteArrayInputStream(der));
    }

    private static byte[] name(String cn) {
        return seq(tlv(0x31, seq(oid("2.5.4.3"), tlv(0x0C, cn.getBytes(StandardCharsets.UTF_8)))));
    }

    private static byte[] time(Date d) {
        SimpleDateFormat f = new SimpleDateFormat("yyMMddHHmmss'Z'");
        f.setTimeZone(TimeZone.getTimeZone("UTC"));
        return tlv(0x17, f.format(d).getBytes(StandardCharsets.US_ASCII));
    }

    static byte[] oid(String dotted) {
        String[] parts = dotted.split("\\.");
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(Integer.parseInt(parts[0]) * 40 + Integer.parseInt(parts[1]));
        for (int i = 2; i < parts.length; i++) {
            long v = Long.parseLong(parts[i]);
            int n = 0;
            byte[] tmp = new byte[10];
            do {
                tmp[n++] = (byte) (v & 0x7F);
                v >>>= 7;
            } while (v != 0);
            for (int j = n - 1; j >= 0; j--) out.write(tmp[j] | (j > 0 ? 0x80 : 0));
        }
        return tlv(0x06, out.toByteArray());
    }

    static byte[] seq(byte[]... parts) {
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        for (byte[] p : parts) body.writeBytes(p);
        return tlv(0x30, body.toByteArray());
    }

    static byte[] tlv(int tag, byte[] content) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(tag);
        int len = content.length;
        if (len < 0x80) {
            out.write(len);
        } else if (len < 0x100) {
            out.write(0x81);
            out.write(len);
        } else {
            out.write(0x82);
            out.write(len >> 8);
            out.write(len);
        }
        out.writeBytes(content);
        return out.toByteArray();
    }
}
