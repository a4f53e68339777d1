package com.ostrel.pkcs11.provider;

import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.List;

/**
 * Certificate chains from the token's certificates: from an entry's certificate to its issuer,
 * found by subject and checked by signature, up to a self-signed certificate or to the last
 * issuer the token holds.
 */
final class CertChains {
    private CertChains() {}

    /** The longest chain the store builds; a loop of cross-signed certificates stops there. */
    static final int MAX_LENGTH = 16;

    static X509Certificate[] build(X509Certificate leaf, List<StoreIndex.Cert> pool) {
        List<X509Certificate> chain = new ArrayList<>();
        chain.add(leaf);
        X509Certificate current = leaf;
        while (chain.size() < MAX_LENGTH && !selfIssued(current)) {
            X509Certificate issuer = issuerOf(current, pool, chain);
            if (issuer == null) break;
            chain.add(issuer);
            current = issuer;
        }
        return chain.toArray(new X509Certificate[0]);
    }

    private static boolean selfIssued(X509Certificate c) {
        return c.getSubjectX500Principal().equals(c.getIssuerX500Principal());
    }

    private static X509Certificate issuerOf(X509Certificate cert, List<StoreIndex.Cert> pool, List<X509Certificate> seen) {
        for (StoreIndex.Cert c : pool) {
            X509Certificate candidate = c.cert;
            if (seen.contains(candidate)) continue;
            if (!candidate.getSubjectX500Principal().equals(cert.getIssuerX500Principal())) continue;
            // A namesake whose key does not verify the signature is no issuer.
            if (verifies(cert, candidate)) return candidate;
        }
        return null;
    }

    private static boolean verifies(X509Certificate cert, X509Certificate issuer) {
        try {
            cert.verify(issuer.getPublicKey());
            return true;
        } catch (Exception e) {
            return false;
        }
    }
}
