// The named conversions between Java values and Cryptoki values (the 64-bit
// rules: Java ints zero-extended, module handles never truncated, counters
// and sizes as their low 32 bits) and saturating size arithmetic. Each rule
// lives here once; no Part's code casts between the two worlds by hand.
#ifndef OSTREL_CONVERSIONS_H
#define OSTREL_CONVERSIONS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "cryptoki.h"

// A Java int as a CK_ULONG: its 32 bits, zero-extended.
inline CK_ULONG ulongFromJint(jint value) {
  return static_cast<CK_ULONG>(static_cast<uint32_t>(value));
}

// A counter, size, flag set or length as a Java int: its low 32 bits.
inline jint jintFromUlong(CK_ULONG value) {
  return static_cast<jint>(static_cast<uint32_t>(value & 0xFFFFFFFFUL));
}

// A CK_VERSION as major * 256 + minor.
inline jint jintFromVersion(CK_VERSION version) {
  return static_cast<jint>(version.major) * 256 + static_cast<jint>(version.minor);
}

inline CK_BBOOL bboolFromJboolean(jboolean value) {
  return value ? CK_TRUE : CK_FALSE;
}

// A handle or slot ID from the module as a Java int. A value beyond 32 bits
// would name another object once truncated: it is refused (raised, 0).
int handleToJint(JNIEnv* env, CK_ULONG handle, jint* out);

// The output length a module left after a successful call, as the Java
// result. The module was given `room` bytes; a length beyond that would
// promise the caller bytes that were never written into its array, so it is
// refused with `message` (raised, 0).
int outputLengthToJint(JNIEnv* env, CK_ULONG length, jint room, jint* result, const char* message);

// The module's return value as the int code of PKCS11Exception.
inline jint jintFromRv(CK_RV rv) {
  return jintFromUlong(rv);
}

// The function list address carried in NativePKCS11.functionList.
inline jlong jlongFromFunctionList(CK_FUNCTION_LIST_PTR list) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(list));
}
inline CK_FUNCTION_LIST_PTR functionListFromJlong(jlong value) {
  return reinterpret_cast<CK_FUNCTION_LIST_PTR>(static_cast<intptr_t>(value));
}

// A Java array length or window length (never negative here) as a size.
inline size_t sizeFromJint(jint value) {
  return static_cast<size_t>(static_cast<uint32_t>(value));
}

// A size as a Java array length: 1 and *out set when it fits, 0 otherwise
// (nothing raised; the caller chooses its message).
inline int jsizeFromSize(size_t value, jsize* out) {
  if (value > 0x7FFFFFFFu) return 0;
  *out = static_cast<jsize>(value);
  return 1;
}

// Java bytes as the bytes Cryptoki reads and writes (the same 8 bits).
inline CK_BYTE_PTR cryptokiBytes(jbyte* bytes) {
  return reinterpret_cast<CK_BYTE_PTR>(bytes);
}

// Size arithmetic that saturates: kSizeOverflow never fits any block.
constexpr size_t kSizeOverflow = SIZE_MAX;
inline size_t addSize(size_t a, size_t b) {
  return (a > kSizeOverflow - b) ? kSizeOverflow : a + b;
}
inline size_t mulSize(size_t a, size_t b) {
  return (b != 0 && a > kSizeOverflow / b) ? kSizeOverflow : a * b;
}
inline size_t roundUpSize(size_t a, size_t to) {
  size_t r = addSize(a, to - 1);
  return r == kSizeOverflow ? r : r - r % to;
}

#endif  // OSTREL_CONVERSIONS_H
