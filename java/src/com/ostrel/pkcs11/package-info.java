/**
 * The values of the binding, independent of how a module is reached: module, slot, token,
 * session and mechanism information ({@link com.ostrel.pkcs11.PKCS11Info},
 * {@link com.ostrel.pkcs11.PKCS11TokenInfo}, ...), mechanism parameters
 * ({@code PKCS11MechPar_*}), the standard's constants ({@link com.ostrel.pkcs11.PKCS11Constants})
 * and the one exception every call raises ({@link com.ostrel.pkcs11.PKCS11Exception}, with the
 * module's {@code CK_RV} as its code).
 *
 * <p>Start in {@link com.ostrel.pkcs11.nat}: {@link com.ostrel.pkcs11.nat.NativePKCS11} binds a
 * module. {@link com.ostrel.pkcs11.BindingInfo} tells the binding's version.
 */
package com.ostrel.pkcs11;
