package com.ostrel.pkcs11;

import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * Named elliptic curves between their names, their object identifiers, the DER encoding a
 * token keeps in {@code CKA_EC_PARAMS}, and the JDK's {@link ECParameterSpec}.
 *
 * <p>{@code CKA_EC_PARAMS} holds a DER-encoded {@code ECParameters} choice; this class writes the
 * {@code namedCurve} form (an OBJECT IDENTIFIER) and reads it back, and also reads the
 * PrintableString form some tokens keep for the Edwards and Montgomery curves
 * ({@code "edwards25519"}, {@code "curve25519"}, ...). Curves are known by their standard names
 * ({@code secp256r1}) and their common aliases ({@code P-256}, {@code prime256v1}); the
 * canonical name is the first of each row of {@link #names()}.
 */
public final class ECCurves {
    private static final class Curve {
        final String oid;
        final List<String> names;
        final boolean weierstrass;

        Curve(String oid, boolean weierstrass, String... names) {
            this.oid = oid;
            this.weierstrass = weierstrass;
            this.names = List.of(names);
        }
    }

    private static final List<Curve> CURVES = List.of(
            new Curve("1.2.840.10045.3.1.7", true, "secp256r1", "P-256", "prime256v1", "NIST P-256"),
            new Curve("1.3.132.0.34", true, "secp384r1", "P-384", "NIST P-384"),
            new Curve("1.3.132.0.35", true, "secp521r1", "P-521", "NIST P-521"),
            new Curve("1.3.132.0.33", true, "secp224r1", "P-224", "NIST P-224"),
            new Curve("1.3.132.0.10", true, "secp256k1"),
            new Curve("1.3.36.3.3.2.8.1.1.7", true, "brainpoolP256r1"),
            new Curve("1.3.36.3.3.2.8.1.1.11", true, "brainpoolP384r1"),
            new Curve("1.3.36.3.3.2.8.1.1.13", true, "brainpoolP512r1"),
            new Curve("1.3.101.112", false, "Ed25519", "edwards25519"),
            new Curve("1.3.101.113", false, "Ed448", "edwards448"),
            new Curve("1.3.101.110", false, "X25519", "curve25519"),
            new Curve("1.3.101.111", false, "X448", "curve448"));

    private static final Map<String, Curve> BY_NAME = new LinkedHashMap<>();

    static {
        for (Curve c : CURVES) {
            for (String n : c.names) BY_NAME.put(n.toLowerCase(Locale.ROOT), c);
            BY_NAME.put(c.oid, c);
        }
    }

    private ECCurves() {}

    /**
     * The canonical names of the curves this class knows.
     *
     * @return the names, Weierstrass curves first
     */
    public static List<String> names() {
        List<String> names = new ArrayList<>();
        for (Curve c : CURVES) names.add(c.names.get(0));
        return Collections.unmodifiableList(names);
    }

    /**
     * The canonical name of a curve given by any of its names or its object identifier.
     *
     * @param nameOrOid a name such as {@code P-256} or {@code secp256r1}, or a dotted OID
     * @return the canonical name, or null when the curve is unknown
     */
    public static String canonicalName(String nameOrOid) {
        Curve c = nameOrOid == null ? null : BY_NAME.get(nameOrOid.trim().toLowerCase(Locale.ROOT));
        return c == null ? null : c.names.get(0);
    }

    /**
     * The object identifier of a named curve.
     *
     * @param name any name of the curve, or its dotted OID
     * @return the dotted OID, or null when the curve is unknown
     */
    public static String oid(String name) {
        Curve c = name == null ? null : BY_NAME.get(name.trim().toLowerCase(Locale.ROOT));
        return c == null ? null : c.oid;
    }

    /**
     * The {@code CKA_EC_PARAMS} value of a named curve: its OID in DER.
     *
     * @param name any name of the curve, or its dotted OID
     * @return the DER encoding of the curve's OBJECT IDENTIFIER
     * @throws IllegalArgumentException when the curve is unknown
     */
    public static byte[] encodeParameters(String name) {
        String oid = oid(name);
        if (oid == null) throw new IllegalArgumentException("unknown curve: " + name);
        return encodeOid(oid);
    }

    /**
     * The {@code CKA_EC_PARAMS} value of a curve given by its JDK parameters.
     *
     * @param spec the curve's parameters; they must be those of a curve this class knows
     * @return the DER encoding of the curve's OBJECT IDENTIFIER
     * @throws IllegalArgumentException when the parameters are not those of a known curve
     */
    public static byte[] encodeParameters(ECParameterSpec spec) {
        String name = curveName(spec);
        if (name == null) throw new IllegalArgumentException("parameters of an unnamed curve: " + spec);
        return encodeParameters(name);
    }

    /**
     * The canonical name of the curve a {@code CKA_EC_PARAMS} value names.
     *
     * @param ecParams the DER value: an OBJECT IDENTIFIER, or a PrintableString naming the curve
     * @return the canonical name, or null when the value names no curve this class knows (explicit
     *         parameters included)
     */
    public static String curveName(byte[] ecParams) {
        if (ecParams == null || ecParams.length < 2) return null;
        int len = ecParams[1] & 0xFF;
        if (len >= 0x80 || len + 2 != ecParams.length) return null;
        if (ecParams[0] == 0x06) return canonicalName(decodeOid(ecParams, 2, len));
        if (ecParams[0] == 0x13) {
            return canonicalName(new String(ecParams, 2, len, StandardCharsets.US_ASCII));
        }
        return null;
    }

    /**
     * The JDK's parameters of a named Weierstrass curve.
     *
     * @param name any name of the curve, or its dotted OID
     * @return the curve's parameters, as the JDK's EC parameters give them
     * @throws IllegalArgumentException when the curve is unknown, not a Weierstrass curve, or
     *         unknown to the JDK
     */
    public static ECParameterSpec parameterSpec(String name) {
        Curve c = name == null ? null : BY_NAME.get(name.trim().toLowerCase(Locale.ROOT));
        if (c == null || !c.weierstrass) throw new IllegalArgumentException("not a known Weierstrass curve: " + name);
        try {
            AlgorithmParameters params = AlgorithmParameters.getInstance("EC");
            params.init(new ECGenParameterSpec(c.names.get(0)));
            return params.getParameterSpec(ECParameterSpec.class);
        } catch (GeneralSecurityException e) {
            throw new IllegalArgumentException("the JDK does not know curve " + name, e);
        }
    }

    /**
     * The canonical name of the curve whose parameters these are.
     *
     * @param spec curve parameters, such as those of an {@code ECPublicKey}
     * @return the canonical name, or null when no known curve has these parameters
     */
    public static String curveName(ECParameterSpec spec) {
        if (spec == null) return null;
        for (Curve c : CURVES) {
            if (!c.weierstrass) continue;
            ECParameterSpec known;
            try {
                known = parameterSpec(c.names.get(0));
            } catch (IllegalArgumentException unknownToJdk) {
                continue;
            }
            if (known.getCurve().equals(spec.getCurve()) && known.getGenerator().equals(spec.getGenerator())
                    && known.getOrder().equals(spec.getOrder()) && known.getCofactor() == spec.getCofactor()) {
                return c.names.get(0);
            }
        }
        return null;
    }

    /**
     * The size of the curve's field elements in bytes: the length of each coordinate of an
     * encoded point.
     *
     * @param spec the curve's parameters
     * @return the field size in bytes
     */
    public static int fieldBytes(ECParameterSpec spec) {
        return (spec.getCurve().getField().getFieldSize() + 7) / 8;
    }

    /**
     * The size of the curve's group order in bytes: the length of each half of an r‖s
     * signature.
     *
     * @param spec the curve's parameters
     * @return the order's size in bytes
     */
    public static int orderBytes(ECParameterSpec spec) {
        return (spec.getOrder().bitLength() + 7) / 8;
    }

    static byte[] encodeOid(String dotted) {
        String[] arcs = dotted.split("\\.");
        java.io.ByteArrayOutputStream body = new java.io.ByteArrayOutputStream();
        BigInteger first = new BigInteger(arcs[0]).multiply(BigInteger.valueOf(40)).add(new BigInteger(arcs[1]));
        writeBase128(body, first);
        for (int i = 2; i < arcs.length; i++) writeBase128(body, new BigInteger(arcs[i]));
        byte[] content = body.toByteArray();
        byte[] out = new byte[content.length + 2];
        out[0] = 0x06;
        out[1] = (byte) content.length;
        System.arraycopy(content, 0, out, 2, content.length);
        return out;
    }

    private static void writeBase128(java.io.ByteArrayOutputStream out, BigInteger value) {
        int groups = Math.max(1, (value.bitLength() + 6) / 7);
        for (int g = groups - 1; g >= 0; g--) {
            int b = value.shiftRight(7 * g).intValue() & 0x7F;
            out.write(g == 0 ? b : b | 0x80);
        }
    }

    static String decodeOid(byte[] der, int off, int len) {
        if (len == 0) return null;
        StringBuilder sb = new StringBuilder();
        BigInteger value = BigInteger.ZERO;
        boolean first = true;
        for (int i = off; i < off + len; i++) {
            int b = der[i] & 0xFF;
            if (value.signum() == 0 && b == 0x80) return null;  // not minimal
            value = value.shiftLeft(7).or(BigInteger.valueOf(b & 0x7F));
            if ((b & 0x80) != 0) {
                if (i == off + len - 1) return null;  // truncated
                continue;
            }
            if (first) {
                int a = value.compareTo(BigInteger.valueOf(80)) >= 0 ? 2 : value.intValue() / 40;
                sb.append(a).append('.').append(value.subtract(BigInteger.valueOf(40L * a)));
                first = false;
            } else {
                sb.append('.').append(value);
            }
            value = BigInteger.ZERO;
        }
        return sb.toString();
    }
}
