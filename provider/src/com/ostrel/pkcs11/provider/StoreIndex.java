package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.io.ByteArrayInputStream;
import java.security.cert.CertificateException;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Date;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The token's objects as KeyStore entries, read in one pass: private keys paired with their
 * public keys and certificates by CKA_ID, certificates marked CKA_TRUSTED as trusted certificate
 * entries (every certificate of no key, when the configuration says
 * {@link ProviderConfig#trustAllCertificates()}), secret keys on their own, each entry named by
 * its CKA_LABEL. Every certificate the JDK can read, trusted or not, may complete a chain.
 *
 * <p>Labels that clash are told apart rather than refused: when several entries share a label,
 * each of them is named {@code label#} followed by its CKA_ID in hex, or, when the IDs do not
 * tell them apart either, {@code label#1}, {@code label#2}, ... in the order of their object
 * handles. An entry without a label is named {@code #} and its CKA_ID in hex (or
 * {@code #h} and its handle).
 */
final class StoreIndex {
    /** What an entry holds. */
    enum Kind { PRIVATE_KEY, SECRET_KEY, CERTIFICATE }

    /** One entry: the handles of its objects. */
    static final class Entry {
        final Kind kind;
        String label;
        final byte[] id;
        /** The private or secret key, or the certificate of a certificate entry. */
        final int main;
        int publicKey = -1;
        int certificate = -1;
        X509Certificate cert;
        Date startDate;
        String alias;

        Entry(Kind kind, String label, byte[] id, int main) {
            this.kind = kind;
            this.label = label;
            this.id = id;
            this.main = main;
        }

        boolean hasId() { return id != null && id.length > 0; }

        /**
         * Every object of the entry, the key last: should a removal fail half-way, the key is
         * still there (and NSS keeps a certificate whose private key went first).
         */
        List<Integer> handles() {
            List<Integer> out = new ArrayList<>(3);
            if (certificate >= 0 && certificate != main) out.add(certificate);
            if (publicKey >= 0 && publicKey != main) out.add(publicKey);
            out.add(main);
            return out;
        }
    }

    /** A certificate on the token. */
    static final class Cert {
        final int handle;
        final X509Certificate cert;
        final String label;
        final byte[] id;

        Cert(int handle, X509Certificate cert, String label, byte[] id) {
            this.handle = handle;
            this.cert = cert;
            this.label = label;
            this.id = id;
        }
    }

    final Map<String, Entry> entries;
    /** Every certificate of the token, for chain building. */
    final List<Cert> certificates;

    private StoreIndex(Map<String, Entry> entries, List<Cert> certificates) {
        this.entries = entries;
        this.certificates = certificates;
    }

    /** Reads the token's objects; private objects only when the user is logged in. */
    static StoreIndex read(Token token) throws PKCS11Exception {
        List<Entry> privates = new ArrayList<>();
        List<Entry> list = new ArrayList<>();
        for (int h : sorted(find(token, CKO_PRIVATE_KEY))) {
            NativePKCS11Object o = token.object(h);
            Entry e = new Entry(Kind.PRIVATE_KEY, label(o), id(o), h);
            privates.add(e);
            list.add(e);
        }
        for (int h : sorted(find(token, CKO_PUBLIC_KEY))) {
            byte[] id = id(token.object(h));
            Entry owner = byId(privates, id);
            if (owner != null && owner.publicKey < 0) {
                owner.publicKey = h;
                owner.startDate = startDate(token.object(h));
            }
        }
        List<Cert> certs = new ArrayList<>();
        boolean trustAll = token.config().trustAllCertificates();
        CertificateFactory cf = certificateFactory();
        for (int h : sorted(find(token, CKO_CERTIFICATE))) {
            NativePKCS11Object o = token.object(h);
            X509Certificate cert;
            try {
                cert = (X509Certificate) cf.generateCertificate(new ByteArrayInputStream(o.getByteArrayAttributeValue(CKA_VALUE)));
            } catch (CertificateException | RuntimeException e) {
                continue;  // not a certificate the JDK can read: not an entry
            }
            byte[] id = id(o);
            certs.add(new Cert(h, cert, label(o), id));
            Entry owner = byId(privates, id);
            Date start = startDate(o);
            if (owner != null && owner.certificate < 0) {
                owner.certificate = h;
                owner.cert = cert;
                if (start != null) owner.startDate = start;
                // A key without a label of its own is named by its certificate.
                if (owner.label == null) owner.label = label(o);
            } else if (trustAll || trusted(o)) {
                Entry e = new Entry(Kind.CERTIFICATE, label(o), id, h);
                e.certificate = h;
                e.cert = cert;
                e.startDate = start;
                list.add(e);
            }
        }
        for (int h : sorted(find(token, CKO_SECRET_KEY))) {
            NativePKCS11Object o = token.object(h);
            Entry e = new Entry(Kind.SECRET_KEY, label(o), id(o), h);
            list.add(e);
        }
        return new StoreIndex(name(list), Collections.unmodifiableList(certs));
    }

    /** Names the entries, telling clashing labels apart. */
    private static Map<String, Entry> name(List<Entry> list) {
        Map<String, List<Entry>> byLabel = new LinkedHashMap<>();
        for (Entry e : list) byLabel.computeIfAbsent(e.label == null ? "" : e.label, k -> new ArrayList<>()).add(e);
        Map<String, Entry> out = new LinkedHashMap<>();
        for (Map.Entry<String, List<Entry>> g : byLabel.entrySet()) {
            List<Entry> group = g.getValue();
            String label = g.getKey();
            if (group.size() == 1 && !label.isEmpty()) {
                group.get(0).alias = label;
                continue;
            }
            Map<String, Integer> idCount = new HashMap<>();
            for (Entry e : group) idCount.merge(hex(e.id), 1, Integer::sum);
            int n = 0;
            for (Entry e : group) {
                n++;
                String hex = hex(e.id);
                if (e.hasId() && idCount.get(hex) == 1) e.alias = label + "#" + hex;
                else if (label.isEmpty()) e.alias = "#h" + Integer.toHexString(e.main);
                else e.alias = label + "#" + n;
            }
        }
        for (Entry e : list) {
            String a = e.alias;
            // A made-up name that happens to be another entry's label: keep both reachable.
            while (out.containsKey(a)) a = a + "~";
            e.alias = a;
            out.put(a, e);
        }
        return Collections.unmodifiableMap(out);
    }

    private static Entry byId(List<Entry> privates, byte[] id) {
        if (id == null || id.length == 0) return null;
        for (Entry e : privates) {
            if (Arrays.equals(e.id, id)) return e;
        }
        return null;
    }

    /** The token objects of a class (session objects, such as the provider's own keys, are no entries). */
    private static int[] find(Token token, int objectClass) throws PKCS11Exception {
        if (objectClass == CKO_CERTIFICATE) {
            return token.findObjects(new int[] {CKA_CLASS, CKA_TOKEN, CKA_CERTIFICATE_TYPE}, new Object[] {objectClass, true, 0});
        }
        return token.findObjects(new int[] {CKA_CLASS, CKA_TOKEN}, new Object[] {objectClass, true});
    }

    private static int[] sorted(int[] handles) {
        int[] s = handles.clone();
        Arrays.sort(s);
        return s;
    }

    static String label(NativePKCS11Object o) {
        try {
            String s = o.getStringAttributeValue(CKA_LABEL);
            return s == null || s.isEmpty() ? null : s;
        } catch (PKCS11Exception e) {
            return null;
        }
    }

    /**
     * Whether a certificate is marked CKA_TRUSTED, which only the token's security officer can
     * set; a token that does not know the attribute trusts none.
     */
    static boolean trusted(NativePKCS11Object o) {
        try {
            return o.getBoolAttributeValue(CKA_TRUSTED);
        } catch (PKCS11Exception e) {
            return false;
        }
    }

    static byte[] id(NativePKCS11Object o) {
        try {
            byte[] b = o.getByteArrayAttributeValue(CKA_ID);
            return b == null ? new byte[0] : b;
        } catch (PKCS11Exception e) {
            return new byte[0];
        }
    }

    static Date startDate(NativePKCS11Object o) {
        try {
            return o.getDateAttributeValue(CKA_START_DATE);
        } catch (PKCS11Exception e) {
            return null;
        }
    }

    static String hex(byte[] b) {
        return b == null ? "" : HexFormat.of().formatHex(b);
    }

    static CertificateFactory certificateFactory() {
        try {
            return CertificateFactory.getInstance("X.509");
        } catch (CertificateException e) {
            throw new IllegalStateException("the JDK has no X.509 certificate factory", e);
        }
    }
}
