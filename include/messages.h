// The texts the bridge raises as PKCS11Exception messages, and those it
// writes to standard error when no exception can be raised. They are part of
// its contract: callers and their logs match them as they stand, so none of
// them changes, and every message the bridge raises or writes is one of
// these (some read oddly for where they are raised now: kept all the same). One
// was changed on purpose: a call on a closed binding says so and what to do.
// The *Format texts are printf formats.
#ifndef OSTREL_MESSAGES_H
#define OSTREL_MESSAGES_H

namespace messages {

// The handle chain and the arguments of every call.
constexpr char kObjIsNull[] = "obj is null";
constexpr char kFunctionListIsNull[] = "no module bound (the binding was closed): bind the module again";
constexpr char kStringIsNull[] = "string is null";
constexpr char kStringTooLong[] = "buffer too small for string!";
constexpr char kStringNotCopied[] = "GetStringUTFChars() failed";
constexpr char kTextFieldNoRoom[] = "textFieldToString(): alloca() failed";
constexpr char kWindowNoRoom[] = "getBuffer(): can't get elements";
constexpr char kCallbacksRefused[] = "Sorry, callbacks not supported!";

// Binding a module.
constexpr char kLoadFailed[] = "LoadLibrary() failed";
constexpr char kNoGetFunctionList[] = "GetProcAddress() failed";
constexpr char kGetFunctionListFailed[] = "C_GetFunctionList() failed";
constexpr char kWrongVersionFormat[] = "wrong Cryptoki version (%u.%u)";

// What a module answers.
constexpr char kNotACodeFormat[] = "the module returned 0x%llX, which is not a Cryptoki return value";
constexpr char kHandleTooWideFormat[] = "the module returned the handle 0x%llX, which does not fit in 32 bits";
constexpr char kRunInOutOverrun[] = "runInOut(): module reported more output than the buffer holds";
constexpr char kRunFinalOverrun[] = "runFinal(): module reported more output than the buffer holds";
constexpr char kVerifyRecoverOverrun[] = "verifyRecover(): module reported more output than the buffer holds";
constexpr char kWrapKeyOverrun[] = "wrapKey(): module reported more output than the buffer holds";

// Slots, mechanisms and operation states.
constexpr char kNoRoom[] = "alloca() failed";
constexpr char kOnlyIn201[] = "Function only available in Cryptoki 2.01!";
constexpr char kMechanismListNoRoom[] = "getMechanismList(): alloca() failed";
constexpr char kMechanismListNoArray[] = "getMechanismList(): NewIntArray() failed";
constexpr char kIntElementsNotHad[] = "GetIntArrayElements() failed";
constexpr char kOperationStateNoArray[] = "getOperationState(): NewByteArray() failed";
constexpr char kOperationStateIsNull[] = "setOperationState(): state is null";
constexpr char kOperationStateNotHad[] = "setOperationState(): can't get elements";

// PINs and labels.
constexpr char kLoginPinIsNull[] = "login(): pin is null";
constexpr char kInitPinIsNull[] = "initPIN(): pin is null";
constexpr char kOldPinIsNull[] = "setPIN(): oldPin is null";
constexpr char kNewPinIsNull[] = "setPIN(): newPin is null";
constexpr char kInitTokenPinIsNull[] = "initToken(): pin is null";
constexpr char kInitTokenLabelIsNull[] = "initToken(): label is null";

// Attributes read.
constexpr char kByteArrayNotMade[] = "NewByteArray() failed";
constexpr char kByteValueNoRoom[] = "can't get byte[] elements";
constexpr char kIntArrayNotMade[] = "NewIntArray() failed";
constexpr char kIntArrayValueNoRoom[] = "getAttributeValue(): alloca() failed";
constexpr char kStringValueNoRoom[] = "getStringAttributeValue(): alloca() failed";

// Mechanisms and templates encoded.
constexpr char kUnknownMechanism[] = "unknown mechanism type!";
constexpr char kParameterNotEncoded[] = "parameter encoding not yet implemented!";
constexpr char kMechanismNoRoom[] = "no space for encoded mechanism / parameter!";
constexpr char kTemplateNoRoom[] = "memory allocation for temporary template failed!";
constexpr char kTypesNotHad[] = "can't access attribute types array";
constexpr char kValueIsNull[] = "obj is null!";
constexpr char kAttributeNoRoom[] = "no space for temporary attribute!";
constexpr char kAttributeElementsNotHad[] = "encodeAttribute(): can't get elements";
constexpr char kIntArrayElementsNotHad[] = "encodeIntArray(): can't get elements";
constexpr char kMagnitudeIsNull[] = "toByteArray() returned null";
constexpr char kPbeIvIsNull[] = "decodeMechanism(): the iv of the PBE parameter is null";
constexpr char kNoArrayToWrite[] = "decodeByteArray(): no byte array to write to";
constexpr char kWriteBackNotHad[] = "decodeByteArray(): can't get elements";
constexpr char kWriteBackTooShort[] = "decodeByteArray(): array too short for the module's output";

// Written to standard error when no exception can be raised.
constexpr char kNoExceptionClass[] = "pkcs11.dll: can't find class PKCS11Exception";
constexpr char kNoMessageString[] = "pkcs11.dll: can't create message string for exception";
constexpr char kNoMessageConstructor[] = "pkcs11.dll: can't find method PKCS11Exception(String)";
constexpr char kNoCodeConstructor[] = "pkcs11.dll: can't find method PKCS11Exception(int)";
constexpr char kNoExceptionObject[] = "pkcs11.dll: can't create exception object";
constexpr char kNotThrown[] = "pkcs11.dll: can't throw PKCS11Exception";

}  // namespace messages

#endif  // OSTREL_MESSAGES_H
