package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.math.BigInteger;
import java.security.GeneralSecurityException;
import java.security.interfaces.RSAKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.RSAPrivateCrtKeySpec;

/** An RSA private key on a token. */
public final class TokenRSAPrivateKey extends TokenPrivateKey implements RSAKey {
    private static final long serialVersionUID = 1L;

    /** The modulus. */
    private final transient BigInteger modulus;

    TokenRSAPrivateKey(KeyObject object, BigInteger modulus) {
        super(object, "RSA", CKK_RSA);
        this.modulus = modulus;
    }

    @Override
    public BigInteger getModulus() { return modulus; }

    /**
     * The key's parameters: none, as for any RSA key that is not restricted to PSS. (From JDK 22
     * on, RSAKey and PrivateKey both give a default; a class that inherited both would answer
     * the call with IncompatibleClassChangeError.)
     *
     * @return null
     */
    @Override
    public AlgorithmParameterSpec getParams() { return null; }

    @Override
    byte[] encode() throws PKCS11Exception {
        NativePKCS11Object o = keyObject.object;
        RSAPrivateCrtKeySpec spec = new RSAPrivateCrtKeySpec(modulus,
                o.getBigIntegerAttributeValue(CKA_PUBLIC_EXPONENT), o.getBigIntegerAttributeValue(CKA_PRIVATE_EXPONENT),
                o.getBigIntegerAttributeValue(CKA_PRIME_1), o.getBigIntegerAttributeValue(CKA_PRIME_2),
                o.getBigIntegerAttributeValue(CKA_EXPONENT_1), o.getBigIntegerAttributeValue(CKA_EXPONENT_2),
                o.getBigIntegerAttributeValue(CKA_COEFFICIENT));
        try {
            return JdkKeys.keyFactory("RSA").generatePrivate(spec).getEncoded();
        } catch (GeneralSecurityException e) {
            return null;
        }
    }
}
