// JNI helpers for strings, text fields and byte-array windows.
#ifndef OSTREL_JNI_HELPERS_H
#define OSTREL_JNI_HELPERS_H

#include <jni.h>

#include <cstddef>

#include "cryptoki.h"

// Copies the modified UTF-8 bytes of a string (no terminator). *capacity is
// the room on entry and the byte count on return; when capacity is given the
// room is never exceeded ("buffer too small for string!"); without it, dest
// must hold GetStringUTFLength bytes. A null string is refused with "string
// is null".
int copyStringUTF(JNIEnv* env, jstring string, char* dest, jint* capacity);

// A fixed-width Cryptoki text field as a String: trailing blanks of the
// field trimmed when asked, then ended at the first NUL; each sequence that
// is not valid modified UTF-8 becomes U+FFFD. Null (VM error pending) on failure.
jstring textFieldToString(JNIEnv* env, const void* field, size_t width, int trim);

// Validates a byte-array window (array, offset, length) without touching
// the elements: a null array or a negative offset or length is refused with
// CKR_DATA_INVALID, a window beyond the array with CKR_BUFFER_TOO_SMALL (in
// 64 bits: no two ints wrap around). The array is a native method's byte[]
// parameter, which the VM has typed. *arrayLength receives the array's
// length; 0 after a failure (raised).
int checkByteWindow(JNIEnv* env, jbyteArray array, jint offset, jint length, jint* arrayLength);

#endif  // OSTREL_JNI_HELPERS_H
