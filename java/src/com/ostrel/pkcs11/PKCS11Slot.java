package com.ostrel.pkcs11;

/** A slot of a bound module: the element type of the slot list. */
public interface PKCS11Slot {
    /**
     * The slot's Cryptoki ID.
     *
     * @return the ID, bit for bit (IDs of 2^31 or more read as negative)
     */
    int getSlotID();
}
