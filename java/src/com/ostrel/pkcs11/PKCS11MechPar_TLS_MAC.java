package com.ostrel.pkcs11;

/**
 * CK_TLS_MAC_PARAMS, the parameter of CKM_TLS_MAC: the hash of the PRF, the length of the
 * verify data and whether it is the server's (1) or the client's (2) finished message.
 */
public class PKCS11MechPar_TLS_MAC {
    private final int prfHashMechanism;
    private final int macLength;
    private final int serverOrClient;

    /**
     * Makes the parameter.
     *
     * @param prfHashMechanism the hash of the PRF, such as {@code PKCS11Constants.CKM_SHA256}
     * @param macLength the MAC length in bytes (12 for TLS 1.2); not negative
     * @param serverOrClient 1 for the server's finished message, 2 for the client's
     */
    public PKCS11MechPar_TLS_MAC(int prfHashMechanism, int macLength, int serverOrClient) {
        this.prfHashMechanism = prfHashMechanism;
        this.macLength = macLength;
        this.serverOrClient = serverOrClient;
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
     * Returns the MAC length in bytes.
     *
     * @return the MAC length in bytes
     */
    public int getMacLength() {
        return macLength;
    }

    /**
     * Returns 1 for the server, 2 for the client.
     *
     * @return 1 for the server, 2 for the client
     */
    public int getServerOrClient() {
        return serverOrClient;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_TLS_MAC("
                + "prfHashMechanism=0x" + Integer.toHexString(prfHashMechanism) + ", "
                + "macLength=" + macLength + ", "
                + "serverOrClient=" + serverOrClient + ")";
    }
}
