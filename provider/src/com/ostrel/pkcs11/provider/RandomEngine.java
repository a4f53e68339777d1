package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Exception;
import java.security.SecureRandomSpi;

/** SecureRandom from the token's generator; safe for many threads (each call takes a session). */
final class RandomEngine extends SecureRandomSpi {
    private static final long serialVersionUID = 1L;

    private final transient Token token;

    RandomEngine(Token token) {
        this.token = token;
    }

    @Override
    protected void engineSetSeed(byte[] seed) {
        if (seed == null || seed.length == 0) return;
        try {
            token.call(s -> {
                s.seedRandom(seed, 0, seed.length);
                return null;
            });
        } catch (PKCS11Exception e) {
            // Tokens may refuse seeding (CKR_RANDOM_SEED_NOT_SUPPORTED); their generator seeds itself.
        }
    }

    @Override
    protected void engineNextBytes(byte[] bytes) {
        if (bytes.length == 0) return;
        try {
            token.call(s -> {
                s.generateRandom(bytes, 0, bytes.length);
                return null;
            });
        } catch (PKCS11Exception e) {
            throw Lease.failure("the token's random generator failed", e);
        }
    }

    @Override
    protected byte[] engineGenerateSeed(int numBytes) {
        byte[] b = new byte[numBytes];
        engineNextBytes(b);
        return b;
    }
}
