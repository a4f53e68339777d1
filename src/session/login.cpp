// Logging users in and out and setting PINs. PIN buffers are wiped once the
// module has had them.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "pin_entry.h"

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_login(JNIEnv* env, jobject self,
                                                                                jboolean securityOfficer,
                                                                                jstring pin) {
  CK_USER_TYPE userType = securityOfficer ? CKU_SO : CKU_USER;
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  char pinBuffer[kPinCapacity];
  Wiped wipePin(pinBuffer, sizeof pinBuffer);
  CK_ULONG pinLength = 0;
  if (!copyEntry(env, pin, "login(): pin is null", pinBuffer, kPinCapacity, &pinLength)) return;

  CK_RV rv = list->C_Login(session, userType, reinterpret_cast<CK_UTF8CHAR_PTR>(pinBuffer), pinLength);
  raiseFailure(env, rv);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_logout(JNIEnv* env, jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;
  CK_RV rv = list->C_Logout(session);
  raiseFailure(env, rv);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_initPIN(JNIEnv* env, jobject self,
                                                                                  jstring pin) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  char pinBuffer[kPinCapacity];
  Wiped wipePin(pinBuffer, sizeof pinBuffer);
  CK_ULONG pinLength = 0;
  if (!copyEntry(env, pin, "initPIN(): pin is null", pinBuffer, kPinCapacity, &pinLength)) return;

  CK_RV rv = list->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(pinBuffer), pinLength);
  raiseFailure(env, rv);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_setPIN(JNIEnv* env, jobject self,
                                                                                 jstring oldPin, jstring newPin) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  char oldBuffer[kPinCapacity];
  Wiped wipeOld(oldBuffer, sizeof oldBuffer);
  CK_ULONG oldLength = 0;
  if (!copyEntry(env, oldPin, "setPIN(): oldPin is null", oldBuffer, kPinCapacity, &oldLength)) return;

  char newBuffer[kPinCapacity];
  Wiped wipeNew(newBuffer, sizeof newBuffer);
  CK_ULONG newLength = 0;
  if (!copyEntry(env, newPin, "setPIN(): newPin is null", newBuffer, kPinCapacity, &newLength)) return;

  CK_RV rv = list->C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(oldBuffer), oldLength,
                            reinterpret_cast<CK_UTF8CHAR_PTR>(newBuffer), newLength);
  raiseFailure(env, rv);
}
