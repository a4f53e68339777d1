package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.provider.tests.TestToken.hex;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.ostrel.pkcs11.ECCurves;
import com.ostrel.pkcs11.ECPoints;
import com.ostrel.pkcs11.ECSignatures;
import java.security.AlgorithmParameters;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.Signature;
import java.security.interfaces.ECPublicKey;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.ECPoint;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** The host layer's EC helpers against the JDK's own encodings. */
class EcHelpersTest {
    @Test
    void curveParametersAreTheJdksEncodingAndReadBack() throws Exception {
        for (String name : new String[] {"secp256r1", "secp384r1", "secp521r1", "secp256k1"}) {
            AlgorithmParameters jdk = AlgorithmParameters.getInstance("EC");
            jdk.init(new ECGenParameterSpec(name));
            assertArrayEquals(jdk.getEncoded(), ECCurves.encodeParameters(name), name);
            assertEquals(name, ECCurves.curveName(ECCurves.encodeParameters(name)));
            assertEquals(name, ECCurves.curveName(jdk.getParameterSpec(ECParameterSpec.class)));
        }
        assertEquals("secp256r1", ECCurves.canonicalName("P-256"));
        assertEquals("secp256r1", ECCurves.canonicalName("prime256v1"));
        assertArrayEquals(hex("06032b6570"), ECCurves.encodeParameters("Ed25519"));
        assertEquals("Ed25519", ECCurves.curveName(hex("130c656477617264733235353139")), "the PrintableString form");
        assertNull(ECCurves.curveName(hex("06032b6571ff")), "a length that does not match");
        assertNull(ECCurves.curveName(hex("06052b81040099")), "an unknown curve");
        assertThrows(IllegalArgumentException.class, () -> ECCurves.encodeParameters("P-999"));
    }

    @Test
    void pointsRoundTripAndCompressedOnesDecompress() throws Exception {
        for (String name : new String[] {"secp256r1", "secp384r1", "secp521r1"}) {
            KeyPairGenerator g = KeyPairGenerator.getInstance("EC", "SunEC");
            g.initialize(new ECGenParameterSpec(name));
            ECPublicKey pub = (ECPublicKey) g.generateKeyPair().getPublic();
            ECParameterSpec spec = pub.getParams();
            byte[] encoded = ECPoints.encode(pub.getW(), spec);
            assertEquals(pub.getW(), ECPoints.decode(encoded, spec));
            int n = ECCurves.fieldBytes(spec);
            byte[] compressed = new byte[1 + n];
            compressed[0] = (byte) (pub.getW().getAffineY().testBit(0) ? 3 : 2);
            System.arraycopy(encoded, 1, compressed, 1, n);
            assertEquals(pub.getW(), ECPoints.decode(compressed, spec), name + " compressed");
            byte[] wrapped = ECPoints.toOctetString(encoded);
            assertArrayEquals(encoded, ECPoints.fromOctetString(wrapped, 2 * n + 1));
            assertArrayEquals(encoded, ECPoints.fromOctetString(encoded, 2 * n + 1), "a bare point as some tokens give it");
            // A bare point whose first bytes read as a DER header of the rest (04 3f on P-256, 04 5f on
            // P-384, 04 81 83 on P-521): the whole has the curve's length, the "content" has not.
            byte[] lookalike = encoded.clone();
            int h = lookalike.length - 2 < 0x80 ? 2 : 3;
            byte[] header = Arrays.copyOf(ECPoints.toOctetString(new byte[lookalike.length - h]), h);
            System.arraycopy(header, 0, lookalike, 0, header.length);
            assertArrayEquals(lookalike, ECPoints.fromOctetString(lookalike, 2 * n + 1, n + 1), name + ": a bare point that reads as DER");
            // Off the curve: y + 1.
            ECPoint off = new ECPoint(pub.getW().getAffineX(), pub.getW().getAffineY().add(java.math.BigInteger.ONE));
            assertFalse(ECPoints.isOnCurve(off, spec));
            assertThrows(IllegalArgumentException.class, () -> ECPoints.decode(ECPoints.encode(off, spec), spec));
        }
    }

    @Test
    void signaturesConvertWithTheCurvesSizes() throws Exception {
        KeyPairGenerator g = KeyPairGenerator.getInstance("EC", "SunEC");
        g.initialize(new ECGenParameterSpec("secp521r1"));
        KeyPair kp = g.generateKeyPair();
        for (int i = 0; i < 20; i++) {
            Signature der = Signature.getInstance("SHA256withECDSA", "SunEC");
            der.initSign(kp.getPrivate());
            der.update(new byte[] {(byte) i});
            byte[] d = der.sign();
            byte[] rs = ECSignatures.fromDer(d, 66);
            assertEquals(132, rs.length);
            assertArrayEquals(d, ECSignatures.toDer(rs));
        }
    }

    /** A DER signature that is not the one strict encoding, the order's length, and what is wrong with it. */
    record BadDer(String hex, int orderBytes, String what) {}

    @Test
    void derSignaturesAreReadStrictly() {
        BadDer[] refused = {
            new BadDer("3006020101020101ff", 32, "a byte after the sequence"),
            new BadDer("308106020101020101", 32, "a long length form for a short length"),
            new BadDer("30060201ff020101", 32, "a negative integer"),
            new BadDer("3007020200010201 01", 32, "an integer with a needless leading zero"),
            new BadDer("3005020101020101", 32, "a sequence length that does not match"),
            new BadDer("300602010102010100", 32, "a shorter sequence than the content"),
            new BadDer("3003020101", 32, "one integer only"),
            new BadDer("30060200020101", 32, "an empty integer"),
            new BadDer("3008020201000202 0100", 1, "an integer wider than the order"),
        };
        for (BadDer c : refused) {
            byte[] bad = hex(c.hex().replace(" ", ""));
            assertThrows(IllegalArgumentException.class, () -> ECSignatures.fromDer(bad, c.orderBytes()), c.what());
        }
    }
}
