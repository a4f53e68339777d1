package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import java.security.GeneralSecurityException;
import java.security.interfaces.EdECKey;
import java.security.spec.EdECPrivateKeySpec;
import java.security.spec.NamedParameterSpec;

/** An Edwards-curve (Ed25519, Ed448) private key on a token. */
public final class TokenEdECPrivateKey extends TokenPrivateKey implements EdECKey {
    private static final long serialVersionUID = 1L;

    private final transient NamedParameterSpec params;

    TokenEdECPrivateKey(KeyObject object, String curve) {
        super(object, curve, CKK_EC_EDWARDS);
        this.params = new NamedParameterSpec(curve);
    }

    @Override
    public NamedParameterSpec getParams() { return params; }

    @Override
    byte[] encode() throws PKCS11Exception {
        byte[] raw = keyObject.object.getByteArrayAttributeValue(CKA_VALUE);
        try {
            return JdkKeys.keyFactory(algorithm).generatePrivate(new EdECPrivateKeySpec(params, raw)).getEncoded();
        } catch (GeneralSecurityException e) {
            return null;
        }
    }
}
