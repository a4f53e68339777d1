// Raising failures. Every routine that can fail returns 1 or 0 (or a
// pointer/reference or null) and has raised its failure before it returns;
// callers test and return. Two idioms, one per job:
//
//   if (raised(env, rv)) return {};        // the module's answer
//   raiseFailure(env, rv);                 // the same as a void native's last statement
//   return refuse(env, CKR_DATA_INVALID);   // a failure the bridge finds itself
//   return refuse(env, messages::kObjIsNull);
//
// The messages the bridge raises and the texts it writes to standard error
// when no exception can be raised are part of its contract: callers match
// them. They stand in one table, messages.h; change none of them.
#ifndef OSTREL_ERRORS_H
#define OSTREL_ERRORS_H

#include <jni.h>

#include "cryptoki.h"

// Raises PKCS11Exception by message (when message is not null) or by code,
// unless an exception is already pending (the first exception of a call is
// the one Java sees). Always returns null.
jobject throwPKCS11Exception(JNIEnv* env, CK_RV code, const char* message);

// Raises the module's answer unless it is CKR_OK; true when it raised.
[[nodiscard]] inline bool raised(JNIEnv* env, CK_RV rv) {
  if (rv == CKR_OK) return false;
  throwPKCS11Exception(env, rv, nullptr);
  return true;
}

// raised() where nothing follows that a failure would skip.
inline void raiseFailure(JNIEnv* env, CK_RV rv) {
  static_cast<void>(raised(env, rv));
}

// The failed result of whatever the caller returns: 0, false or null.
struct Refused {
  template <typename T>
  operator T() const {
    return T();
  }
};

// Raises a failure the bridge found itself, by code or by message.
inline Refused refuse(JNIEnv* env, CK_RV code) {
  throwPKCS11Exception(env, code, nullptr);
  return Refused();
}
inline Refused refuse(JNIEnv* env, const char* message) {
  throwPKCS11Exception(env, 0, message);
  return Refused();
}

// A sizing routine that met a Java exception (a bitLength() that threw) has
// left it pending; the call ends there, before any further JNI call.
inline bool sizingFailed(JNIEnv* env) {
  return env->ExceptionCheck() == JNI_TRUE;
}
// The same for one sized value: a null one is sized without any JNI call, so
// nothing can be pending after it and the VM is not asked.
inline bool sizingFailed(JNIEnv* env, jobject sized) {
  return sized != nullptr && sizingFailed(env);
}

#endif  // OSTREL_ERRORS_H
