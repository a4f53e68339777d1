package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.provider.tests.TestToken.hex;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.ECPoints;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.testing.Json;
import java.math.BigInteger;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.InvalidAlgorithmParameterException;
import java.security.KeyFactory;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.ECPrivateKeySpec;
import java.security.spec.ECPublicKeySpec;
import java.security.spec.MGF1ParameterSpec;
import java.security.spec.NamedParameterSpec;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.PSSParameterSpec;
import java.security.spec.X509EncodedKeySpec;
import java.security.spec.XECPrivateKeySpec;
import java.security.spec.XECPublicKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.stream.Stream;
import javax.crypto.Cipher;
import javax.crypto.KeyAgreement;
import javax.crypto.Mac;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.OAEPParameterSpec;
import javax.crypto.spec.PSource;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;

/**
 * Project Wycheproof's vectors through the provider's JCA services, software keys handed in as
 * an application would: every valid vector must give exactly the expected result, every invalid
 * one must be refused, and an acceptable one may go either way (the harness says which). A
 * vector the token cannot take (a mechanism or parameter it does not support, a key size it
 * refuses) is a token limit, listed apart; any other failure of a valid vector, and any invalid
 * vector accepted, is a wrong result and fails the test.
 */
class WycheproofTest {
    /** Codes by which a token says it cannot do something, as opposed to a wrong answer. */
    private static final Set<Integer> LIMIT_CODES = Set.of(0x54 /* FUNCTION_NOT_SUPPORTED */, 0x70 /* MECHANISM_INVALID */,
            0x71 /* MECHANISM_PARAM_INVALID */, 0x62 /* KEY_SIZE_RANGE */, 0x7 /* ARGUMENTS_BAD */,
            0x13 /* ATTRIBUTE_VALUE_INVALID */, 0x63 /* KEY_TYPE_INCONSISTENT */, 0x6A /* KEY_UNEXTRACTABLE */,
            0x130 /* DOMAIN_PARAMS_INVALID */, 0x140 /* CURVE_NOT_SUPPORTED */);

    enum Outcome { VALID_OK, INVALID_REFUSED, ACCEPTABLE_ACCEPTED, ACCEPTABLE_REFUSED, LIMIT, WRONG }

    /** What one file gave. */
    static final class Report {
        final String file;
        final Map<Outcome, Integer> counts = new TreeMap<>();
        final Map<String, List<Long>> limits = new TreeMap<>();
        final List<String> wrong = new ArrayList<>();
        String notOffered;

        Report(String file) { this.file = file; }

        void add(Outcome o) { counts.merge(o, 1, Integer::sum); }

        /** Ascending ids as runs: "1, 3-512". */
        private static String ranges(List<Long> ids) {
            StringBuilder b = new StringBuilder();
            for (int i = 0; i < ids.size(); ) {
                int j = i;
                while (j + 1 < ids.size() && ids.get(j + 1) == ids.get(j) + 1) j++;
                if (b.length() > 0) b.append(", ");
                b.append(ids.get(i));
                if (j > i) b.append('-').append(ids.get(j));
                i = j + 1;
            }
            return b.toString();
        }

        @Override
        public String toString() {
            if (notOffered != null) return file + ": not offered (" + notOffered + ")";
            StringBuilder b = new StringBuilder(file + ": ");
            counts.forEach((k, v) -> b.append(k.name().toLowerCase()).append('=').append(v).append(' '));
            limits.forEach((reason, ids) -> b.append("\n    token limit: ").append(reason).append(", tcId ").append(ranges(ids)));
            for (String w : wrong) b.append("\n    WRONG: ").append(w);
            return b.toString();
        }
    }

    private static Path dir(String property, String variable) {
        Path dir = Path.of(TestToken.property(property));
        Assumptions.assumeTrue(Files.isDirectory(dir),
                "Project Wycheproof's vectors are not at " + dir + " (set " + variable + " when configuring)");
        return dir;
    }

    @TestFactory
    Stream<DynamicTest> everyVectorFile() throws Exception {
        return vectorFiles(dir("com.ostrel.wycheproof.dir", "WYCHEPROOF_DIR"), 20);
    }

    /**
     * The vector files kept apart: ECDH on secp224r1 and brainpoolP512r1, whose points include
     * raw ones that a token guessing the form of ECDH public data would misread.
     */
    @TestFactory
    Stream<DynamicTest> extraVectorFiles() throws Exception {
        return vectorFiles(dir("com.ostrel.wycheproof.extraDir", "WYCHEPROOF_EXTRA_DIR"), 2);
    }

    private static Stream<DynamicTest> vectorFiles(Path dir, int least) throws Exception {
        List<Path> files = new ArrayList<>();
        try (DirectoryStream<Path> ds = Files.newDirectoryStream(dir, "*_test.json")) {
            ds.forEach(files::add);
        }
        files.sort(null);
        assertTrue(files.size() >= least, "the vector files are missing from " + dir);
        return files.stream().map(f -> DynamicTest.dynamicTest(f.getFileName().toString(), () -> {
            Report r = run(f);
            System.out.println("wycheproof " + r);
            assertTrue(r.wrong.isEmpty(), () -> r.wrong.size() + " wrong results in " + r.file + ":\n" + String.join("\n", r.wrong));
        }));
    }

    static Report run(Path file) throws Exception {
        Provider p = TestToken.provider();
        Map<String, Object> root = Json.obj(Json.read(file));
        Report report = new Report(file.getFileName().toString());
        String algorithm = (String) root.get("algorithm");
        for (Object go : Json.arr(root.get("testGroups"))) {
            Map<String, Object> g = Json.obj(go);
            String type = (String) g.get("type");
            for (Object to : Json.arr(g.get("tests"))) {
                Map<String, Object> t = Json.obj(to);
                long id = (Long) t.get("tcId");
                String result = (String) t.get("result");
                Vector v;
                try {
                    v = vector(p, algorithm, type, g, t);
                } catch (NoSuchAlgorithmException e) {
                    report.notOffered = e.getMessage();
                    return report;
                }
                Outcome o;
                String detail = null;
                try {
                    boolean ok = v.run();
                    o = classify(result, ok);
                    if (o == Outcome.WRONG) detail = result.equals("valid") ? "a different result" : "accepted";
                } catch (Exception e) {
                    String limit = limit(e);
                    if (result.equals("valid") && limit != null) {
                        o = Outcome.LIMIT;
                        report.limits.computeIfAbsent(limit, k -> new ArrayList<>()).add(id);
                    } else {
                        o = classify(result, false);
                        if (o == Outcome.WRONG) detail = "refused: " + e;
                    }
                }
                report.add(o);
                if (o == Outcome.WRONG) report.wrong.add("tcId " + id + " (" + result + ", " + t.get("comment") + "): " + detail);
            }
        }
        return report;
    }

    private static Outcome classify(String result, boolean accepted) {
        switch (result) {
            case "valid": return accepted ? Outcome.VALID_OK : Outcome.WRONG;
            case "invalid": return accepted ? Outcome.WRONG : Outcome.INVALID_REFUSED;
            default: return accepted ? Outcome.ACCEPTABLE_ACCEPTED : Outcome.ACCEPTABLE_REFUSED;
        }
    }

    /** The token limit an exception shows, or null when it is no limit. */
    static String limit(Throwable e) {
        for (Throwable c = e; c != null; c = c.getCause()) {
            if (c instanceof PKCS11Exception && ((PKCS11Exception) c).hasErrorCode()
                    && LIMIT_CODES.contains(((PKCS11Exception) c).getErrorCode())) {
                return "token refused with " + c.getMessage();
            }
            if (c instanceof InvalidAlgorithmParameterException && String.valueOf(c.getMessage()).contains("not supported")) {
                return c.getMessage();
            }
        }
        return null;
    }

    /** One vector's check: true when the provider accepted it and gave the expected answer. */
    interface Vector {
        boolean run() throws Exception;
    }

    private static byte[] b(Map<String, Object> t, String k) { return hex((String) t.get(k)); }

    private static int i(Map<String, Object> g, String k) { return ((Long) g.get(k)).intValue(); }

    private static Vector vector(Provider p, String algorithm, String type, Map<String, Object> g, Map<String, Object> t)
            throws Exception {
        switch (type) {
            case "AeadTest": {
                String transformation = algorithm.equals("AES-GCM") ? "AES/GCM/NoPadding"
                        : algorithm.equals("AES-CCM") ? "AES/CCM/NoPadding" : "ChaCha20-Poly1305";
                Cipher.getInstance(transformation, p);
                return () -> aead(p, transformation, g, t);
            }
            case "IndCpaTest": {
                Cipher.getInstance("AES/CBC/PKCS5Padding", p);
                return () -> {
                    SecretKeySpec key = new SecretKeySpec(b(t, "key"), "AES");
                    IvParameterSpec iv = new IvParameterSpec(b(t, "iv"));
                    Cipher c = Cipher.getInstance("AES/CBC/PKCS5Padding", p);
                    if (t.get("result").equals("valid")) {
                        c.init(Cipher.ENCRYPT_MODE, key, iv);
                        if (!Arrays.equals(c.doFinal(b(t, "msg")), b(t, "ct"))) return false;
                    }
                    c.init(Cipher.DECRYPT_MODE, key, iv);
                    return Arrays.equals(c.doFinal(b(t, "ct")), b(t, "msg"));
                };
            }
            case "MacTest": {
                String mac = algorithm.equals("AES-CMAC") ? "AESCMAC" : algorithm.equals("HMACSHA1") ? "HmacSHA1" : "HmacSHA256";
                Mac.getInstance(mac, p);
                int tagBytes = i(g, "tagSize") / 8;
                return () -> {
                    Mac m = Mac.getInstance(mac, p);
                    m.init(new SecretKeySpec(b(t, "key"), mac.equals("AESCMAC") ? "AES" : mac));
                    byte[] full = m.doFinal(b(t, "msg"));
                    return Arrays.equals(Arrays.copyOf(full, tagBytes), b(t, "tag"));
                };
            }
            case "KeywrapTest": {
                String wrap = algorithm.equals("AES-WRAP") ? "AESWrap" : "AESWrapPad";
                Cipher.getInstance(wrap, p);
                return () -> {
                    SecretKeySpec key = new SecretKeySpec(b(t, "key"), "AES");
                    Cipher c = Cipher.getInstance(wrap, p);
                    if (t.get("result").equals("valid")) {
                        c.init(Cipher.ENCRYPT_MODE, key);
                        if (!Arrays.equals(c.doFinal(b(t, "msg")), b(t, "ct"))) return false;
                    }
                    c.init(Cipher.DECRYPT_MODE, key);
                    return Arrays.equals(c.doFinal(b(t, "ct")), b(t, "msg"));
                };
            }
            case "EcdsaVerify":
            case "EcdsaP1363Verify": {
                String alg = ((String) g.get("sha")).replace("-", "") + "withECDSA" + (type.equals("EcdsaP1363Verify") ? "inP1363Format" : "");
                Signature.getInstance(alg, p);
                PublicKey pub = KeyFactory.getInstance("EC", "SunEC").generatePublic(new X509EncodedKeySpec(b(g, "publicKeyDer")));
                return () -> verify(p, alg, null, pub, t);
            }
            case "EddsaVerify": {
                Signature.getInstance("Ed25519", p);
                PublicKey pub = KeyFactory.getInstance("Ed25519", "SunEC").generatePublic(new X509EncodedKeySpec(b(g, "publicKeyDer")));
                return () -> verify(p, "Ed25519", null, pub, t);
            }
            case "RsassaPkcs1Verify": {
                String alg = ((String) g.get("sha")).replace("-", "") + "withRSA";
                Signature.getInstance(alg, p);
                PublicKey pub = KeyFactory.getInstance("RSA", "SunRsaSign").generatePublic(new X509EncodedKeySpec(b(g, "publicKeyDer")));
                return () -> verify(p, alg, null, pub, t);
            }
            case "RsassaPssVerify": {
                Signature.getInstance("RSASSA-PSS", p);
                PublicKey pub = KeyFactory.getInstance("RSA", "SunRsaSign").generatePublic(new X509EncodedKeySpec(b(g, "publicKeyDer")));
                PSSParameterSpec spec = new PSSParameterSpec((String) g.get("sha"), "MGF1",
                        new MGF1ParameterSpec((String) g.get("mgfSha")), i(g, "sLen"), 1);
                return () -> verify(p, "RSASSA-PSS", spec, pub, t);
            }
            case "RsaesOaepDecrypt":
            case "RsaesPkcs1Decrypt": {
                boolean oaep = type.equals("RsaesOaepDecrypt");
                String transformation = oaep ? "RSA/ECB/OAEPPadding" : "RSA/ECB/PKCS1Padding";
                Cipher.getInstance(transformation, p);
                PrivateKey priv = KeyFactory.getInstance("RSA", "SunRsaSign").generatePrivate(new PKCS8EncodedKeySpec(b(g, "privateKeyPkcs8")));
                return () -> {
                    Cipher c = Cipher.getInstance(transformation, p);
                    if (oaep) {
                        c.init(Cipher.DECRYPT_MODE, priv, new OAEPParameterSpec((String) g.get("sha"), "MGF1",
                                new MGF1ParameterSpec((String) g.get("mgfSha")), new PSource.PSpecified(b(t, "label"))));
                    } else {
                        c.init(Cipher.DECRYPT_MODE, priv);
                    }
                    return Arrays.equals(c.doFinal(b(t, "ct")), b(t, "msg"));
                };
            }
            case "EcdhTest":
            case "EcdhEcpointTest": {
                KeyAgreement.getInstance("ECDH", p);
                ECParameterSpec spec = ECCurves.parameterSpec((String) g.get("curve"));
                boolean point = type.equals("EcdhEcpointTest");
                return () -> {
                    PrivateKey priv = KeyFactory.getInstance("EC", "SunEC").generatePrivate(
                            new ECPrivateKeySpec(new BigInteger(1, b(t, "private")), spec));
                    PublicKey pub = point ? KeyFactory.getInstance("EC", "SunEC").generatePublic(
                            new ECPublicKeySpec(ECPoints.decode(b(t, "public"), spec), spec)) : x509EcKey(b(t, "public"));
                    KeyAgreement ka = KeyAgreement.getInstance("ECDH", p);
                    ka.init(priv);
                    ka.doPhase(pub, true);
                    return Arrays.equals(ka.generateSecret(), b(t, "shared"));
                };
            }
            case "XdhComp": {
                KeyAgreement.getInstance("XDH", p);
                String curve = g.get("curve").equals("curve25519") ? "X25519" : "X448";
                return () -> {
                    KeyFactory kf = KeyFactory.getInstance("XDH", "SunEC");
                    NamedParameterSpec spec = new NamedParameterSpec(curve);
                    PrivateKey priv = kf.generatePrivate(new XECPrivateKeySpec(spec, b(t, "private")));
                    PublicKey pub = kf.generatePublic(new XECPublicKeySpec(spec, xdhU(b(t, "public"), curve)));
                    KeyAgreement ka = KeyAgreement.getInstance("XDH", p);
                    ka.init(priv);
                    ka.doPhase(pub, true);
                    byte[] got = ka.generateSecret();
                    // A secret given must be the right one, whatever the vector's verdict.
                    if (!Arrays.equals(got, b(t, "shared"))) throw new AssertionError("tcId " + t.get("tcId") + ": secret " + hex(got));
                    return true;
                };
            }
            default:
                throw new NoSuchAlgorithmException("no service for " + type + " (" + algorithm + ")");
        }
    }

    /** The u-coordinate of XDH's little-endian bytes; X25519's top bit masked, as the receiver does. */
    private static BigInteger xdhU(byte[] raw, String curve) {
        byte[] be = new byte[raw.length];
        for (int i = 0; i < raw.length; i++) be[i] = raw[raw.length - 1 - i];
        if (curve.equals("X25519")) be[0] &= 0x7f;
        return new BigInteger(1, be);
    }

    /** An X.509 EC public key as SunEC reads it; compressed points, which it does not read, decoded here. */
    private static PublicKey x509EcKey(byte[] der) throws Exception {
        KeyFactory kf = KeyFactory.getInstance("EC", "SunEC");
        try {
            return kf.generatePublic(new X509EncodedKeySpec(der));
        } catch (Exception e) {
            // SEQUENCE { SEQUENCE { id-ecPublicKey, secp256r1 }, BIT STRING } with a compressed point.
            byte[] prefix = hex("3039301306072a8648ce3d020106082a8648ce3d030107032200");
            if (der.length != prefix.length + 33 || !Arrays.equals(Arrays.copyOf(der, prefix.length), prefix)) throw e;
            ECParameterSpec spec = ECCurves.parameterSpec("secp256r1");
            return kf.generatePublic(new ECPublicKeySpec(ECPoints.decode(Arrays.copyOfRange(der, prefix.length, der.length), spec), spec));
        }
    }

    private static boolean verify(Provider p, String alg, PSSParameterSpec spec, PublicKey pub, Map<String, Object> t) throws Exception {
        Signature s = Signature.getInstance(alg, p);
        if (spec != null) s.setParameter(spec);
        s.initVerify(pub);
        s.update(b(t, "msg"));
        return s.verify(b(t, "sig"));
    }

    private static boolean aead(Provider p, String transformation, Map<String, Object> g, Map<String, Object> t) throws Exception {
        SecretKeySpec key = new SecretKeySpec(b(t, "key"), transformation.startsWith("AES") ? "AES" : "ChaCha20");
        // GCM's parameters carry the tag length; ChaCha20-Poly1305's are the nonce alone, its tag 16 bytes.
        AlgorithmParameterSpec spec = transformation.startsWith("AES") ? new GCMParameterSpec(i(g, "tagSize"), b(t, "iv"))
                : new IvParameterSpec(b(t, "iv"));
        byte[] ct = b(t, "ct");
        byte[] tag = b(t, "tag");
        byte[] both = Arrays.copyOf(ct, ct.length + tag.length);
        System.arraycopy(tag, 0, both, ct.length, tag.length);
        Cipher c = Cipher.getInstance(transformation, p);
        if (t.get("result").equals("valid")) {
            c.init(Cipher.ENCRYPT_MODE, key, spec);
            c.updateAAD(b(t, "aad"));
            if (!Arrays.equals(c.doFinal(b(t, "msg")), both)) return false;
        }
        c.init(Cipher.DECRYPT_MODE, key, spec);
        c.updateAAD(b(t, "aad"));
        return Arrays.equals(c.doFinal(both), b(t, "msg"));
    }
}
