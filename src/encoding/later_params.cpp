// The parameter encoders of the mechanisms that later versions of the
// standard defined: an optional iv, RSA PSS and OAEP, AES GCM and CTR, and
// ECDH1 derivation. Variable-length data lie right behind the structure, in
// the order of its fields, and its pointers point there; every write stays
// within the room given.
#include <cstddef>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::appendByteArrayField;
using encoding_detail::ctrCounterBits;
using encoding_detail::ctrCounterBlock;
using encoding_detail::DataArea;
using encoding_detail::ecdhKdf;
using encoding_detail::ecdhPublicData;
using encoding_detail::ecdhSharedData;
using encoding_detail::gcmAad;
using encoding_detail::gcmIv;
using encoding_detail::gcmTagBits;
using encoding_detail::oaepHashAlg;
using encoding_detail::oaepMgf;
using encoding_detail::oaepSource;
using encoding_detail::oaepSourceData;
using encoding_detail::pssHashAlg;
using encoding_detail::pssMgf;
using encoding_detail::pssSaltLength;
using encoding_detail::readByteArrayField;
using encoding_detail::readIntField;
using encoding_detail::sizeFromUlong;
using encoding_detail::store;
using encoding_detail::storeInlineByteArrayField;
using encoding_detail::storeIntField;
using encoding_detail::TestedClass;

namespace {

// An int field that the module reads as a count of bits: a negative int
// would reach it as a count of about four billion, so it is refused.
int storeBitCountField(JNIEnv* env, jobject obj, NamedField& field, unsigned char* dest, size_t offset) {
  jint value = 0;
  if (!readIntField(env, obj, field, &value)) return 0;
  if (value < 0) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  store(dest + offset, ulongFromJint(value));
  return 1;
}

}  // namespace

int encodeRsaPkcsPssParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                           CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::rsaPkcsPssClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_RSA_PKCS_PSS_PARAMS)) return refuse(env, mismatch);
  if (!storeIntField(env, value, pssHashAlg, dest, offsetof(CK_RSA_PKCS_PSS_PARAMS, hashAlg))) return 0;
  if (!storeIntField(env, value, pssMgf, dest, offsetof(CK_RSA_PKCS_PSS_PARAMS, mgf))) return 0;
  if (!storeIntField(env, value, pssSaltLength, dest, offsetof(CK_RSA_PKCS_PSS_PARAMS, sLen))) return 0;
  *length = sizeof(CK_RSA_PKCS_PSS_PARAMS);
  return 1;
}

// CK_RSA_PKCS_OAEP_PARAMS followed by the source data (none when null).
int encodeRsaPkcsOaepParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                            CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::rsaPkcsOaepClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_RSA_PKCS_OAEP_PARAMS)) return refuse(env, mismatch);
  if (!storeIntField(env, value, oaepHashAlg, dest, offsetof(CK_RSA_PKCS_OAEP_PARAMS, hashAlg))) return 0;
  if (!storeIntField(env, value, oaepMgf, dest, offsetof(CK_RSA_PKCS_OAEP_PARAMS, mgf))) return 0;
  if (!storeIntField(env, value, oaepSource, dest, offsetof(CK_RSA_PKCS_OAEP_PARAMS, source))) return 0;
  DataArea area = {dest + sizeof(CK_RSA_PKCS_OAEP_PARAMS), room - sizeof(CK_RSA_PKCS_OAEP_PARAMS)};
  if (!appendByteArrayField(env, value, oaepSourceData, false, dest, offsetof(CK_RSA_PKCS_OAEP_PARAMS, pSourceData),
                            offsetof(CK_RSA_PKCS_OAEP_PARAMS, ulSourceDataLen), &area, mismatch)) {
    return 0;
  }
  *length = sizeof(CK_RSA_PKCS_OAEP_PARAMS);
  return 1;
}

// CK_GCM_PARAMS followed by the iv (required) and the additional data (none
// when null). ulIvBits is the iv's length in bits; an iv whose bit count a
// CK_ULONG cannot hold is refused.
int encodeGcmParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::gcmClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_GCM_PARAMS)) return refuse(env, mismatch);
  if (!storeBitCountField(env, value, gcmTagBits, dest, offsetof(CK_GCM_PARAMS, ulTagBits))) return 0;
  DataArea area = {dest + sizeof(CK_GCM_PARAMS), room - sizeof(CK_GCM_PARAMS)};
  if (!appendByteArrayField(env, value, gcmIv, true, dest, offsetof(CK_GCM_PARAMS, pIv),
                            offsetof(CK_GCM_PARAMS, ulIvLen), &area, mismatch)) {
    return 0;
  }
  CK_ULONG ivLength = 0;
  std::memcpy(&ivLength, dest + offsetof(CK_GCM_PARAMS, ulIvLen), sizeof ivLength);
  constexpr CK_ULONG kMaxIvBytes = static_cast<CK_ULONG>(~CK_ULONG{0}) / 8;
  if (ivLength > kMaxIvBytes) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  store(dest + offsetof(CK_GCM_PARAMS, ulIvBits), static_cast<CK_ULONG>(ivLength * 8));
  if (!appendByteArrayField(env, value, gcmAad, false, dest, offsetof(CK_GCM_PARAMS, pAAD),
                            offsetof(CK_GCM_PARAMS, ulAADLen), &area, mismatch)) {
    return 0;
  }
  *length = sizeof(CK_GCM_PARAMS);
  return 1;
}

// CK_AES_CTR_PARAMS holds the counter block inline: exactly 16 bytes.
int encodeAesCtrParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                       CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::aesCtrClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_AES_CTR_PARAMS)) return refuse(env, mismatch);
  if (!storeBitCountField(env, value, ctrCounterBits, dest, offsetof(CK_AES_CTR_PARAMS, ulCounterBits))) {
    return 0;
  }
  if (!storeInlineByteArrayField(env, value, ctrCounterBlock, dest, offsetof(CK_AES_CTR_PARAMS, cb),
                                 sizeof(CK_AES_CTR_PARAMS::cb), mismatch)) {
    return 0;
  }
  *length = sizeof(CK_AES_CTR_PARAMS);
  return 1;
}

// CK_ECDH1_DERIVE_PARAMS followed by the shared data (none when null) and
// the other party's public value (required).
int encodeEcdh1DeriveParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                            CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::ecdh1DeriveClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_ECDH1_DERIVE_PARAMS)) return refuse(env, mismatch);
  if (!storeIntField(env, value, ecdhKdf, dest, offsetof(CK_ECDH1_DERIVE_PARAMS, kdf))) return 0;
  DataArea area = {dest + sizeof(CK_ECDH1_DERIVE_PARAMS), room - sizeof(CK_ECDH1_DERIVE_PARAMS)};
  if (!appendByteArrayField(env, value, ecdhSharedData, false, dest, offsetof(CK_ECDH1_DERIVE_PARAMS, pSharedData),
                            offsetof(CK_ECDH1_DERIVE_PARAMS, ulSharedDataLen), &area, mismatch)) {
    return 0;
  }
  if (!appendByteArrayField(env, value, ecdhPublicData, true, dest, offsetof(CK_ECDH1_DERIVE_PARAMS, pPublicData),
                            offsetof(CK_ECDH1_DERIVE_PARAMS, ulPublicDataLen), &area, mismatch)) {
    return 0;
  }
  *length = sizeof(CK_ECDH1_DERIVE_PARAMS);
  return 1;
}
