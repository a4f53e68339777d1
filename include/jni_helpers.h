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

// Validates the window (array, offset, length) and returns element 0 of the
// array's elements (the caller adds the offset). *room receives the bytes
// behind the window. Null after a failure (raised).
jbyte* getBuffer(JNIEnv* env, jobject array, jint offset, jint length, jint* room);

// Validates the window (array, offset, length) as getBuffer does, without
// touching the elements: *arrayLength receives the array's length. 0 after a
// failure (raised).
int checkWindow(JNIEnv* env, jobject array, jint offset, jint length, jint* arrayLength);

// checkWindow for an argument that the VM has typed byte[] already (a native
// method's byte[] parameter is a byte[] or null): only null is refused for
// its class, with the same code.
int checkByteWindow(JNIEnv* env, jbyteArray array, jint offset, jint length, jint* arrayLength);

// Room of the PIN buffers and of the token label.
constexpr jint kPinCapacity = 50;
constexpr jint kLabelCapacity = 32;

#endif  // OSTREL_JNI_HELPERS_H
