package com.ostrel.pkcs11;

import java.math.BigInteger;
import java.util.Arrays;

/**
 * ECDSA signatures between the form tokens give ({@code r‖s}, each half as long as the curve's
 * order, as {@code CKM_ECDSA} signs) and the DER {@code SEQUENCE { INTEGER r, INTEGER s }} that
 * Java's {@code SHA256withECDSA} and X.509 use.
 *
 * <p>The halves are sized from the curve, never from the integers: an {@code r} or {@code s}
 * that happens to be short still takes its full width. DER is read strictly (minimal lengths
 * and integers, no trailing bytes, no negative values), since a verifier that accepts other
 * encodings of the same signature makes signatures malleable.
 */
public final class ECSignatures {
    private ECSignatures() {}

    /**
     * Converts {@code r‖s} to DER.
     *
     * @param rs the two halves, of equal length
     * @return the DER SEQUENCE of the two INTEGERs
     * @throws IllegalArgumentException when the input has odd length or is empty
     */
    public static byte[] toDer(byte[] rs) {
        if (rs == null || rs.length == 0 || rs.length % 2 != 0) {
            throw new IllegalArgumentException("r||s must have two halves of equal length");
        }
        int half = rs.length / 2;
        byte[] r = new BigInteger(1, Arrays.copyOfRange(rs, 0, half)).toByteArray();
        byte[] s = new BigInteger(1, Arrays.copyOfRange(rs, half, rs.length)).toByteArray();
        byte[] rHead = ECPoints.derLength(0x02, r.length);
        byte[] sHead = ECPoints.derLength(0x02, s.length);
        int bodyLen = rHead.length + r.length + sHead.length + s.length;
        byte[] head = ECPoints.derLength(0x30, bodyLen);
        byte[] out = new byte[head.length + bodyLen];
        int p = 0;
        for (byte[] part : new byte[][] {head, rHead, r, sHead, s}) {
            System.arraycopy(part, 0, out, p, part.length);
            p += part.length;
        }
        return out;
    }

    /**
     * Converts a DER signature to {@code r‖s}, each half {@code orderBytes} long.
     *
     * @param der the DER SEQUENCE of two INTEGERs
     * @param orderBytes the length of the curve's order in bytes ({@link ECCurves#orderBytes})
     * @return the two halves
     * @throws IllegalArgumentException when the encoding is not strict DER, an integer is
     *         negative, or an integer does not fit in {@code orderBytes}
     */
    public static byte[] fromDer(byte[] der, int orderBytes) {
        if (der == null) throw new IllegalArgumentException("no signature");
        int[] pos = {0};
        int seqLen = readHeader(der, pos, 0x30);
        if (pos[0] + seqLen != der.length) throw new IllegalArgumentException("bytes after the signature");
        BigInteger r = readInteger(der, pos);
        BigInteger s = readInteger(der, pos);
        if (pos[0] != der.length) throw new IllegalArgumentException("extra content in the signature");
        byte[] out = new byte[2 * orderBytes];
        put(r, out, 0, orderBytes);
        put(s, out, orderBytes, orderBytes);
        return out;
    }

    private static int readHeader(byte[] der, int[] pos, int tag) {
        int p = pos[0];
        if (p + 2 > der.length || (der[p] & 0xFF) != tag) throw new IllegalArgumentException("unexpected tag");
        int first = der[p + 1] & 0xFF;
        p += 2;
        int len;
        if (first < 0x80) {
            len = first;
        } else {
            int count = first & 0x7F;
            if (count == 0 || count > 3 || p + count > der.length) throw new IllegalArgumentException("bad length");
            len = 0;
            for (int i = 0; i < count; i++) len = (len << 8) | (der[p + i] & 0xFF);
            p += count;
            // Minimal length form: long form only for 128 and more, without leading zero bytes.
            if (len < 0x80 || (der[p - count] & 0xFF) == 0) throw new IllegalArgumentException("length not minimal");
        }
        if (p + len > der.length) throw new IllegalArgumentException("truncated");
        pos[0] = p;
        return len;
    }

    private static BigInteger readInteger(byte[] der, int[] pos) {
        int len = readHeader(der, pos, 0x02);
        int p = pos[0];
        if (len == 0) throw new IllegalArgumentException("empty integer");
        if ((der[p] & 0x80) != 0) throw new IllegalArgumentException("negative integer");
        if (len > 1 && der[p] == 0 && (der[p + 1] & 0x80) == 0) throw new IllegalArgumentException("integer not minimal");
        pos[0] = p + len;
        return new BigInteger(1, Arrays.copyOfRange(der, p, p + len));
    }

    private static void put(BigInteger v, byte[] out, int off, int len) {
        byte[] b = v.toByteArray();
        int start = b.length > 1 && b[0] == 0 ? 1 : 0;
        int n = b.length - start;
        if (n > len) throw new IllegalArgumentException("integer longer than the curve's order");
        System.arraycopy(b, start, out, off + len - n, n);
    }
}
