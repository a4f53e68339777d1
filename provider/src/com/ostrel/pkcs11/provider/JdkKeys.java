package com.ostrel.pkcs11.provider;

import java.io.ByteArrayOutputStream;
import java.security.KeyFactory;
import java.security.NoSuchAlgorithmException;
import java.security.NoSuchProviderException;
import java.security.Provider;
import java.security.Security;

/**
 * The JDK's own key factories, for the public keys the provider hands out as standard JDK
 * types. Asked for by provider name first, so that a provider of ours installed in front never
 * answers for itself.
 */
final class JdkKeys {
    private JdkKeys() {}

    static KeyFactory keyFactory(String algorithm) throws NoSuchAlgorithmException {
        String preferred = algorithm.equals("RSA") ? "SunRsaSign" : "SunEC";
        try {
            return KeyFactory.getInstance(algorithm, preferred);
        } catch (NoSuchProviderException | NoSuchAlgorithmException e) {
            for (Provider p : Security.getProviders()) {
                if (p instanceof OstrelPKCS11Provider) continue;
                try {
                    return KeyFactory.getInstance(algorithm, p);
                } catch (NoSuchAlgorithmException next) {
                    // try the next provider
                }
            }
            throw new NoSuchAlgorithmException("no provider but ours has a " + algorithm + " key factory");
        }
    }

    /** SubjectPublicKeyInfo for a key whose algorithm identifier is only an OID (EdDSA, XDH). */
    static byte[] subjectPublicKeyInfo(String oid, byte[] publicKey) {
        byte[] algId = der(0x30, com.ostrel.pkcs11.ECCurves.encodeParameters(oid));
        byte[] bits = new byte[publicKey.length + 1];
        System.arraycopy(publicKey, 0, bits, 1, publicKey.length);
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        body.writeBytes(algId);
        body.writeBytes(der(0x03, bits));
        return der(0x30, body.toByteArray());
    }

    static byte[] der(int tag, byte[] content) {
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
