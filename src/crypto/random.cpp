// The token's random number generator and the functions that run in
// parallel with the application. None needs an operation started first.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "bridge.h"

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_seedRandom(JNIEnv* env, jobject self,
                                                                                     jbyteArray seed, jint seedOff,
                                                                                     jint seedLen) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  Window window(env, seed, seedOff, seedLen, nullptr, JNI_ABORT);
  if (!window) return;

  if (!window.pin()) return;
  CK_RV rv = list->C_SeedRandom(session, window.at(seedOff), ulongFromJint(seedLen));
  window.release();
  raiseFailure(env, rv);
}

// Fills exactly outLen bytes of out from outOff on, when the module answers
// CKR_OK; after a failure out is as it was.
BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_generateRandom(JNIEnv* env, jobject self,
                                                                                         jbyteArray out, jint outOff,
                                                                                         jint outLen) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  Window window(env, out, outOff, outLen, nullptr, 0);
  if (!window) return;

  CK_RV rv = list->C_GenerateRandom(session, window.at(outOff), ulongFromJint(outLen));
  window.release();
  if (raised(env, rv)) return;
  window.commit(outLen);
}

// True when a function runs in parallel on the session; CKR_FUNCTION_NOT_PARALLEL
// is the module's "no" and is not raised.
BRIDGE_EXPORT jboolean JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_getFunctionStatus(JNIEnv* env,
                                                                                                jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return JNI_FALSE;

  CK_RV rv = list->C_GetFunctionStatus(session);
  if (rv == CKR_FUNCTION_NOT_PARALLEL) return JNI_FALSE;
  if (raised(env, rv)) return {};
  return JNI_TRUE;
}

// Here CKR_FUNCTION_NOT_PARALLEL is raised like any other code: there was
// nothing to cancel.
BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_cancelFunction(JNIEnv* env, jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  CK_RV rv = list->C_CancelFunction(session);
  raiseFailure(env, rv);
}
