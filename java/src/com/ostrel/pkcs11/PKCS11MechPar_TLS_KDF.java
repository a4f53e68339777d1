package com.ostrel.pkcs11;

/**
 * CK_TLS_KDF_PARAMS, the parameter of CKM_TLS_KDF (keying material exporters): the PRF, the
 * label, both randoms and the optional context.
 */
public class PKCS11MechPar_TLS_KDF {
    private final int prfMechanism;
    private final byte[] label;
    private final byte[] clientRandom;
    private final byte[] serverRandom;
    private final byte[] contextData;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param prfMechanism the PRF, such as {@code PKCS11Constants.CKM_TLS_PRF} or a hash mechanism
     * @param label the label; never null
     * @param clientRandom the client random; never null
     * @param serverRandom the server random; never null
     * @param contextData the context, or null for none
     */
    public PKCS11MechPar_TLS_KDF(int prfMechanism, byte[] label, byte[] clientRandom, byte[] serverRandom,
            byte[] contextData) {
        this.prfMechanism = prfMechanism;
        this.label = label;
        this.clientRandom = clientRandom;
        this.serverRandom = serverRandom;
        this.contextData = contextData;
    }

    /**
     * Returns the PRF mechanism.
     *
     * @return the PRF mechanism
     */
    public int getPrfMechanism() {
        return prfMechanism;
    }

    /**
     * Returns the label.
     *
     * @return the label
     */
    public byte[] getLabel() {
        return label;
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
     * Returns the context.
     *
     * @return the context, or null
     */
    public byte[] getContextData() {
        return contextData;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_TLS_KDF("
                + "prfMechanism=0x" + Integer.toHexString(prfMechanism) + ", "
                + "label=" + (label == null ? "null" : label.length + " bytes") + ", "
                + "clientRandom=" + (clientRandom == null ? "null" : clientRandom.length + " bytes") + ", "
                + "serverRandom=" + (serverRandom == null ? "null" : serverRandom.length + " bytes") + ", "
                + "contextData=" + (contextData == null ? "null" : contextData.length + " bytes") + ")";
    }
}
