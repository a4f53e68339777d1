package com.ostrel.pkcs11;

/**
 * CK_EDDSA_PARAMS, the parameter of CKM_EDDSA for the variants with a context or a
 * prehash: Ed25519ctx, Ed25519ph, Ed448 and Ed448ph. Pure Ed25519 takes no parameter (null).
 */
public class PKCS11MechPar_EDDSA {
    private final boolean prehash;
    private final byte[] context;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param prehash whether the message is hashed first (Ed25519ph, Ed448ph)
     * @param context the context, up to 255 bytes, or null for none
     */
    public PKCS11MechPar_EDDSA(boolean prehash, byte[] context) {
        this.prehash = prehash;
        this.context = context;
    }

    /**
     * Tells whether the message is hashed first.
     *
     * @return whether the message is hashed first
     */
    public boolean isPrehash() {
        return prehash;
    }

    /**
     * Returns the context.
     *
     * @return the context, or null
     */
    public byte[] getContext() {
        return context;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_EDDSA("
                + "prehash=" + prehash + ", "
                + "context=" + (context == null ? "null" : context.length + " bytes") + ")";
    }
}
