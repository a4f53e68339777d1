// What the encoding sources share and nothing else uses: the parameter
// classes, the value encoders, and small helpers.
#ifndef OSTREL_ENCODING_DETAIL_H
#define OSTREL_ENCODING_DETAIL_H

#include <cstring>

#include "encoding.h"
#include "classes.h"
#include "lookup.h"

// Declarations private to the encoders.

// Parameter classes of the host layer.
#define CLASS_RC2 "com/ostrel/pkcs11/PKCS11MechPar_RC2"
#define CLASS_RC2_CBC "com/ostrel/pkcs11/PKCS11MechPar_RC2_CBC"
#define CLASS_RC2_GENMAC "com/ostrel/pkcs11/PKCS11MechPar_RC2_GENMAC"
#define CLASS_RC5 "com/ostrel/pkcs11/PKCS11MechPar_RC5"
#define CLASS_RC5_CBC "com/ostrel/pkcs11/PKCS11MechPar_RC5_CBC"
#define CLASS_RC5_GENMAC "com/ostrel/pkcs11/PKCS11MechPar_RC5_GENMAC"
#define CLASS_PBE "com/ostrel/pkcs11/PKCS11MechPar_PBE"
#define CLASS_RSA_PKCS_PSS "com/ostrel/pkcs11/PKCS11MechPar_RSA_PKCS_PSS"
#define CLASS_RSA_PKCS_OAEP "com/ostrel/pkcs11/PKCS11MechPar_RSA_PKCS_OAEP"
#define CLASS_GCM "com/ostrel/pkcs11/PKCS11MechPar_GCM"
#define CLASS_AES_CTR "com/ostrel/pkcs11/PKCS11MechPar_AES_CTR"
#define CLASS_ECDH1_DERIVE "com/ostrel/pkcs11/PKCS11MechPar_ECDH1_DERIVE"

// Length of the byte[] in a field of cls (0 when missing or null).
size_t byteArrayFieldLength(JNIEnv* env, jobject obj, NamedField& field);

// Copies n bytes into a Java byte[]; an array shorter than n is refused by
// message and left untouched.
int decodeByteArray(JNIEnv* env, const void* source, jobject array, size_t n);

// The value encoders. Their messages ("encodeAttribute(): can't get elements",
// "no space for temporary attribute!", ...) are part of the bridge's contract,
// as all of errors.h's are: keep them as they stand.
// Each writes at most `room` bytes at dest, stores the
// count through length and returns 1, or raises and returns 0; a value of
// another class is refused with `mismatch`.
typedef int (*ValueEncoder)(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                            CK_RV mismatch);
int encodeInteger(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeByteArray(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeBigInteger(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeObjectHandle(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeRC2Params(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeRC2CbcParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeRC2MacGeneralParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeRC5Params(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeRC5CbcParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeRC5MacGeneralParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodePBEParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeBoolean(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeString(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeDate(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeIntArray(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
// The parameters of the later mechanisms. Structures with data behind them
// (OAEP source data, GCM iv and additional data, ECDH shared and public data)
// point into the same block, right behind the structure.
int encodeRsaPkcsPssParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeRsaPkcsOaepParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeGcmParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeAesCtrParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeEcdh1DeriveParams(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);

namespace encoding_detail {

// The bytes of a PBE initialisation vector, which the module writes back.
constexpr size_t kPbeIvLength = 8;

// Writes a value at any address, aligned or not.
template <typename T>
inline void store(unsigned char* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

// The parameter classes, and the methods the encoders call on values
// (src/encoding/classes.cpp); the value classes are the bridge's (classes.h).
extern NamedClass rc2Class, rc2CbcClass, rc2GenMacClass, rc5Class, rc5CbcClass, rc5GenMacClass, pbeClass,
    rsaPkcsPssClass, rsaPkcsOaepClass, gcmClass, aesCtrClass, ecdh1DeriveClass;
// The fields the encoders read, named by class and field.
extern NamedField objectObjectID, rc2Bits, rc2CbcIv, rc2GenMacMacLength, rc5WordSize, rc5Rounds, rc5CbcIv,
    rc5GenMacMacLength, pbeIv, pbePassword, pbeSalt, pbeIterations, pssHashAlg, pssMgf, pssSaltLength, oaepHashAlg,
    oaepMgf, oaepSource, oaepSourceData, gcmTagBits, gcmIv, gcmAad, ctrCounterBits, ctrCounterBlock, ecdhKdf,
    ecdhSharedData, ecdhPublicData;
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

// An int field of a parameter class (obj is an instance of it). 0 with the
// VM's error pending when the field is missing.
inline int readIntField(JNIEnv* env, jobject obj, NamedField& field, jint* out) {
  jfieldID id = namedField(env, field);
  if (id == nullptr) return 0;
  *out = env->GetIntField(obj, id);
  return 1;
}

// A byte[] field of a parameter class, as a local reference (null when the
// field holds null). 0 with the VM's error pending when it is missing.
inline int readByteArrayField(JNIEnv* env, jobject obj, NamedField& field, jobject* out) {
  jfieldID id = namedField(env, field);
  if (id == nullptr) return 0;
  *out = env->GetObjectField(obj, id);
  return 1;
}

// Reads an int field and stores it as a CK_ULONG at dest + offset.
inline int storeIntField(JNIEnv* env, jobject obj, NamedField& field, unsigned char* dest, size_t offset) {
  jint value = 0;
  if (!readIntField(env, obj, field, &value)) return 0;
  store(dest + offset, ulongFromJint(value));
  return 1;
}

// A byte[] field that the structure holds inline, in exactly `size` bytes at
// dest + offset: an array of another length would mislead the module and is
// refused with CKR_MECHANISM_PARAM_INVALID, a null one with the mismatch code.
inline int storeInlineByteArrayField(JNIEnv* env, jobject obj, NamedField& field, unsigned char* dest, size_t offset,
                                     size_t size, CK_RV mismatch) {
  jobject array = nullptr;
  if (!readByteArrayField(env, obj, field, &array)) return 0;
  LocalRef arrayRef(env, array);
  if (array != nullptr && sizeFromJint(env->GetArrayLength(static_cast<jarray>(array))) != size) {
    return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  }
  CK_ULONG copied = 0;
  return encodeByteArray(env, array, dest + offset, size, &copied, mismatch);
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

// The data area behind a structure: where the next array goes and how much
// room is left there.
struct DataArea {
  unsigned char* next;
  size_t left;
};

// Copies the byte[] of a field to the data area and stores its address and
// length at the structure's offsets. A null array is refused with the
// mismatch code when `required`; otherwise it gives (NULL, 0).
inline int appendByteArrayField(JNIEnv* env, jobject obj, NamedField& field, bool required, unsigned char* dest,
                                size_t pointerOffset, size_t lengthOffset, DataArea* area, CK_RV mismatch) {
  jobject array = nullptr;
  if (!readByteArrayField(env, obj, field, &array)) return 0;
  LocalRef arrayRef(env, array);
  store(dest + pointerOffset, static_cast<CK_BYTE_PTR>(nullptr));
  store(dest + lengthOffset, CK_ULONG{0});
  if (array == nullptr && !required) return 1;
  CK_ULONG length = 0;
  if (!encodeByteArray(env, array, area->next, area->left, &length, mismatch)) return 0;
  store(dest + pointerOffset, static_cast<CK_BYTE_PTR>(area->next));
  store(dest + lengthOffset, length);
  area->next += sizeFromUlong(length);
  area->left -= sizeFromUlong(length);
  return 1;
}

// The bytes a big integer of bitLength bits takes in two's complement,
// sign bit included: (bitLength + 8) / 8. A negative bitLength (which no
// BigInteger gives) promises nothing.
inline size_t bigIntegerSize(jint bitLength) {
  return bitLength < 0 ? 0 : (sizeFromJint(bitLength) + 8) / 8;
}

}  // namespace encoding_detail

#endif  // OSTREL_ENCODING_DETAIL_H
