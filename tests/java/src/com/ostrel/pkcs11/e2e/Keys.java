package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.math.BigInteger;
import java.security.KeyFactory;
import java.security.PublicKey;
import java.security.spec.RSAPublicKeySpec;

/** Session keys for the tests, made on the token. */
final class Keys {
    private Keys() {}

    /** An RSA key pair of the session: {private, public}, as generateKeyPair returns it. */
    static NativePKCS11Object[] rsaKeyPair(NativePKCS11Session session, int bits) throws PKCS11Exception {
        Template pub = Template.of()
                .with(CKA_TOKEN, false)
                .with(CKA_MODULUS_BITS, bits)
                .with(CKA_PUBLIC_EXPONENT, BigInteger.valueOf(65537))
                .with(CKA_ENCRYPT, true)
                .with(CKA_VERIFY, true)
                .with(CKA_WRAP, true);
        Template priv = Template.of()
                .with(CKA_TOKEN, false)
                .with(CKA_PRIVATE, true)
                .with(CKA_SENSITIVE, true)
                .with(CKA_DECRYPT, true)
                .with(CKA_SIGN, true)
                .with(CKA_UNWRAP, true);
        PKCS11Object[] pair = session.generateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN, null,
                pub.types(), pub.values(), priv.types(), priv.values());
        return new NativePKCS11Object[] {(NativePKCS11Object) pair[0], (NativePKCS11Object) pair[1]};
    }

    /** The public half of a token RSA key as a key of the Java platform. */
    static PublicKey javaPublicKey(NativePKCS11Object publicKey) throws Exception {
        BigInteger modulus = publicKey.getBigIntegerAttributeValue(CKA_MODULUS);
        BigInteger exponent = publicKey.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT);
        return KeyFactory.getInstance("RSA").generatePublic(new RSAPublicKeySpec(modulus, exponent));
    }

    /** A generated DES3 session key for encryption and decryption; its value readable when not sensitive. */
    static NativePKCS11Object des3Key(NativePKCS11Session session, boolean sensitive, boolean extractable)
            throws PKCS11Exception {
        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_DES3)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, sensitive)
                .with(CKA_EXTRACTABLE, extractable)
                .with(CKA_ENCRYPT, true)
                .with(CKA_DECRYPT, true);
        return session.generateKey(CKM_DES3_KEY_GEN, null, t.types(), t.values());
    }

    /** A generic secret session key with a value of the caller's, for MACs and digestKey. */
    static NativePKCS11Object genericSecret(NativePKCS11Session session, byte[] value) throws PKCS11Exception {
        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                .with(CKA_TOKEN, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_SIGN, true)
                .with(CKA_VERIFY, true)
                .with(CKA_VALUE, value);
        return session.createObject(t.types(), t.values());
    }
}
