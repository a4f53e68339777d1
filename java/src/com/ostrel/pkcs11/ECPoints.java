package com.ostrel.pkcs11;

import java.math.BigInteger;
import java.security.spec.ECFieldFp;
import java.security.spec.ECParameterSpec;
import java.security.spec.ECPoint;
import java.security.spec.EllipticCurve;
import java.util.Arrays;

/**
 * EC points between the JDK's {@link ECPoint} and the forms tokens use: the octet string of
 * SEC 1 (uncompressed {@code 04‖X‖Y} or compressed {@code 02/03‖X}) and the DER OCTET STRING
 * around it that {@code CKA_EC_POINT} holds.
 *
 * <p>Decoding checks what an attacker could vary: lengths, the leading octet, coordinates in
 * the field, and that the point lies on the curve. Compressed points are decompressed for
 * prime fields whose prime is 3 modulo 4 (the NIST and brainpool curves of 256 bits and more).
 */
public final class ECPoints {
    private ECPoints() {}

    /**
     * The uncompressed SEC 1 encoding of a point: {@code 04‖X‖Y}, each coordinate as long as
     * the field.
     *
     * @param point the point (not the point at infinity)
     * @param spec the curve's parameters
     * @return the encoding
     * @throws IllegalArgumentException for the point at infinity or a coordinate too large
     */
    public static byte[] encode(ECPoint point, ECParameterSpec spec) {
        if (point == null || ECPoint.POINT_INFINITY.equals(point)) {
            throw new IllegalArgumentException("the point at infinity has no encoding here");
        }
        int n = ECCurves.fieldBytes(spec);
        byte[] out = new byte[1 + 2 * n];
        out[0] = 0x04;
        putFixed(point.getAffineX(), out, 1, n);
        putFixed(point.getAffineY(), out, 1 + n, n);
        return out;
    }

    /**
     * Decodes a SEC 1 point (uncompressed or compressed) and checks that it lies on the curve.
     *
     * @param encoded the encoding
     * @param spec the curve's parameters
     * @return the point
     * @throws IllegalArgumentException when the encoding is malformed, the point is not on the
     *         curve, or it is compressed on a curve this class cannot decompress
     */
    public static ECPoint decode(byte[] encoded, ECParameterSpec spec) {
        int n = ECCurves.fieldBytes(spec);
        if (encoded == null || encoded.length == 0) throw new IllegalArgumentException("empty point");
        BigInteger p = prime(spec);
        ECPoint point;
        if (encoded[0] == 0x04 && encoded.length == 1 + 2 * n) {
            point = new ECPoint(new BigInteger(1, Arrays.copyOfRange(encoded, 1, 1 + n)),
                    new BigInteger(1, Arrays.copyOfRange(encoded, 1 + n, 1 + 2 * n)));
        } else if ((encoded[0] == 0x02 || encoded[0] == 0x03) && encoded.length == 1 + n) {
            BigInteger x = new BigInteger(1, Arrays.copyOfRange(encoded, 1, 1 + n));
            if (x.compareTo(p) >= 0) throw new IllegalArgumentException("x outside the field");
            EllipticCurve curve = spec.getCurve();
            BigInteger rhs = x.pow(3).add(curve.getA().multiply(x)).add(curve.getB()).mod(p);
            if (!p.testBit(0) || !p.testBit(1)) throw new IllegalArgumentException("cannot decompress on this curve");
            BigInteger y = rhs.modPow(p.add(BigInteger.ONE).shiftRight(2), p);
            if (!y.multiply(y).mod(p).equals(rhs)) throw new IllegalArgumentException("point not on the curve");
            if (y.testBit(0) != (encoded[0] == 0x03)) y = p.subtract(y).mod(p);
            point = new ECPoint(x, y);
        } else {
            throw new IllegalArgumentException("malformed point encoding (" + encoded.length + " bytes)");
        }
        if (!isOnCurve(point, spec)) throw new IllegalArgumentException("point not on the curve");
        return point;
    }

    /**
     * Whether a point lies on the curve, its coordinates inside the field.
     *
     * @param point the point
     * @param spec the curve's parameters (a prime field)
     * @return true when y² = x³ + ax + b (mod p) holds and 0 ≤ x, y &lt; p
     */
    public static boolean isOnCurve(ECPoint point, ECParameterSpec spec) {
        if (point == null || ECPoint.POINT_INFINITY.equals(point)) return false;
        BigInteger p = prime(spec);
        BigInteger x = point.getAffineX();
        BigInteger y = point.getAffineY();
        if (x.signum() < 0 || y.signum() < 0 || x.compareTo(p) >= 0 || y.compareTo(p) >= 0) return false;
        EllipticCurve curve = spec.getCurve();
        BigInteger lhs = y.multiply(y).mod(p);
        BigInteger rhs = x.pow(3).add(curve.getA().multiply(x)).add(curve.getB()).mod(p);
        return lhs.equals(rhs);
    }

    /**
     * Wraps an encoded point in the DER OCTET STRING that {@code CKA_EC_POINT} holds.
     *
     * @param encoded the point's octets
     * @return the DER OCTET STRING
     */
    public static byte[] toOctetString(byte[] encoded) {
        byte[] header = derLength(0x04, encoded.length);
        byte[] out = Arrays.copyOf(header, header.length + encoded.length);
        System.arraycopy(encoded, 0, out, header.length, encoded.length);
        return out;
    }

    /**
     * The point's octets from a {@code CKA_EC_POINT} value, which tokens give either as the DER
     * OCTET STRING the standard asks for or as the bare octets.
     *
     * @param ecPoint the attribute's value
     * @param expectedLengths the lengths a bare encoding of this curve may have (for example
     *        {@code 65} and {@code 33} on P-256, {@code 32} for Ed25519)
     * @return the point's octets
     * @throws IllegalArgumentException when the value is neither form
     */
    public static byte[] fromOctetString(byte[] ecPoint, int... expectedLengths) {
        if (ecPoint == null) throw new IllegalArgumentException("no point");
        for (int len : expectedLengths) {
            if (ecPoint.length == len && !isOctetString(ecPoint)) return ecPoint.clone();
        }
        if (isOctetString(ecPoint)) {
            int lenBytes = (ecPoint[1] & 0x80) == 0 ? 0 : ecPoint[1] & 0x7F;
            byte[] inner = Arrays.copyOfRange(ecPoint, 2 + lenBytes, ecPoint.length);
            // A bare point whose first bytes happen to read as a header (04 5f ... on P-384) has
            // the curve's length as a whole, and its "content" has none of them.
            if (expectedLengths.length == 0 || !hasLength(ecPoint, expectedLengths) || hasLength(inner, expectedLengths)) {
                return inner;
            }
        }
        for (int len : expectedLengths) if (ecPoint.length == len) return ecPoint.clone();
        throw new IllegalArgumentException("CKA_EC_POINT is neither a DER OCTET STRING nor a bare point");
    }

    private static boolean hasLength(byte[] v, int[] lengths) {
        for (int len : lengths) if (v.length == len) return true;
        return false;
    }

    private static boolean isOctetString(byte[] v) {
        if (v.length < 2 || v[0] != 0x04) return false;
        int first = v[1] & 0xFF;
        if (first < 0x80) return first == v.length - 2;
        int count = first & 0x7F;
        if (count == 0 || count > 3 || v.length < 2 + count) return false;
        int len = 0;
        for (int i = 0; i < count; i++) len = (len << 8) | (v[2 + i] & 0xFF);
        return len == v.length - 2 - count;
    }

    static byte[] derLength(int tag, int len) {
        if (len < 0x80) return new byte[] {(byte) tag, (byte) len};
        if (len < 0x100) return new byte[] {(byte) tag, (byte) 0x81, (byte) len};
        if (len < 0x10000) return new byte[] {(byte) tag, (byte) 0x82, (byte) (len >> 8), (byte) len};
        return new byte[] {(byte) tag, (byte) 0x83, (byte) (len >> 16), (byte) (len >> 8), (byte) len};
    }

    private static BigInteger prime(ECParameterSpec spec) {
        if (!(spec.getCurve().getField() instanceof ECFieldFp)) {
            throw new IllegalArgumentException("only curves over prime fields are handled");
        }
        return ((ECFieldFp) spec.getCurve().getField()).getP();
    }

    private static void putFixed(BigInteger v, byte[] out, int off, int len) {
        byte[] b = v.toByteArray();
        int start = 0;
        while (start < b.length - 1 && b[start] == 0) start++;
        int n = b.length - start;
        if (v.signum() < 0 || n > len) throw new IllegalArgumentException("coordinate does not fit the field");
        System.arraycopy(b, start, out, off + len - n, n);
    }
}
