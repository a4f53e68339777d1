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

  PinEntry entry;
  if (!entry.copy(env, pin, messages::kLoginPinIsNull)) return;

  CK_RV rv = list->C_Login(session, userType, entry.data(), entry.length());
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

  PinEntry entry;
  if (!entry.copy(env, pin, messages::kInitPinIsNull)) return;

  CK_RV rv = list->C_InitPIN(session, entry.data(), entry.length());
  raiseFailure(env, rv);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_setPIN(JNIEnv* env, jobject self,
                                                                                 jstring oldPin, jstring newPin) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  PinEntry oldEntry;
  if (!oldEntry.copy(env, oldPin, messages::kOldPinIsNull)) return;
  PinEntry newEntry;
  if (!newEntry.copy(env, newPin, messages::kNewPinIsNull)) return;

  CK_RV rv = list->C_SetPIN(session, oldEntry.data(), oldEntry.length(), newEntry.data(), newEntry.length());
  raiseFailure(env, rv);
}
