// Mechanism encoding: the size estimate of a Java value, the CK_MECHANISM
// block built from a type and a parameter object, and the write-back of the
// module's output into the parameter after encryptInit and generateKey.
#include <cstring>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::ecdhPublicData;
using encoding_detail::ecdhSharedData;
using encoding_detail::gcmAad;
using encoding_detail::gcmIv;
using encoding_detail::oaepSource;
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
// And this many at pInitVector of a CK_PBE_PARAMS.

enum SizeRule {
  SIZE_BOOLEAN,
  SIZE_INTEGER,
  SIZE_BYTES,
  SIZE_DATE,
  SIZE_BIG_INTEGER,
  SIZE_STRING,
  SIZE_OBJECT,
  SIZE_RC2_CBC,
  SIZE_RC2_GENMAC,
  SIZE_RC2,
  SIZE_RC5_CBC,
  SIZE_RC5_GENMAC,
  SIZE_RC5,
  SIZE_PBE,
  SIZE_INT_ARRAY,
  SIZE_RSA_PKCS_PSS,
  SIZE_RSA_PKCS_OAEP,
  SIZE_GCM,
  SIZE_AES_CTR,
  SIZE_ECDH1_DERIVE,
};

// One row of kSizeTests: a value that is an instance of cls is sized by rule. The class is held by
// pointer because namedClass() works on the shared NamedClass object itself.
struct SizeTest {
  NamedClass* cls;
  SizeRule rule;
};

// Derived parameter classes come before their base, so that an object is
// sized by its own class.
const SizeTest kSizeTests[] = {
    {&booleanClass, SIZE_BOOLEAN},
    {&integerClass, SIZE_INTEGER},
    {&byteArrayClass, SIZE_BYTES},
    {&dateClass, SIZE_DATE},
    {&bigIntegerClass, SIZE_BIG_INTEGER},
    {&stringClass, SIZE_STRING},
    {&nativeObjectClass, SIZE_OBJECT},
    {&encoding_detail::rc2CbcClass, SIZE_RC2_CBC},
    {&encoding_detail::rc2GenMacClass, SIZE_RC2_GENMAC},
    {&encoding_detail::rc2Class, SIZE_RC2},
    {&encoding_detail::rc5CbcClass, SIZE_RC5_CBC},
    {&encoding_detail::rc5GenMacClass, SIZE_RC5_GENMAC},
    {&encoding_detail::rc5Class, SIZE_RC5},
    {&encoding_detail::pbeClass, SIZE_PBE},
    {&intArrayClass, SIZE_INT_ARRAY},
    {&encoding_detail::rsaPkcsPssClass, SIZE_RSA_PKCS_PSS},
    {&encoding_detail::rsaPkcsOaepClass, SIZE_RSA_PKCS_OAEP},
    {&encoding_detail::gcmClass, SIZE_GCM},
    {&encoding_detail::aesCtrClass, SIZE_AES_CTR},
    {&encoding_detail::ecdh1DeriveClass, SIZE_ECDH1_DERIVE},
};

// Adds the length of a byte[] field; kSizeOverflow once the field lookup failed.
size_t addFieldLength(JNIEnv* env, jobject value, NamedField& field, size_t size) {
  // A length of 0 stands for a null array as well as for a failed lookup; only the pending
  // exception tells them apart.
  size_t n = byteArrayFieldLength(env, value, field);
  if (env->ExceptionCheck()) return kSizeOverflow;
  return addSize(size, n);
}

// The value must already have passed the class test of its row, since the casts below check
// nothing. kSizeOverflow also reports a Java exception left pending, so a caller must not take it
// as a plain size.
size_t sizeByRule(JNIEnv* env, SizeRule rule, jobject value) {
  switch (rule) {
    case SIZE_BOOLEAN:
      return sizeof(CK_BBOOL);
    case SIZE_INTEGER:
      return sizeof(CK_ULONG);
    case SIZE_BYTES:
      return sizeFromJint(env->GetArrayLength(static_cast<jarray>(value)));
    case SIZE_DATE:
      return sizeof(CK_DATE);
    case SIZE_BIG_INTEGER: {
      jmethodID bitLength = namedMethod(env, encoding_detail::bigIntegerBitLength);
      if (bitLength == nullptr) return kSizeOverflow;
      jint bits = env->CallIntMethod(value, bitLength);
      if (env->ExceptionCheck()) return kSizeOverflow;
      // bitLength leaves out the sign bit, which the size must include: 127 has 7 bits and takes
      // (7 + 8) / 8 = 1 byte, 128 has 8 bits and takes (8 + 8) / 8 = 2 bytes.
      return encoding_detail::bigIntegerSize(bits);
    }
    case SIZE_STRING:
      // This counts bytes of modified UTF-8 without a terminator, not characters: "é" counts as 2.
      return sizeFromJint(env->GetStringUTFLength(static_cast<jstring>(value)));
    case SIZE_OBJECT:
      return sizeof(CK_OBJECT_HANDLE);
    case SIZE_RC2_CBC:
      // The iv is an array inside this structure, so nothing is added for it; CK_RC5_CBC_PARAMS
      // only points to its iv, which therefore needs room of its own.
      return sizeof(CK_RC2_CBC_PARAMS);
    case SIZE_RC2_GENMAC:
      return sizeof(CK_RC2_MAC_GENERAL_PARAMS);
    case SIZE_RC2:
      return sizeof(CK_RC2_PARAMS);
    case SIZE_RC5_CBC:
      return addFieldLength(env, value, rc5CbcIv, sizeof(CK_RC5_CBC_PARAMS));
    case SIZE_RC5_GENMAC:
      return sizeof(CK_RC5_MAC_GENERAL_PARAMS);
    case SIZE_RC5:
      return sizeof(CK_RC5_PARAMS);
    case SIZE_PBE: {
      size_t size = addFieldLength(env, value, pbeIv, sizeof(CK_PBE_PARAMS));
      // Once a step has failed, the later ones are skipped: no further field lookup may run with
      // an exception pending, and kSizeOverflow must not be added to.
      if (size != kSizeOverflow) size = addFieldLength(env, value, pbePassword, size);
      if (size != kSizeOverflow) size = addFieldLength(env, value, pbeSalt, size);
      return size;
    }
    case SIZE_INT_ARRAY:
      // Each Java int of 4 bytes is given the room of a CK_ULONG: 3 ints need 24 bytes where
      // CK_ULONG has 8.
      return mulSize(sizeFromJint(env->GetArrayLength(static_cast<jarray>(value))), sizeof(CK_ULONG));
    case SIZE_RSA_PKCS_PSS:
      return sizeof(CK_RSA_PKCS_PSS_PARAMS);
    case SIZE_RSA_PKCS_OAEP:
      return addFieldLength(env, value, oaepSourceData, sizeof(CK_RSA_PKCS_OAEP_PARAMS));
    case SIZE_GCM: {
      size_t size = addFieldLength(env, value, gcmIv, sizeof(CK_GCM_PARAMS));
      if (size != kSizeOverflow) size = addFieldLength(env, value, gcmAad, size);
      return size;
    }
    case SIZE_AES_CTR:
      return sizeof(CK_AES_CTR_PARAMS);
    case SIZE_ECDH1_DERIVE: {
      size_t size = addFieldLength(env, value, ecdhSharedData, sizeof(CK_ECDH1_DERIVE_PARAMS));
      if (size != kSizeOverflow) size = addFieldLength(env, value, ecdhPublicData, size);
      return size;
    }
  }
  return 0;
}

// A PARAM_IV24 array must hold the 24 bytes the module writes back.
int checkIv24(JNIEnv* env, jobject parameter) {
  if (!isInstanceOf(env, parameter, byteArrayClass)) {
    return !env->ExceptionCheck();  // another class: encodeByteArray refuses it
  }
  // The module writes 24 bytes whatever the array's length, so a block sized for an 8-byte array
  // would be overrun by 16. A longer array passes; decodeMechanism writes back only its first 24
  // bytes.
  if (env->GetArrayLength(static_cast<jarray>(parameter)) < kIv24Length) {
    return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  }
  return 1;
}

}  // namespace

// The first matching row decides. Null and a value of a class not in the table both give 0 with
// nothing raised, so 0 does not mean that the value can be encoded; refusing it is left to the
// encoder.
size_t encodedSize(JNIEnv* env, jobject value) {
  if (value == nullptr) return 0;
  // The class in hand, a test that answers no has raised nothing: only a
  // class that cannot be found leaves an error pending.
  for (const SizeTest& test : kSizeTests) {
    jclass cls = namedClass(env, *test.cls);
    if (cls == nullptr) return kSizeOverflow;
    if (env->IsInstanceOf(value, cls)) return sizeByRule(env, test.rule, value);
  }
  return 0;
}

// Returns 0 both for a null array and for a missing field, the latter with the VM's error pending,
// so callers that must know the difference check for an exception, as addFieldLength does.
size_t byteArrayFieldLength(JNIEnv* env, jobject obj, NamedField& field) {
  jobject array = nullptr;
  if (!readByteArrayField(env, obj, field, &array)) return 0;
  if (array == nullptr) return 0;
  size_t n = sizeFromJint(env->GetArrayLength(static_cast<jarray>(array)));
  env->DeleteLocalRef(array);
  return n;
}

// The block is one piece, the CK_MECHANISM first and the parameter right behind it. With 8-byte
// CK_ULONG and pointers, a 16-byte iv gives 24 + 16 = 40.
size_t encodedMechanismSize(JNIEnv* env, jobject parameter) {
  return addSize(sizeof(CK_MECHANISM), encodedSize(env, parameter));
}

// The kind of the mechanism type picks the encoder, which then checks the parameter's class
// itself. pParameter points into the block, so the block must stay where it is until the module,
// and decodeMechanism after it, are done with it.
int encodeMechanism(JNIEnv* env, jint type, jobject parameter, unsigned char* block, size_t blockSize) {
  if (block == nullptr || blockSize < sizeof(CK_MECHANISM)) {
    return refuse(env, "no space for encoded mechanism / parameter!");
  }
  // The members are written directly, not through store(), so the block must be aligned for a
  // CK_MECHANISM.
  CK_MECHANISM* mechanism = reinterpret_cast<CK_MECHANISM*>(block);
  unsigned char* area = block + sizeof(CK_MECHANISM);
  size_t room = blockSize - sizeof(CK_MECHANISM);
  mechanism->mechanism = ulongFromJint(type);
  mechanism->pParameter = area;
  // The cases that return without an encoder rely on this zero: together with a null pParameter
  // the module then sees (NULL, 0).
  mechanism->ulParameterLen = 0;

  ValueEncoder encoder = nullptr;
  switch (mechanismParamKind(mechanism->mechanism)) {
    case PARAM_NONE:
      if (parameter != nullptr) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
      mechanism->pParameter = nullptr;
      return 1;
    case PARAM_MAC_GENERAL:
    // Both kinds take a single CK_ULONG as their parameter, hence the shared encoder.
    case PARAM_EXTRACT:
      encoder = encodeInteger;
      break;
    case PARAM_IV24:
      // The length has to be checked here, because encodeByteArray is the same encoder that
      // PARAM_IV uses and is not told about the 24 bytes.
      if (!checkIv24(env, parameter)) return 0;
      encoder = encodeByteArray;
      break;
    case PARAM_IV:
      encoder = encodeByteArray;
      break;
    case PARAM_BIG_INTEGER:
      encoder = encodeBigInteger;
      break;
    case PARAM_OBJECT_HANDLE:
      encoder = encodeObjectHandle;
      break;
    case PARAM_RC2:
      encoder = encodeRC2Params;
      break;
    case PARAM_RC2_CBC:
      encoder = encodeRC2CbcParams;
      break;
    case PARAM_RC2_MAC_GENERAL:
      encoder = encodeRC2MacGeneralParams;
      break;
    case PARAM_RC5:
      encoder = encodeRC5Params;
      break;
    case PARAM_RC5_CBC:
      encoder = encodeRC5CbcParams;
      break;
    case PARAM_RC5_MAC_GENERAL:
      encoder = encodeRC5MacGeneralParams;
      break;
    case PARAM_PBE:
      encoder = encodePBEParams;
      break;
    case PARAM_OPTIONAL_IV:
      // Only this kind accepts a missing iv; under PARAM_IV a null goes on to the encoder.
      if (parameter == nullptr) {
        mechanism->pParameter = nullptr;
        return 1;
      }
      encoder = encodeByteArray;
      break;
    case PARAM_RSA_PKCS_PSS:
      encoder = encodeRsaPkcsPssParams;
      break;
    case PARAM_RSA_PKCS_OAEP:
      encoder = encodeRsaPkcsOaepParams;
      break;
    case PARAM_GCM:
      encoder = encodeGcmParams;
      break;
    case PARAM_AES_CTR:
      encoder = encodeAesCtrParams;
      break;
    case PARAM_ECDH1_DERIVE:
      encoder = encodeEcdh1DeriveParams;
      break;
    case PARAM_UNKNOWN:
      return refuse(env, "unknown mechanism type!");
    default:  // the derivation kinds and those no row holds
      return refuse(env, "parameter encoding not yet implemented!");
  }
  // The encoder sets the length the module sees. For OAEP, GCM and ECDH1 that is the size of the
  // structure alone, although the data it points to lie behind it in the same room.
  return encoder(env, parameter, area, room, &mechanism->ulParameterLen, CKR_MECHANISM_PARAM_INVALID);
}

// Call it after the module has filled the block, with the type and parameter given to
// encodeMechanism. Kinds other than PBE and IV24 have nothing to write back and succeed at once,
// even with a null block.
int decodeMechanism(JNIEnv* env, jint type, jobject parameter, const unsigned char* block) {
  ParamKind kind = mechanismParamKind(ulongFromJint(type));
  if (kind != PARAM_PBE && kind != PARAM_IV24) return 1;
  if (block == nullptr) return refuse(env, "no space for encoded mechanism / parameter!");
  const unsigned char* area = block + sizeof(CK_MECHANISM);

  if (kind == PARAM_IV24) {
    TestedClass cls(env, parameter, byteArrayClass, CKR_MECHANISM_PARAM_INVALID);
    if (!cls) return 0;
    return decodeByteArray(env, area, parameter, sizeFromJint(kIv24Length));
  }

  // PBE: the module's iv lies where encodePBEParams placed it, right behind
  // the structure (where pInitVector points).
  TestedClass cls(env, parameter, encoding_detail::pbeClass, CKR_MECHANISM_PARAM_INVALID);
  if (!cls) return 0;
  jobject iv = nullptr;
  if (!readByteArrayField(env, parameter, pbeIv, &iv)) return 0;
  if (iv == nullptr) return refuse(env, "decodeMechanism(): the iv of the PBE parameter is null");
  LocalRef ivRef(env, iv);
  // With 8-byte CK_ULONG and pointers the structures take 24 and 48 bytes, so the iv is read from
  // bytes 72 to 79 of the block.
  return decodeByteArray(env, area + sizeof(CK_PBE_PARAMS), iv, encoding_detail::kPbeIvLength);
}

// The source must hold at least n bytes, which cannot be checked here. An array longer than n
// keeps its remaining bytes.
int decodeByteArray(JNIEnv* env, const void* source, jobject array, size_t n) {
  if (!isInstanceOf(env, array, byteArrayClass)) {
    return refuse(env, "decodeByteArray(): no byte array to write to");
  }
  jbyteArray bytes = static_cast<jbyteArray>(array);
  if (sizeFromJint(env->GetArrayLength(bytes)) < n) {
    return refuse(env, "decodeByteArray(): array too short for the module's output");
  }
  if (n == 0) return 1;
  ByteElements elements(env, bytes, kCopyBack);
  if (!elements) return refuse(env, "decodeByteArray(): can't get elements");
  std::memcpy(elements.get(), source, n);
  // The VM may have handed out a copy of the elements, in which case the new bytes reach the Java
  // array only with this release.
  elements.release();
  return 1;
}
