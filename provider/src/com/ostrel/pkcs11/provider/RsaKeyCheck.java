package com.ostrel.pkcs11.provider;

import java.math.BigInteger;
import java.security.InvalidKeyException;
import java.security.interfaces.RSAPrivateCrtKey;

/**
 * The consistency of an RSA private key in CRT form, checked before the key goes to a token. A
 * token signs with the CRT values it is given; one that does not check its result gives, for
 * values that do not fit the modulus, a faulty signature from which the modulus can be factored.
 * The JDK's own RSA checks each private operation's result for the same reason. Here the key is
 * checked once, on import: n = p q, the CRT exponents are d mod (p-1) and d mod (q-1) and invert
 * e there, and qInv inverts q mod p.
 */
final class RsaKeyCheck {
    private RsaKeyCheck() {}

    /**
     * Refuses an inconsistent key.
     *
     * @throws InvalidKeyException naming the first value that does not fit
     */
    static void check(RSAPrivateCrtKey key) throws InvalidKeyException {
        BigInteger n = key.getModulus();
        BigInteger e = key.getPublicExponent();
        BigInteger d = key.getPrivateExponent();
        BigInteger p = key.getPrimeP();
        BigInteger q = key.getPrimeQ();
        BigInteger dp = key.getPrimeExponentP();
        BigInteger dq = key.getPrimeExponentQ();
        BigInteger qInv = key.getCrtCoefficient();
        if (n == null || e == null || d == null || p == null || q == null || dp == null || dq == null || qInv == null) {
            throw new InvalidKeyException("the RSA private key lacks some of its CRT values");
        }
        if (n.signum() <= 0 || e.signum() <= 0 || d.signum() <= 0) throw new InvalidKeyException("the RSA key's values must be positive");
        BigInteger one = BigInteger.ONE;
        if (p.compareTo(one) <= 0 || q.compareTo(one) <= 0 || !p.multiply(q).equals(n)) {
            throw new InvalidKeyException("the RSA private key's primes are not the factors of its modulus");
        }
        if (e.compareTo(one) <= 0) throw new InvalidKeyException("the RSA key's public exponent must be more than 1");
        BigInteger p1 = p.subtract(one);
        BigInteger q1 = q.subtract(one);
        if (!dp.equals(d.mod(p1)) || !e.multiply(dp).mod(p1).equals(one)) {
            throw new InvalidKeyException("the RSA private key's exponent mod p-1 does not fit its other values");
        }
        if (!dq.equals(d.mod(q1)) || !e.multiply(dq).mod(q1).equals(one)) {
            throw new InvalidKeyException("the RSA private key's exponent mod q-1 does not fit its other values");
        }
        if (qInv.signum() <= 0 || !qInv.multiply(q).mod(p).equals(one)) {
            throw new InvalidKeyException("the RSA private key's CRT coefficient is not the inverse of q mod p");
        }
    }
}
