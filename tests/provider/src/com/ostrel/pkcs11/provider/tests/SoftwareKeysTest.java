package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.provider.TokenKey;
import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.RSAPrivateCrtKeySpec;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.function.UnaryOperator;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import javax.crypto.MacSpi;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Software keys handed to the provider: which provider delayed selection gives them to, the key
 * names and lengths the engines take (those SunJCE takes), and RSA keys whose CRT values do not
 * fit their modulus, which never reach the token.
 */
class SoftwareKeysTest {
    private static Provider p;

    @BeforeAll
    static void provider() throws Exception {
        p = TestToken.provider();
    }

    private static byte[] bytes(int n) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) b[i] = (byte) (i * 7 + 1);
        return b;
    }

    private static KeyPair pair(String alg, AlgorithmParameterSpec spec, String provider) throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance(alg, provider);
        if (spec != null) g.initialize(spec);
        else g.initialize(2048);
        return g.generateKeyPair();
    }

    // -------------------------------------------------------------------------------------------
    // Delayed selection

    /** A software key handed to a service asked for by name alone, and the provider that must take it. */
    record Selection(String type, String algorithm, Key key, String takenBy) {}

    /** The provider delayed selection gives the key to (the first service whose init takes it). */
    private static Provider chosen(String type, String algorithm, Key key) throws Exception {
        switch (type) {
            case "Mac": {
                Mac m = Mac.getInstance(algorithm);
                m.init(key);
                return m.getProvider();
            }
            case "Signature": {
                Signature s = Signature.getInstance(algorithm);
                s.initSign((PrivateKey) key);
                return s.getProvider();
            }
            default: {
                Cipher c = Cipher.getInstance(algorithm);
                c.init(Cipher.ENCRYPT_MODE, key);
                return c.getProvider();
            }
        }
    }

    @Test
    void softwareKeysGoToTheJdkWhereItServesAndToTheTokenWhereOnlyItDoes() throws Exception {
        PrivateKey rsa = pair("RSA", null, "SunRsaSign").getPrivate();
        PrivateKey ec = pair("EC", new ECGenParameterSpec("secp256r1"), "SunEC").getPrivate();
        String ours = p.getName();
        List<Selection> rows = List.of(
                new Selection("Mac", "AESCMAC", new SecretKeySpec(bytes(16), "AES"), ours),
                new Selection("Mac", "AES-CMAC", new SecretKeySpec(bytes(32), "AES-CMAC"), ours),
                new Selection("Signature", "SHA256withRSAandMGF1", rsa, ours),
                new Selection("Signature", "SHA384withRSA/PSS", rsa, ours),
                new Selection("Mac", "HmacSHA256", new SecretKeySpec(bytes(32), "HmacSHA256"), "SunJCE"),
                new Selection("Signature", "SHA256withECDSA", ec, "SunEC"),
                new Selection("Signature", "SHA256withRSA", rsa, "SunRsaSign"),
                new Selection("Signature", "RSASSA-PSS", rsa, "SunRsaSign"),
                new Selection("Cipher", "AES/CBC/PKCS5Padding", new SecretKeySpec(bytes(16), "AES"), "SunJCE"),
                new Selection("Cipher", "AES/GCM/NoPadding", new SecretKeySpec(bytes(16), "AES"), "SunJCE"),
                new Selection("Cipher", "AESWrap", new SecretKeySpec(bytes(16), "AES"), "SunJCE"));
        List<String> wrong = new ArrayList<>();
        int ran = 0;
        for (Selection r : rows) {
            if (p.getService(r.type(), r.algorithm()) == null) {
                System.out.println("selection: " + r.type() + "." + r.algorithm() + " not offered on this token, row left out");
                continue;
            }
            ran++;
            String got = chosen(r.type(), r.algorithm(), r.key()).getName();
            if (!got.equals(r.takenBy())) wrong.add(r.type() + "." + r.algorithm() + ": " + got + ", not " + r.takenBy());
        }
        assertTrue(ran >= 6, "too few services offered to show the rule");
        assertTrue(wrong.isEmpty(), () -> "software keys went to the wrong provider:\n" + String.join("\n", wrong));
        // This token's keys land on the provider always.
        TokenKey tokenKey = (TokenKey) pair("EC", new ECGenParameterSpec("secp256r1"), ours).getPrivate();
        assertSame(p, chosen("Signature", "SHA256withECDSA", tokenKey));
    }

    /** A provider of another kind that offers AES CMAC (with a MAC of zeros: only its choice matters). */
    private static final class OtherCmac extends Provider {
        private static final long serialVersionUID = 1L;

        OtherCmac() {
            super("OtherCmacForTests", "1.0", "offers Mac.AESCMAC");
            putService(new Service(this, "Mac", "AESCMAC", ZeroMac.class.getName(), List.of("AES-CMAC"), null) {
                @Override
                public Object newInstance(Object parameter) { return new ZeroMac(); }

                @Override
                public boolean supportsParameter(Object parameter) { return true; }
            });
        }
    }

    /** A MAC that gives 16 zero bytes. */
    static final class ZeroMac extends MacSpi {
        @Override protected int engineGetMacLength() { return 16; }
        @Override protected void engineInit(Key key, AlgorithmParameterSpec params) {}
        @Override protected void engineUpdate(byte input) {}
        @Override protected void engineUpdate(byte[] input, int offset, int len) {}
        @Override protected byte[] engineDoFinal() { return new byte[16]; }
        @Override protected void engineReset() {}
    }

    @Test
    void theRuleFollowsProvidersAddedAndRemovedLater() throws Exception {
        Assumptions.assumeTrue(p.getService("Mac", "AESCMAC") != null, "the token offers no AES CMAC");
        SecretKeySpec key = new SecretKeySpec(bytes(16), "AES");
        assertSame(p, chosen("Mac", "AESCMAC", key), "only the token offers AES CMAC");
        Provider other = new OtherCmac();
        assertTrue(Security.addProvider(other) > 0);
        try {
            assertSame(other, chosen("Mac", "AESCMAC", key), "with another provider of AES CMAC installed after ours, the software key goes there");
            assertSame(p, chosen("Mac", "AESCMAC", tokenAesKey()), "a token key still comes here");
        } finally {
            Security.removeProvider(other.getName());
        }
        assertSame(p, chosen("Mac", "AESCMAC", key), "with the other provider gone, the software key comes here again");
    }

    private static Key tokenAesKey() throws Exception {
        javax.crypto.KeyGenerator g = javax.crypto.KeyGenerator.getInstance("AES", p);
        g.init(128);
        return g.generateKey();
    }

    // -------------------------------------------------------------------------------------------
    // Key names

    /** A secret key as a software provider makes it: any algorithm name, RAW bytes of some length. */
    record Named(String service, String keyAlgorithm, int length) {}

    /** Whether the service's init takes the key; false for InvalidKeyException. */
    private static boolean takes(String service, Key key, Provider provider) throws Exception {
        if (service.startsWith("Hmac") || service.contains("CMAC")) {
            Mac m = Mac.getInstance(service, provider);
            try {
                m.init(key);
                return true;
            } catch (InvalidKeyException e) {
                return false;
            }
        }
        Cipher c = Cipher.getInstance(service, provider);
        AlgorithmParameterSpec spec = service.contains("GCM") ? new GCMParameterSpec(128, ByteBuffer.allocate(12).putLong(System.nanoTime()).array())
                : service.startsWith("ChaCha20") ? new IvParameterSpec(ByteBuffer.allocate(12).putLong(System.nanoTime()).array())
                : service.contains("CBC") ? new IvParameterSpec(new byte[service.startsWith("DESede") ? 8 : 16]) : null;
        try {
            if (spec == null) c.init(Cipher.ENCRYPT_MODE, key);
            else c.init(Cipher.ENCRYPT_MODE, key, spec);
            return true;
        } catch (InvalidKeyException e) {
            return false;
        }
    }

    @Test
    void secretKeysAreTakenByTheNamesAndLengthsSunJceTakes() throws Exception {
        Map<String, String[]> names = Map.of(
                "AES/ECB/PKCS5Padding", new String[] {"AES", "aes", "Rijndael", "AES-CMAC", "AES_128", "DESede", "HmacSHA256", "RAW"},
                "AES/CBC/NoPadding", new String[] {"AES", "Rijndael", "AES-CMAC", "GenericSecret"},
                "AES/GCM/NoPadding", new String[] {"AES", "rijndael", "AES-GCM", "ChaCha20"},
                "AESWrap", new String[] {"AES", "AESWrap", "Rijndael"},
                "DESede/CBC/PKCS5Padding", new String[] {"DESede", "TripleDES", "tripledes", "DES", "3DES", "AES"},
                "ChaCha20-Poly1305", new String[] {"ChaCha20", "ChaCha20-Poly1305", "AES", "Anything"},
                "HmacSHA256", new String[] {"HmacSHA256", "HmacSHA1", "AES", "GenericSecret", "RAW"});
        Map<String, int[]> lengths = Map.of("AES/ECB/PKCS5Padding", new int[] {16, 24, 32, 20}, "AES/CBC/NoPadding", new int[] {16, 8},
                "AES/GCM/NoPadding", new int[] {32, 17}, "AESWrap", new int[] {24, 31}, "DESede/CBC/PKCS5Padding", new int[] {24, 16, 32},
                "ChaCha20-Poly1305", new int[] {32, 16}, "HmacSHA256", new int[] {32, 1, 100});
        List<Named> rows = new ArrayList<>();
        names.forEach((service, ns) -> {
            for (String n : ns) for (int len : lengths.get(service)) rows.add(new Named(service, n, len));
        });
        Provider sunJce = TestToken.jdk("SunJCE");
        List<String> differ = new ArrayList<>();
        int compared = 0;
        for (Named r : rows) {
            if (p.getService(serviceType(r.service()), r.service()) == null) continue;
            SecretKeySpec key = new SecretKeySpec(bytes(r.length()), r.keyAlgorithm());
            boolean jdk = takes(r.service(), key, sunJce);
            boolean ours = takes(r.service(), key, p);
            compared++;
            if (jdk != ours) differ.add(r + ": SunJCE " + (jdk ? "takes" : "refuses") + " it, the token's provider " + (ours ? "takes" : "refuses") + " it");
        }
        assertTrue(compared >= 60, "too few services offered to compare: " + compared);
        assertTrue(differ.isEmpty(), () -> "not as SunJCE:\n" + String.join("\n", differ));
    }

    private static String serviceType(String service) {
        return service.startsWith("Hmac") || service.contains("CMAC") ? "Mac" : "Cipher";
    }

    @Test
    void cmacTakesAnAesKeyUnderAnyNameAsTheJdksMacsDo() throws Exception {
        Assumptions.assumeTrue(p.getService("Mac", "AESCMAC") != null, "the token offers no AES CMAC");
        // The first vector of the CMAC standard's examples: AES-128, empty message.
        byte[] key = TestToken.hex("2b7e151628aed2a6abf7158809cf4f3c");
        byte[] expected = TestToken.hex("bb1d6929e95937287fa37d129b756746");
        for (String name : new String[] {"AES", "AES-CMAC", "AESCMAC", "HmacSHA256", "GenericSecret"}) {
            Mac m = Mac.getInstance("AESCMAC", p);
            m.init(new SecretKeySpec(key, name));
            assertEquals(TestToken.hex(expected), TestToken.hex(m.doFinal()), name);
        }
        for (int len : new int[] {15, 20, 33}) {
            Mac m = Mac.getInstance("AESCMAC", p);
            assertThrows(InvalidKeyException.class, () -> m.init(new SecretKeySpec(bytes(len), "AES-CMAC")), len + " bytes");
        }
    }

    // -------------------------------------------------------------------------------------------
    // RSA keys with faulty CRT values

    /** One way a CRT key may not fit its modulus. */
    record Fault(String name, UnaryOperator<RSAPrivateCrtKeySpec> change) {}

    private static RSAPrivateCrtKeySpec spec(RSAPrivateCrtKey k) {
        return new RSAPrivateCrtKeySpec(k.getModulus(), k.getPublicExponent(), k.getPrivateExponent(), k.getPrimeP(),
                k.getPrimeQ(), k.getPrimeExponentP(), k.getPrimeExponentQ(), k.getCrtCoefficient());
    }

    private static final BigInteger TWO = BigInteger.TWO;

    @Test
    void rsaKeysWhoseCrtValuesDoNotFitAreRefusedBeforeTheTokenSignsWithThem() throws Exception {
        RSAPrivateCrtKey good = (RSAPrivateCrtKey) pair("RSA", null, "SunRsaSign").getPrivate();
        RSAPrivateCrtKey other = (RSAPrivateCrtKey) pair("RSA", null, "SunRsaSign").getPrivate();
        List<Fault> faults = List.of(
                new Fault("exponent mod p-1 changed", s -> new RSAPrivateCrtKeySpec(s.getModulus(), s.getPublicExponent(),
                        s.getPrivateExponent(), s.getPrimeP(), s.getPrimeQ(), s.getPrimeExponentP().add(TWO), s.getPrimeExponentQ(),
                        s.getCrtCoefficient())),
                new Fault("exponent mod q-1 changed", s -> new RSAPrivateCrtKeySpec(s.getModulus(), s.getPublicExponent(),
                        s.getPrivateExponent(), s.getPrimeP(), s.getPrimeQ(), s.getPrimeExponentP(), s.getPrimeExponentQ().subtract(TWO),
                        s.getCrtCoefficient())),
                new Fault("CRT coefficient changed", s -> new RSAPrivateCrtKeySpec(s.getModulus(), s.getPublicExponent(),
                        s.getPrivateExponent(), s.getPrimeP(), s.getPrimeQ(), s.getPrimeExponentP(), s.getPrimeExponentQ(),
                        s.getCrtCoefficient().add(BigInteger.ONE))),
                new Fault("primes swapped, coefficient kept", s -> new RSAPrivateCrtKeySpec(s.getModulus(), s.getPublicExponent(),
                        s.getPrivateExponent(), s.getPrimeQ(), s.getPrimeP(), s.getPrimeExponentQ(), s.getPrimeExponentP(),
                        s.getCrtCoefficient())),
                new Fault("public exponent 1", s -> new RSAPrivateCrtKeySpec(s.getModulus(), BigInteger.ONE,
                        s.getPrivateExponent(), s.getPrimeP(), s.getPrimeQ(), s.getPrimeExponentP(), s.getPrimeExponentQ(),
                        s.getCrtCoefficient())),
                new Fault("CRT values of another key", s -> new RSAPrivateCrtKeySpec(s.getModulus(), other.getPublicExponent(),
                        other.getPrivateExponent(), other.getPrimeP(), other.getPrimeQ(), other.getPrimeExponentP(),
                        other.getPrimeExponentQ(), other.getCrtCoefficient())),
                new Fault("modulus of another key", s -> new RSAPrivateCrtKeySpec(other.getModulus(), s.getPublicExponent(),
                        s.getPrivateExponent(), s.getPrimeP(), s.getPrimeQ(), s.getPrimeExponentP(), s.getPrimeExponentQ(),
                        s.getCrtCoefficient())));
        KeyFactory jdk = KeyFactory.getInstance("RSA", "SunRsaSign");
        KeyFactory ours = KeyFactory.getInstance("RSA", p);
        // The consistent key is taken, and signs as the JDK does.
        Signature sign = Signature.getInstance("SHA256withRSA", p);
        sign.initSign(good);
        sign.update(bytes(20));
        Signature verify = Signature.getInstance("SHA256withRSA", "SunRsaSign");
        verify.initVerify(KeyFactory.getInstance("RSA", "SunRsaSign").generatePublic(
                new java.security.spec.RSAPublicKeySpec(good.getModulus(), good.getPublicExponent())));
        verify.update(bytes(20));
        assertTrue(verify.verify(sign.sign()));
        assertNotNull(ours.generatePrivate(spec(good)));
        for (Fault f : faults) {
            RSAPrivateCrtKeySpec faulty = f.change().apply(spec(good));
            PrivateKey software = jdk.generatePrivate(faulty);
            Signature s = Signature.getInstance("SHA256withRSA", p);
            assertThrows(InvalidKeyException.class, () -> s.initSign(software), f.name());
            Cipher c = Cipher.getInstance("RSA/ECB/PKCS1Padding", p);
            assertThrows(InvalidKeyException.class, () -> c.init(Cipher.DECRYPT_MODE, software), f.name());
            RSAPrivateCrtKeySpec spec = faulty;
            assertThrows(InvalidKeySpecException.class, () -> ours.generatePrivate(spec), f.name());
        }
    }
}
