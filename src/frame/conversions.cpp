// The conversions that can fail: module values that do not fit a Java int.
#include "conversions.h"

#include <cstdio>

#include "bridge.h"

int handleToJint(JNIEnv* env, CK_ULONG handle, jint* out) {
  // (x >> 16) >> 16 keeps this well-defined where CK_ULONG has 32 bits.
  if (((handle >> 16) >> 16) != 0) {
    char text[96];
    std::snprintf(text, sizeof text, messages::kHandleTooWideFormat, static_cast<unsigned long long>(handle));
    return refuse(env, text);
  }
  *out = jintFromUlong(handle);
  return 1;
}

int outputLengthToJint(JNIEnv* env, CK_ULONG length, jint room, jint* result, const char* message) {
  // room is never negative: it comes from a validated window.
  if (length > ulongFromJint(room)) return refuse(env, message);
  *result = jintFromUlong(length);
  return 1;
}
