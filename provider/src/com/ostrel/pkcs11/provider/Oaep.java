package com.ostrel.pkcs11.provider;

import java.security.GeneralSecurityException;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.ProviderException;
import java.security.SecureRandom;
import java.security.spec.MGF1ParameterSpec;
import javax.crypto.BadPaddingException;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.spec.OAEPParameterSpec;
import javax.crypto.spec.PSource;

/**
 * EME-OAEP encoding and decoding (RFC 8017, 7.1), for OAEP parameters the token's own mechanism
 * is not trusted with. Decoding does the same work whatever is wrong with the block and reports
 * every failure alike, so that its time and its answer say nothing about where it failed.
 */
final class Oaep {
    private Oaep() {}

    static MessageDigest digest(String name) {
        try {
            return MessageDigest.getInstance(name, "SUN");
        } catch (GeneralSecurityException e) {
            try {
                return MessageDigest.getInstance(name);
            } catch (NoSuchAlgorithmException e2) {
                throw new ProviderException("no digest " + name, e2);
            }
        }
    }

    static byte[] pad(byte[] m, int k, OAEPParameterSpec spec, SecureRandom random) throws IllegalBlockSizeException {
        MessageDigest hash = digest(spec.getDigestAlgorithm());
        MessageDigest mgfHash = digest(((MGF1ParameterSpec) spec.getMGFParameters()).getDigestAlgorithm());
        int hLen = hash.getDigestLength();
        if (m.length > k - 2 * hLen - 2) throw new IllegalBlockSizeException("at most " + (k - 2 * hLen - 2) + " bytes for this key");
        byte[] lHash = hash.digest(((PSource.PSpecified) spec.getPSource()).getValue());
        byte[] db = new byte[k - hLen - 1];
        System.arraycopy(lHash, 0, db, 0, hLen);
        db[db.length - m.length - 1] = 1;
        System.arraycopy(m, 0, db, db.length - m.length, m.length);
        byte[] seed = new byte[hLen];
        random.nextBytes(seed);
        xorMask(db, mgf1(mgfHash, seed, db.length));
        xorMask(seed, mgf1(mgfHash, db, hLen));
        byte[] em = new byte[k];
        System.arraycopy(seed, 0, em, 1, hLen);
        System.arraycopy(db, 0, em, 1 + hLen, db.length);
        return em;
    }

    static byte[] unpad(byte[] em, int k, OAEPParameterSpec spec) throws BadPaddingException {
        MessageDigest hash = digest(spec.getDigestAlgorithm());
        MessageDigest mgfHash = digest(((MGF1ParameterSpec) spec.getMGFParameters()).getDigestAlgorithm());
        int hLen = hash.getDigestLength();
        if (k < 2 * hLen + 2 || em.length != k) throw new BadPaddingException("decryption error");
        byte[] lHash = hash.digest(((PSource.PSpecified) spec.getPSource()).getValue());
        byte[] seed = new byte[hLen];
        System.arraycopy(em, 1, seed, 0, hLen);
        byte[] db = new byte[k - hLen - 1];
        System.arraycopy(em, 1 + hLen, db, 0, db.length);
        xorMask(seed, mgf1(mgfHash, db, hLen));
        xorMask(db, mgf1(mgfHash, seed, db.length));
        int bad = em[0] & 0xFF;
        for (int i = 0; i < hLen; i++) bad |= (db[i] ^ lHash[i]) & 0xFF;
        // Find the 0x01 after the zero run without stopping early.
        int index = 0;
        int found = 0;
        int invalid = 0;
        for (int i = hLen; i < db.length; i++) {
            int b = db[i] & 0xFF;
            int isOne = ((b ^ 1) - 1) >>> 31;           // 1 when b == 1
            int isZero = (b - 1) >>> 31;                // 1 when b == 0
            int first = isOne & (found ^ 1);
            index |= first * i;
            invalid |= (found ^ 1) & (isZero ^ 1) & (isOne ^ 1);
            found |= isOne;
        }
        bad |= invalid | (found ^ 1);
        if (bad != 0) throw new BadPaddingException("decryption error");
        byte[] m = new byte[db.length - index - 1];
        System.arraycopy(db, index + 1, m, 0, m.length);
        return m;
    }

    private static byte[] mgf1(MessageDigest h, byte[] seed, int len) {
        byte[] out = new byte[len];
        int hLen = h.getDigestLength();
        byte[] c = new byte[4];
        for (int counter = 0, off = 0; off < len; counter++, off += hLen) {
            c[0] = (byte) (counter >>> 24);
            c[1] = (byte) (counter >>> 16);
            c[2] = (byte) (counter >>> 8);
            c[3] = (byte) counter;
            h.update(seed);
            h.update(c);
            byte[] d = h.digest();
            System.arraycopy(d, 0, out, off, Math.min(hLen, len - off));
        }
        return out;
    }

    private static void xorMask(byte[] target, byte[] mask) {
        for (int i = 0; i < target.length; i++) target[i] ^= mask[i];
    }
}
