package com.ostrel.pkcs11;

/**
 * CK_CHACHA20_PARAMS, the parameter of CKM_CHACHA20: the initial block counter and the
 * nonce, each given as bytes; the module is told their lengths in bits.
 */
public class PKCS11MechPar_CHACHA20 {
    private final byte[] blockCounter;
    private final byte[] nonce;

    /**
     * Makes the parameter. The arrays are kept, not copied.
     *
     * @param blockCounter the block counter (4 or 8 bytes, as the module reads it); never null
     * @param nonce the nonce (8 or 12 bytes); never null
     */
    public PKCS11MechPar_CHACHA20(byte[] blockCounter, byte[] nonce) {
        this.blockCounter = blockCounter;
        this.nonce = nonce;
    }

    /**
     * Returns the block counter.
     *
     * @return the block counter
     */
    public byte[] getBlockCounter() {
        return blockCounter;
    }

    /**
     * Returns the nonce.
     *
     * @return the nonce
     */
    public byte[] getNonce() {
        return nonce;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_CHACHA20("
                + "blockCounter=" + (blockCounter == null ? "null" : blockCounter.length + " bytes") + ", "
                + "nonce=" + (nonce == null ? "null" : nonce.length + " bytes") + ")";
    }
}
