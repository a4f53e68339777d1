// Small helpers shared by the encoding sources (not part of the bridge API).
#ifndef OSTREL_ENCODING_DETAIL_H
#define OSTREL_ENCODING_DETAIL_H

#include <cstring>

#include "encoding.h"
#include "lookup.h"

namespace encoding_detail {

// Writes a value at any address, aligned or not.
template <typename T>
inline void store(unsigned char* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

// The value and parameter classes, and the methods the encoders call on
// values (classes.cpp).
extern NamedClass booleanClass, integerClass, byteArrayClass, intArrayClass, objectArrayClass, dateClass,
    bigIntegerClass, stringClass, objectClass, rc2Class, rc2CbcClass, rc2GenMacClass, rc5Class, rc5CbcClass,
    rc5GenMacClass, pbeClass, rsaPkcsPssClass, rsaPkcsOaepClass, gcmClass, aesCtrClass, ecdh1DeriveClass;
extern NamedMethod integerIntValue, booleanBooleanValue, dateGetTime, bigIntegerBitLength, bigIntegerToByteArray;

// Tests the value's class; raises the mismatch code when it is null or of
// another class. get() is the class (remembered, never deleted), or null
// after a failure.
class TestedClass {
 public:
  TestedClass(JNIEnv* env, jobject value, NamedClass& cls, CK_RV mismatch)
      : cls_(isInstanceOf(env, value, cls) ? namedClass(env, cls) : nullptr) {
    if (cls_ == nullptr) refuse(env, mismatch);  // unless the VM's error is pending
  }
  TestedClass(const TestedClass&) = delete;
  TestedClass& operator=(const TestedClass&) = delete;
  jclass get() const { return cls_; }
  explicit operator bool() const { return cls_ != nullptr; }

 private:
  jclass cls_;
};

// An int field of obj looked up in cls. 0 with the VM's error pending when
// the field is missing.
inline int readIntField(JNIEnv* env, jclass cls, jobject obj, const char* name, jint* out) {
  jfieldID field = env->GetFieldID(cls, name, "I");
  if (field == nullptr) return 0;
  *out = env->GetIntField(obj, field);
  return 1;
}

// A byte[] field of obj looked up in cls, as a local reference (null when
// the field holds null). 0 with the VM's error pending when it is missing.
inline int readByteArrayField(JNIEnv* env, jclass cls, jobject obj, const char* name, jobject* out) {
  jfieldID field = env->GetFieldID(cls, name, "[B");
  if (field == nullptr) return 0;
  *out = env->GetObjectField(obj, field);
  return 1;
}

// Byte counts between size_t and CK_ULONG: the same width on both layouts
// (8 and 8 bytes here, 4 and 4 on 32-bit Windows), so nothing is cut.
static_assert(sizeof(CK_ULONG) == sizeof(size_t), "CK_ULONG holds a size");
inline CK_ULONG ulongFromSize(size_t value) {
  return static_cast<CK_ULONG>(value);
}
inline size_t sizeFromUlong(CK_ULONG value) {
  return static_cast<size_t>(value);
}

// The bytes a big integer of bitLength bits takes in two's complement,
// sign bit included: (bitLength + 8) / 8. A negative bitLength (which no
// BigInteger gives) promises nothing.
inline size_t bigIntegerSize(jint bitLength) {
  return bitLength < 0 ? 0 : (sizeFromJint(bitLength) + 8) / 8;
}

}  // namespace encoding_detail

#endif  // OSTREL_ENCODING_DETAIL_H
