/**
 * The host layer of ostrel-pkcs11: Cryptoki (PKCS #11) modules, their slots, tokens, sessions
 * and objects, reached through the JNI bridge.
 *
 * <p>{@code com.ostrel.pkcs11} holds the module-independent types (constants, information
 * records, mechanism parameters, {@code PKCS11Exception}); {@code com.ostrel.pkcs11.nat} the
 * bindings themselves. The bridge is loaded by this module's classes, so native access is
 * enabled for this module: {@code --enable-native-access=com.ostrel.pkcs11}.
 */
// The name is the packages' root, whose last part ends in digits as the standard's name does.
@SuppressWarnings("module")
module com.ostrel.pkcs11 {
    exports com.ostrel.pkcs11;
    exports com.ostrel.pkcs11.nat;
}
