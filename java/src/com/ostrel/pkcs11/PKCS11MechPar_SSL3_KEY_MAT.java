package com.ostrel.pkcs11;

/**
 * CK_SSL3_KEY_MAT_PARAMS, the parameter of CKM_SSL3_KEY_AND_MAC_DERIVE and
 * CKM_TLS_KEY_AND_MAC_DERIVE: the key sizes and the randoms. A successful {@code deriveKey} writes
 * the handles of the four keys it made (in the session of the call) and the two IVs back into
 * this object; the key object {@code deriveKey} returns carries no key of its own.
 */
public class PKCS11MechPar_SSL3_KEY_MAT {
    private final int macBits;
    private final int keyBits;
    private final int ivBits;
    private final boolean export;
    private final byte[] clientRandom;
    private final byte[] serverRandom;
    private int clientMacSecret = 0;
    private int serverMacSecret = 0;
    private int clientKey = 0;
    private int serverKey = 0;
    private byte[] clientIv = null;
    private byte[] serverIv = null;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param macBits the MAC key length in bits; not negative
     * @param keyBits the cipher key length in bits; not negative
     * @param ivBits the IV length in bits, a multiple of 8 (0 for none)
     * @param export whether the keys are export keys
     * @param clientRandom the client random; never null
     * @param serverRandom the server random; never null
     */
    public PKCS11MechPar_SSL3_KEY_MAT(int macBits, int keyBits, int ivBits, boolean export,
            byte[] clientRandom, byte[] serverRandom) {
        this.macBits = macBits;
        this.keyBits = keyBits;
        this.ivBits = ivBits;
        this.export = export;
        this.clientRandom = clientRandom;
        this.serverRandom = serverRandom;
    }

    /**
     * Returns the MAC key length in bits.
     *
     * @return the MAC key length in bits
     */
    public int getMacBits() {
        return macBits;
    }

    /**
     * Returns the cipher key length in bits.
     *
     * @return the cipher key length in bits
     */
    public int getKeyBits() {
        return keyBits;
    }

    /**
     * Returns the IV length in bits.
     *
     * @return the IV length in bits
     */
    public int getIvBits() {
        return ivBits;
    }

    /**
     * Tells whether the keys are export keys.
     *
     * @return whether the keys are export keys
     */
    public boolean isExport() {
        return export;
    }

    /**
     * Returns the client random.
     *
     * @return the client random
     */
    public byte[] getClientRandom() {
        return clientRandom;
    }

    /**
     * Returns the server random.
     *
     * @return the server random
     */
    public byte[] getServerRandom() {
        return serverRandom;
    }

    /**
     * Returns the handle of the client MAC key.
     *
     * @return the handle of the client MAC key written back by {@code deriveKey}, or 0
     */
    public int getClientMacSecret() {
        return clientMacSecret;
    }

    /**
     * Returns the handle of the server MAC key.
     *
     * @return the handle of the server MAC key written back by {@code deriveKey}, or 0
     */
    public int getServerMacSecret() {
        return serverMacSecret;
    }

    /**
     * Returns the handle of the client cipher key.
     *
     * @return the handle of the client cipher key written back by {@code deriveKey}, or 0
     */
    public int getClientKey() {
        return clientKey;
    }

    /**
     * Returns the handle of the server cipher key.
     *
     * @return the handle of the server cipher key written back by {@code deriveKey}, or 0
     */
    public int getServerKey() {
        return serverKey;
    }

    /**
     * Returns the client IV.
     *
     * @return the client IV written back by {@code deriveKey} (ivBits / 8 bytes), or null before it
     */
    public byte[] getClientIv() {
        return clientIv;
    }

    /**
     * Returns the server IV.
     *
     * @return the server IV written back by {@code deriveKey} (ivBits / 8 bytes), or null before it
     */
    public byte[] getServerIv() {
        return serverIv;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_SSL3_KEY_MAT("
                + "macBits=" + macBits + ", "
                + "keyBits=" + keyBits + ", "
                + "ivBits=" + ivBits + ", "
                + "export=" + export + ", "
                + "clientRandom=" + (clientRandom == null ? "null" : clientRandom.length + " bytes") + ", "
                + "serverRandom=" + (serverRandom == null ? "null" : serverRandom.length + " bytes") + ", "
                + "clientMacSecret=0x" + Integer.toHexString(clientMacSecret) + ", "
                + "serverMacSecret=0x" + Integer.toHexString(serverMacSecret) + ", "
                + "clientKey=0x" + Integer.toHexString(clientKey) + ", "
                + "serverKey=0x" + Integer.toHexString(serverKey) + ", "
                + "clientIv=" + (clientIv == null ? "null" : clientIv.length + " bytes") + ", "
                + "serverIv=" + (serverIv == null ? "null" : serverIv.length + " bytes") + ")";
    }
}
