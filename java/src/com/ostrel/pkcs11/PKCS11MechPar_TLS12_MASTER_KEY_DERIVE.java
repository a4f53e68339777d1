package com.ostrel.pkcs11;

/**
 * CK_TLS12_MASTER_KEY_DERIVE_PARAMS, the parameter of CKM_TLS12_MASTER_KEY_DERIVE and
 * CKM_TLS12_MASTER_KEY_DERIVE_DH: the randoms and the hash of the PRF. After a successful
 * {@code deriveKey} the protocol version is in {@link #getVersion()}.
 */
public class PKCS11MechPar_TLS12_MASTER_KEY_DERIVE {
    private final byte[] clientRandom;
    private final byte[] serverRandom;
    private final int prfHashMechanism;
    private int version = -1;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param clientRandom the client random; never null
     * @param serverRandom the server random; never null
     * @param prfHashMechanism the hash of the PRF, such as {@code PKCS11Constants.CKM_SHA256}
     */
    public PKCS11MechPar_TLS12_MASTER_KEY_DERIVE(byte[] clientRandom, byte[] serverRandom,
            int prfHashMechanism) {
        this.clientRandom = clientRandom;
        this.serverRandom = serverRandom;
        this.prfHashMechanism = prfHashMechanism;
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
     * Returns the hash of the PRF.
     *
     * @return the hash of the PRF
     */
    public int getPrfHashMechanism() {
        return prfHashMechanism;
    }

    /**
     * Returns the protocol version as major * 256 + minor.
     *
     * @return the protocol version as major * 256 + minor written back by the last successful
     *     {@code deriveKey}, or -1 before it
     */
    public int getVersion() {
        return version;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_TLS12_MASTER_KEY_DERIVE("
                + "clientRandom=" + (clientRandom == null ? "null" : clientRandom.length + " bytes") + ", "
                + "serverRandom=" + (serverRandom == null ? "null" : serverRandom.length + " bytes") + ", "
                + "prfHashMechanism=0x" + Integer.toHexString(prfHashMechanism) + ", "
                + "version=0x" + Integer.toHexString(version) + ")";
    }
}
