// The size rules of the value classes and of the parameter kinds whose
// encoders stand in params.cpp and later_params.cpp, the write-backs of the
// PBE and PARAM_IV24 kinds, and the byte[] helpers they share.
#include <cstring>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::ecdhPublicData;
using encoding_detail::ecdhSharedData;
using encoding_detail::gcmAad;
using encoding_detail::gcmIv;
using encoding_detail::oaepSourceData;
using encoding_detail::pbeIv;
using encoding_detail::pbePassword;
using encoding_detail::pbeSalt;
using encoding_detail::rc5CbcIv;
using encoding_detail::readByteArrayField;
using encoding_detail::TestedClass;

namespace {

// The module writes this many bytes into a PARAM_IV24 parameter.
constexpr jint kIv24Length = 24;

// Adds the length of a byte[] field; kSizeOverflow once the field lookup failed.
size_t addFieldLength(JNIEnv* env, jobject value, NamedField& field, size_t size) {
  // A failed sum stays failed. Callers can therefore chain several fields without testing in
  // between, and no further JNI call is made with an exception pending.
  if (size == kSizeOverflow) return size;
  size_t n = byteArrayFieldLength(env, value, field);
  // byteArrayFieldLength returns 0 for a null array and for a failed read alike; the pending
  // exception tells them apart.
  if (env->ExceptionCheck()) return kSizeOverflow;
  return addSize(size, n);
}

}  // namespace

size_t sizeBoolean(JNIEnv*, jobject) {
  return sizeof(CK_BBOOL);
}
size_t sizeInteger(JNIEnv*, jobject) {
  return sizeof(CK_ULONG);
}
// The cast is not checked here, so the caller must already know that the value is a byte[].
size_t sizeByteArray(JNIEnv* env, jobject value) {
  return sizeFromJint(env->GetArrayLength(static_cast<jarray>(value)));
}
size_t sizeDate(JNIEnv*, jobject) {
  return sizeof(CK_DATE);
}
size_t sizeBigInteger(JNIEnv* env, jobject value) {
  jmethodID bitLength = namedMethod(env, encoding_detail::bigIntegerBitLength);
  if (bitLength == nullptr) return kSizeOverflow;
  jint bits = env->CallIntMethod(value, bitLength);
  // Tested before bits is used, because the call's result is undefined if it threw.
  if (env->ExceptionCheck()) return kSizeOverflow;
  return encoding_detail::bigIntegerSize(bits);
}
// Counts bytes of JNI's modified UTF-8 without a terminator, not characters: "é" counts as 2, and
// an embedded NUL also as 2.
size_t sizeString(JNIEnv* env, jobject value) {
  return sizeFromJint(env->GetStringUTFLength(static_cast<jstring>(value)));
}
size_t sizeObjectHandle(JNIEnv*, jobject) {
  return sizeof(CK_OBJECT_HANDLE);
}
// Each jint takes a whole CK_ULONG in the block, so three elements need 24 bytes where CK_ULONG
// has 8.
size_t sizeIntArray(JNIEnv* env, jobject value) {
  return mulSize(sizeFromJint(env->GetArrayLength(static_cast<jarray>(value))), sizeof(CK_ULONG));
}
size_t sizeRC2Params(JNIEnv*, jobject) {
  return sizeof(CK_RC2_PARAMS);
}
size_t sizeRC2CbcParams(JNIEnv*, jobject) {
  return sizeof(CK_RC2_CBC_PARAMS);
}
size_t sizeRC2MacGeneralParams(JNIEnv*, jobject) {
  return sizeof(CK_RC2_MAC_GENERAL_PARAMS);
}
size_t sizeRC5Params(JNIEnv*, jobject) {
  return sizeof(CK_RC5_PARAMS);
}
size_t sizeRC5CbcParams(JNIEnv* env, jobject value) {
  return addFieldLength(env, value, rc5CbcIv, sizeof(CK_RC5_CBC_PARAMS));
}
size_t sizeRC5MacGeneralParams(JNIEnv*, jobject) {
  return sizeof(CK_RC5_MAC_GENERAL_PARAMS);
}
// The structure plus the bytes of three arrays. A null array adds nothing, and a failure at the iv
// passes through the next two calls unchanged.
size_t sizePBEParams(JNIEnv* env, jobject value) {
  size_t size = addFieldLength(env, value, pbeIv, sizeof(CK_PBE_PARAMS));
  size = addFieldLength(env, value, pbePassword, size);
  return addFieldLength(env, value, pbeSalt, size);
}
size_t sizeRsaPkcsPssParams(JNIEnv*, jobject) {
  return sizeof(CK_RSA_PKCS_PSS_PARAMS);
}
size_t sizeRsaPkcsOaepParams(JNIEnv* env, jobject value) {
  return addFieldLength(env, value, oaepSourceData, sizeof(CK_RSA_PKCS_OAEP_PARAMS));
}
// The inner call runs first and its sum, or its failure, goes into the outer one.
size_t sizeGcmParams(JNIEnv* env, jobject value) {
  return addFieldLength(env, value, gcmAad, addFieldLength(env, value, gcmIv, sizeof(CK_GCM_PARAMS)));
}
size_t sizeAesCtrParams(JNIEnv*, jobject) {
  return sizeof(CK_AES_CTR_PARAMS);
}
size_t sizeEcdh1DeriveParams(JNIEnv* env, jobject value) {
  size_t size = addFieldLength(env, value, ecdhSharedData, sizeof(CK_ECDH1_DERIVE_PARAMS));
  return addFieldLength(env, value, ecdhPublicData, size);
}

// Returns 0 for a null array and also on failure, so callers have to check for a pending exception
// before they trust a 0.
size_t byteArrayFieldLength(JNIEnv* env, jobject obj, NamedField& field) {
  jobject array = nullptr;
  if (!readByteArrayField(env, obj, field, &array)) return 0;
  if (array == nullptr) return 0;
  size_t n = sizeFromJint(env->GetArrayLength(static_cast<jarray>(array)));
  // Released at once so that sizing many fields in one native call doesn't pile up local
  // references.
  env->DeleteLocalRef(array);
  return n;
}

// A PARAM_IV24 array must hold the 24 bytes the module writes back.
int encodeIv24(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  // The class test must come first, since GetArrayLength may be called on an array only. A value
  // of another class skips this branch and goes on to encodeByteArray with the caller's mismatch
  // code.
  if (isInstanceOf(env, value, byteArrayClass) && env->GetArrayLength(static_cast<jarray>(value)) < kIv24Length) {
    return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  }
  if (env->ExceptionCheck()) return 0;
  return encodeByteArray(env, value, dest, room, length, mismatch);
}

// Fills the first 24 bytes of the caller's own array; the class is tested again because the object
// is handed in afresh.
int writeBackIv24(JNIEnv* env, jobject parameter, const unsigned char* area) {
  TestedClass cls(env, parameter, byteArrayClass, CKR_MECHANISM_PARAM_INVALID);
  if (!cls) return 0;
  return decodeByteArray(env, area, parameter, sizeFromJint(kIv24Length));
}

// The module's iv lies where encodePBEParams placed it, right behind the
// structure (where pInitVector points).
int writeBackPBEParams(JNIEnv* env, jobject parameter, const unsigned char* area) {
  TestedClass cls(env, parameter, encoding_detail::pbeClass, CKR_MECHANISM_PARAM_INVALID);
  if (!cls) return 0;
  jobject iv = nullptr;
  if (!readByteArrayField(env, parameter, pbeIv, &iv)) return 0;
  // Without an array there is nowhere to put the module's iv, so this is refused instead of
  // creating one.
  if (iv == nullptr) return refuse(env, messages::kPbeIvIsNull);
  LocalRef ivRef(env, iv);
  return decodeByteArray(env, area + sizeof(CK_PBE_PARAMS), iv, encoding_detail::kPbeIvLength);
}

// Copies n bytes into an existing array, which may be longer but not shorter. The checks come
// before any byte is written, so a refused array keeps its contents.
int decodeByteArray(JNIEnv* env, const void* source, jobject array, size_t n) {
  if (!isInstanceOf(env, array, byteArrayClass)) {
    return refuse(env, messages::kNoArrayToWrite);
  }
  jbyteArray bytes = static_cast<jbyteArray>(array);
  if (sizeFromJint(env->GetArrayLength(bytes)) < n) {
    return refuse(env, messages::kWriteBackTooShort);
  }
  // Nothing to copy, so the elements aren't requested; the class and length checks above still
  // apply.
  if (n == 0) return 1;
  ByteElements elements(env, bytes, kCopyBack);
  if (!elements) return refuse(env, messages::kWriteBackNotHad);
  std::memcpy(elements.get(), source, n);
  elements.release();
  return 1;
}
