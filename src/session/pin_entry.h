// PINs and token labels from Java: copied into a fixed buffer as their
// modified UTF-8 bytes, without terminator.
#ifndef OSTREL_SESSION_PIN_ENTRY_H
#define OSTREL_SESSION_PIN_ENTRY_H

#include "bridge.h"

// Copies text into buffer (capacity bytes) and stores its byte count in
// *length. A null string is refused with nullMessage, a longer one with
// "buffer too small for string!"; 0 after a failure (raised).
int copyEntry(JNIEnv* env, jstring text, const char* nullMessage, char* buffer, jint capacity, CK_ULONG* length);

#endif  // OSTREL_SESSION_PIN_ENTRY_H
