// Token initialisation and the life of sessions: open, close, read their state.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "com_ostrel_pkcs11_nat_NativePKCS11Slot.h"
#include "pin_entry.h"
#include "classes.h"
#include "lookup.h"

namespace {

NamedMethod sessionInit(nativeSessionClass, "<init>", "(" SIG_SLOT "I)V");
NamedClass sessionInfoClass("com/ostrel/pkcs11/PKCS11SessionInfo");
NamedMethod sessionInfoInit(sessionInfoClass, "<init>", "(III)V");

// A NativePKCS11Session of this slot for a handle the module has just opened.
// A handle beyond 32 bits is refused rather than truncated into another
// session's handle; a session that cannot reach Java is closed again, so that
// the failed call leaves nothing open behind it.
jobject newSessionObject(JNIEnv* env, CK_FUNCTION_LIST_PTR list, jobject slot, CK_SESSION_HANDLE session) {
  jint id = 0;
  jobject obj = nullptr;
  if (handleToJint(env, session, &id)) {
    obj = newObject(env, sessionInit, slot, id);
  }
  if (obj == nullptr) list->C_CloseSession(session);
  return obj;
}

}  // namespace

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Slot_initToken(JNIEnv* env, jobject self,
                                                                                 jstring pin, jstring label) {
  auto [list, slotID] = slotOf(env, self);
  if (list == nullptr) return;

  PinEntry pinEntry;
  if (!pinEntry.copy(env, pin, messages::kInitTokenPinIsNull)) return;

  // The label is exactly 32 bytes: its own bytes, then blanks, no terminator.
  LabelEntry labelEntry;
  if (!labelEntry.copy(env, label, messages::kInitTokenLabelIsNull)) return;
  labelEntry.padWithBlanks();

  CK_RV rv = list->C_InitToken(slotID, pinEntry.data(), pinEntry.length(), labelEntry.data());
  raiseFailure(env, rv);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Slot_openSession(JNIEnv* env, jobject self,
                                                                                      jint flags, jobject callback,
                                                                                      jobject /*reserved*/) {
  // Before anything else: the module is never handed a notification callback.
  if (callback != nullptr) return refuse(env, messages::kCallbacksRefused);

  auto [list, slotID] = slotOf(env, self);
  if (list == nullptr) return nullptr;

  // The flags go as the host gave them: it asks for a serial session itself.
  CK_SESSION_HANDLE session = 0;
  CK_RV rv = list->C_OpenSession(slotID, ulongFromJint(flags), nullptr, nullptr, &session);
  if (raised(env, rv)) return {};
  return newSessionObject(env, list, self, session);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Slot_closeAllSessions(JNIEnv* env, jobject self) {
  auto [list, slotID] = slotOf(env, self);
  if (list == nullptr) return;
  CK_RV rv = list->C_CloseAllSessions(slotID);
  raiseFailure(env, rv);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_close(JNIEnv* env, jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;
  CK_RV rv = list->C_CloseSession(session);
  raiseFailure(env, rv);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_getInfo(JNIEnv* env, jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return nullptr;

  CK_SESSION_INFO info{};
  CK_RV rv = list->C_GetSessionInfo(session, &info);
  if (raised(env, rv)) return {};

  // The session's slot is known to the host already: slotID is not passed.
  return newObject(env, sessionInfoInit, jintFromUlong(info.state), jintFromUlong(info.flags),
                   jintFromUlong(info.ulDeviceError));
}
