#include "pin_entry.h"

int copyEntry(JNIEnv* env, jstring text, const char* nullMessage, char* buffer, jint capacity, CK_ULONG* length) {
  // Refused here, naming the argument, before any JNI call is made on it.
  if (text == nullptr) return refuse(env, nullMessage);
  jint n = capacity;
  if (!copyStringUTF(env, text, buffer, &n)) return 0;
  *length = ulongFromJint(n);
  return 1;
}
