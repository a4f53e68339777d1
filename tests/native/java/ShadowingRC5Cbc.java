package com.ostrel.pkcs11.testfixtures;

import com.ostrel.pkcs11.PKCS11MechPar_RC5_CBC;

/** An RC5-CBC parameter whose subclass declares a field iv of its own, hiding the parameter's. */
public class ShadowingRC5Cbc extends PKCS11MechPar_RC5_CBC {
    public byte[] iv = {9, 9, 9};

    public ShadowingRC5Cbc(int wordSize, int rounds, byte[] parameterIv) {
        super(wordSize, rounds, parameterIv);
    }
}
