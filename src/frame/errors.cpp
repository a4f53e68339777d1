// Failure reporting: the one way the bridge raises PKCS11Exception.
#include "errors.h"

#include <cstdio>

#include "bridge.h"
#include "lookup.h"

namespace {

// When an exception cannot be raised, a fixed text goes to standard error.
// The texts ("pkcs11.dll: can't find class PKCS11Exception", ...) are part of
// the bridge's contract: callers and their logs match them as they stand.
jobject report(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
  return nullptr;
}

NamedClass exceptionClass("com/ostrel/pkcs11/PKCS11Exception");
NamedMethod byMessage(exceptionClass, "<init>", "(Ljava/lang/String;)V");
NamedMethod byCode(exceptionClass, "<init>", "(I)V");

}  // namespace

jobject throwPKCS11Exception(JNIEnv* env, CK_RV code, const char* message) {
  // The first exception of a call is the one Java sees.
  if (env->ExceptionCheck()) return nullptr;

  // Return values are 32-bit values. One beyond 32 bits cannot be a code:
  // cut down it would read as another (0x100000000 as CKR_OK), so it is
  // named whole in a message instead.
  char unknown[80];
  if (message == nullptr && ((code >> 16) >> 16) != 0) {
    std::snprintf(unknown, sizeof unknown, messages::kNotACodeFormat, static_cast<unsigned long long>(code));
    message = unknown;
  }

  jclass cls = namedClass(env, exceptionClass);
  if (cls == nullptr) return report(messages::kNoExceptionClass);

  jobject exception;
  if (message != nullptr) {
    jstring text = env->NewStringUTF(message);
    if (text == nullptr) return report(messages::kNoMessageString);
    LocalRef textRef(env, text);
    jmethodID init = namedMethod(env, byMessage);
    if (init == nullptr) return report(messages::kNoMessageConstructor);
    exception = env->NewObject(cls, init, text);
  } else {
    jmethodID init = namedMethod(env, byCode);
    if (init == nullptr) return report(messages::kNoCodeConstructor);
    exception = env->NewObject(cls, init, jintFromRv(code));
  }
  if (exception == nullptr) return report(messages::kNoExceptionObject);
  LocalRef exceptionRef(env, exception);

  if (env->Throw(static_cast<jthrowable>(exception)) < 0) {
    return report(messages::kNotThrown);
  }
  return nullptr;
}
