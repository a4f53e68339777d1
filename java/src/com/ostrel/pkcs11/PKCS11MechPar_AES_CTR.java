package com.ostrel.pkcs11;

/**
 * CK_AES_CTR_PARAMS, the parameter of CKM_AES_CTR: how many bits of the
 * counter block are the counter, and the 16-byte initial counter block.
 */
public class PKCS11MechPar_AES_CTR {
    private final int counterBits;
    private final byte[] counterBlock;

    /**
     * Makes the parameter. The array is kept, not copied.
     *
     * @param counterBits the number of low-order bits of the block that are incremented (1 to 128)
     * @param counterBlock the initial counter block: exactly 16 bytes
     */
    public PKCS11MechPar_AES_CTR(int counterBits, byte[] counterBlock) {
        this.counterBits = counterBits;
        this.counterBlock = counterBlock;
    }

    /**
     * Returns the width of the counter.
     *
     * @return the number of counter bits
     */
    public int getCounterBits() {
        return counterBits;
    }

    /**
     * Returns the initial counter block.
     *
     * @return the array given to the constructor
     */
    public byte[] getCounterBlock() {
        return counterBlock;
    }

    @Override
    public String toString() {
        return "PKCS11MechPar_AES_CTR(counterBits=" + counterBits + ", counterBlock="
                + (counterBlock == null ? "null" : counterBlock.length + " bytes") + ")";
    }
}
