package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import java.math.BigInteger;
import java.security.GeneralSecurityException;
import java.security.interfaces.ECKey;
import java.security.spec.ECParameterSpec;
import java.security.spec.ECPrivateKeySpec;

/** An EC (ECDSA, ECDH) private key on a token. */
public final class TokenECPrivateKey extends TokenPrivateKey implements ECKey {
    private static final long serialVersionUID = 1L;

    private final transient ECParameterSpec params;
    /** The curve's canonical name. */
    final transient String curve;

    TokenECPrivateKey(KeyObject object, String curve, ECParameterSpec params) {
        super(object, "EC", CKK_EC);
        this.curve = curve;
        this.params = params;
    }

    @Override
    public ECParameterSpec getParams() { return params; }

    /**
     * The curve's canonical name, such as {@code secp256r1}.
     *
     * @return the name
     */
    public String getCurveName() { return curve; }

    @Override
    byte[] encode() throws PKCS11Exception {
        BigInteger s = new BigInteger(1, keyObject.object.getByteArrayAttributeValue(CKA_VALUE));
        try {
            return JdkKeys.keyFactory("EC").generatePrivate(new ECPrivateKeySpec(s, params)).getEncoded();
        } catch (GeneralSecurityException e) {
            return null;
        }
    }
}
