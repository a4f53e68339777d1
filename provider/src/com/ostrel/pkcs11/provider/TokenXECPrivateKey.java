package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import java.security.GeneralSecurityException;
import java.security.interfaces.XECKey;
import java.security.spec.NamedParameterSpec;
import java.security.spec.XECPrivateKeySpec;

/**
 * A Montgomery-curve (X25519, X448) private key on a token, for XDH: a key of type
 * CKK_EC_MONTGOMERY, or of type CKK_EC on curve25519 where the token keeps X25519 keys so.
 */
public final class TokenXECPrivateKey extends TokenPrivateKey implements XECKey {
    private static final long serialVersionUID = 1L;

    private final transient NamedParameterSpec params;

    TokenXECPrivateKey(KeyObject object, String curve, int keyType) {
        super(object, "XDH", keyType);
        this.params = new NamedParameterSpec(curve);
    }

    @Override
    public NamedParameterSpec getParams() { return params; }

    @Override
    byte[] encode() throws PKCS11Exception {
        // The scalar as the token keeps it: the little-endian bytes of the key.
        byte[] raw = keyObject.object.getByteArrayAttributeValue(CKA_VALUE);
        try {
            return JdkKeys.keyFactory("XDH").generatePrivate(new XECPrivateKeySpec(params, raw)).getEncoded();
        } catch (GeneralSecurityException e) {
            return null;
        }
    }
}
