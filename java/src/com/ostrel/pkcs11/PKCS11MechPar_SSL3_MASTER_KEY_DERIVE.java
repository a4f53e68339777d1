package com.ostrel.pkcs11;

/**
 * CK_SSL3_MASTER_KEY_DERIVE_PARAMS, the parameter of CKM_SSL3_MASTER_KEY_DERIVE,
 * CKM_TLS_MASTER_KEY_DERIVE and their _DH forms: the client and server randoms. After a successful
 * {@code deriveKey} the protocol version the module found in the pre-master secret is in
 * {@link #getVersion()} (the _DH forms leave it unset).
 */
public class PKCS11MechPar_SSL3_MASTER_KEY_DERIVE {
    private final byte[] clientRandom;
    private final byte[] serverRandom;
    private int version = -1;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param clientRandom the client random; never null
     * @param serverRandom the server random; never null
     */
    public PKCS11MechPar_SSL3_MASTER_KEY_DERIVE(byte[] clientRandom, byte[] serverRandom) {
        this.clientRandom = clientRandom;
        this.serverRandom = serverRandom;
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
     * Returns the protocol version as major * 256 + minor.
     *
     * @return the protocol version as major * 256 + minor (0x0303 for TLS 1.2) written back by the
     *     last successful {@code deriveKey}, or -1 before it
     */
    public int getVersion() {
        return version;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_SSL3_MASTER_KEY_DERIVE("
                + "clientRandom=" + (clientRandom == null ? "null" : clientRandom.length + " bytes") + ", "
                + "serverRandom=" + (serverRandom == null ? "null" : serverRandom.length + " bytes") + ", "
                + "version=0x" + Integer.toHexString(version) + ")";
    }
}
