package com.ostrel.pkcs11;

/** An object held by a token: the element type of a generated key pair. */
public interface PKCS11Object {
    /**
     * The object's Cryptoki handle.
     *
     * @return the handle, bit for bit
     */
    int getObjectID();
}
