package com.ostrel.pkcs11;

/**
 * CK_SALSA20_CHACHA20_POLY1305_PARAMS, the parameter of CKM_CHACHA20_POLY1305: the nonce
 * and the additional authenticated data. The 16-byte tag follows the ciphertext.
 */
public class PKCS11MechPar_SALSA20_CHACHA20_POLY1305 {
    private final byte[] nonce;
    private final byte[] aad;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param nonce the nonce (12 bytes for ChaCha20-Poly1305 as in RFC 8439); never null
     * @param aad the additional authenticated data, or null for none
     */
    public PKCS11MechPar_SALSA20_CHACHA20_POLY1305(byte[] nonce, byte[] aad) {
        this.nonce = nonce;
        this.aad = aad;
    }

    /**
     * Returns the nonce.
     *
     * @return the nonce
     */
    public byte[] getNonce() {
        return nonce;
    }

    /**
     * Returns the additional data.
     *
     * @return the additional data, or null
     */
    public byte[] getAad() {
        return aad;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_SALSA20_CHACHA20_POLY1305("
                + "nonce=" + (nonce == null ? "null" : nonce.length + " bytes") + ", "
                + "aad=" + (aad == null ? "null" : aad.length + " bytes") + ")";
    }
}
