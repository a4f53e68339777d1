// The parameter kinds as one table: for each kind, the Java class of its
// parameter, how a parameter of that class is sized, how it is encoded into
// the mechanism block, and what is written back after which calls. Sizing,
// encoding and the write-back are lookups in it; the size rule found for a
// run-time class is remembered, so that a class seen before costs one test.
#include <array>
#include <atomic>
#include <new>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::aesCbcEncryptDataClass;
using encoding_detail::aesCtrClass;
using encoding_detail::ccmClass;
using encoding_detail::chaCha20Class;
using encoding_detail::chaCha20Poly1305Class;
using encoding_detail::desCbcEncryptDataClass;
using encoding_detail::ecdh1DeriveClass;
using encoding_detail::eddsaClass;
using encoding_detail::gcmClass;
using encoding_detail::hkdfClass;
using encoding_detail::keyDerivationStringClass;
using encoding_detail::pbeClass;
using encoding_detail::pkcs5Pbkd2Class;
using encoding_detail::rc2CbcClass;
using encoding_detail::rc2Class;
using encoding_detail::rc2GenMacClass;
using encoding_detail::rc5CbcClass;
using encoding_detail::rc5Class;
using encoding_detail::rc5GenMacClass;
using encoding_detail::rsaPkcsOaepClass;
using encoding_detail::rsaPkcsPssClass;
using encoding_detail::sp800108FeedbackKdfClass;
using encoding_detail::sp800108KdfClass;
using encoding_detail::ssl3KeyMatClass;
using encoding_detail::ssl3MasterKeyDeriveClass;
using encoding_detail::tls12KeyMatClass;
using encoding_detail::tls12MasterKeyDeriveClass;
using encoding_detail::tlsKdfClass;
using encoding_detail::tlsMacClass;

namespace {

constexpr uint8_t kNever = 0;
constexpr uint8_t kAfterInit = AFTER_INIT_OR_GENERATE;
constexpr uint8_t kAfterDerive = AFTER_DERIVE;
constexpr bool kRequired = false;
constexpr bool kOptional = true;

// A kind whose encoder is null takes no parameter (PARAM_NONE) or is not
// encoded (the others: "parameter encoding not yet implemented!"). Where a
// class derives from another, the derived kind stands first, so that a
// parameter is sized by its own class.
constexpr ParamKindDescriptor kParamKinds[] = {
    // kind, Java class, size rule, encoder, write-back, after, null means none
    {PARAM_UNKNOWN, nullptr, nullptr, nullptr, nullptr, kNever, kRequired},
    {PARAM_NONE, nullptr, nullptr, nullptr, nullptr, kNever, kOptional},
    {PARAM_MAC_GENERAL, &integerClass, sizeInteger, encodeInteger, nullptr, kNever, kRequired},
    {PARAM_EXTRACT, &integerClass, sizeInteger, encodeInteger, nullptr, kNever, kRequired},
    {PARAM_IV, &byteArrayClass, sizeByteArray, encodeByteArray, nullptr, kNever, kRequired},
    {PARAM_IV24, &byteArrayClass, sizeByteArray, encodeIv24, writeBackIv24, kAfterInit, kRequired},
    {PARAM_OPTIONAL_IV, &byteArrayClass, sizeByteArray, encodeByteArray, nullptr, kNever, kOptional},
    {PARAM_BIG_INTEGER, &bigIntegerClass, sizeBigInteger, encodeBigInteger, nullptr, kNever, kRequired},
    {PARAM_OBJECT_HANDLE, &nativeObjectClass, sizeObjectHandle, encodeObjectHandle, nullptr, kNever, kRequired},
    {PARAM_RC2_CBC, &rc2CbcClass, sizeRC2CbcParams, encodeRC2CbcParams, nullptr, kNever, kRequired},
    {PARAM_RC2_MAC_GENERAL, &rc2GenMacClass, sizeRC2MacGeneralParams, encodeRC2MacGeneralParams, nullptr, kNever,
     kRequired},
    {PARAM_RC2, &rc2Class, sizeRC2Params, encodeRC2Params, nullptr, kNever, kRequired},
    {PARAM_RC5_CBC, &rc5CbcClass, sizeRC5CbcParams, encodeRC5CbcParams, nullptr, kNever, kRequired},
    {PARAM_RC5_MAC_GENERAL, &rc5GenMacClass, sizeRC5MacGeneralParams, encodeRC5MacGeneralParams, nullptr, kNever,
     kRequired},
    {PARAM_RC5, &rc5Class, sizeRC5Params, encodeRC5Params, nullptr, kNever, kRequired},
    {PARAM_PBE, &pbeClass, sizePBEParams, encodePBEParams, writeBackPBEParams, kAfterInit, kRequired},
    {PARAM_RSA_PKCS_PSS, &rsaPkcsPssClass, sizeRsaPkcsPssParams, encodeRsaPkcsPssParams, nullptr, kNever, kRequired},
    {PARAM_RSA_PKCS_OAEP, &rsaPkcsOaepClass, sizeRsaPkcsOaepParams, encodeRsaPkcsOaepParams, nullptr, kNever,
     kRequired},
    {PARAM_GCM, &gcmClass, sizeGcmParams, encodeGcmParams, nullptr, kNever, kRequired},
    {PARAM_AES_CTR, &aesCtrClass, sizeAesCtrParams, encodeAesCtrParams, nullptr, kNever, kRequired},
    {PARAM_ECDH1_DERIVE, &ecdh1DeriveClass, sizeEcdh1DeriveParams, encodeEcdh1DeriveParams, nullptr, kNever,
     kRequired},
    {PARAM_EDDSA, &eddsaClass, sizeEddsaParams, encodeEddsaParams, nullptr, kNever, kOptional},
    {PARAM_CHACHA20_POLY1305, &chaCha20Poly1305Class, sizeChaCha20Poly1305Params, encodeChaCha20Poly1305Params,
     nullptr, kNever, kRequired},
    {PARAM_CHACHA20, &chaCha20Class, sizeChaCha20Params, encodeChaCha20Params, nullptr, kNever, kRequired},
    {PARAM_HKDF, &hkdfClass, sizeHkdfParams, encodeHkdfParams, nullptr, kNever, kRequired},
    {PARAM_CCM, &ccmClass, sizeCcmParams, encodeCcmParams, nullptr, kNever, kRequired},
    {PARAM_KEY_DERIVATION_STRING, &keyDerivationStringClass, sizeKeyDerivationStringData,
     encodeKeyDerivationStringData, nullptr, kNever, kRequired},
    {PARAM_DES_CBC_ENCRYPT_DATA, &desCbcEncryptDataClass, sizeDesCbcEncryptDataParams, encodeDesCbcEncryptDataParams,
     nullptr, kNever, kRequired},
    {PARAM_AES_CBC_ENCRYPT_DATA, &aesCbcEncryptDataClass, sizeAesCbcEncryptDataParams, encodeAesCbcEncryptDataParams,
     nullptr, kNever, kRequired},
    {PARAM_PKCS5_PBKD2, &pkcs5Pbkd2Class, sizePkcs5Pbkd2Params, encodePkcs5Pbkd2Params, nullptr, kNever, kRequired},
    {PARAM_SSL3_PRE_MASTER, &integerClass, sizeInteger, encodeVersion, nullptr, kNever, kRequired},
    {PARAM_SSL3_MASTER_KEY_DERIVE, &ssl3MasterKeyDeriveClass, sizeSsl3MasterKeyDeriveParams,
     encodeSsl3MasterKeyDeriveParams, writeBackSsl3MasterKeyDeriveParams, kAfterDerive, kRequired},
    {PARAM_SSL3_KEY_AND_MAC_DERIVE, &ssl3KeyMatClass, sizeSsl3KeyMatParams, encodeSsl3KeyMatParams,
     writeBackSsl3KeyMatParams, kAfterDerive, kRequired},
    {PARAM_TLS12_MASTER_KEY_DERIVE, &tls12MasterKeyDeriveClass, sizeTls12MasterKeyDeriveParams,
     encodeTls12MasterKeyDeriveParams, writeBackTls12MasterKeyDeriveParams, kAfterDerive, kRequired},
    {PARAM_TLS12_KEY_MAT, &tls12KeyMatClass, sizeTls12KeyMatParams, encodeTls12KeyMatParams,
     writeBackTls12KeyMatParams, kAfterDerive, kRequired},
    {PARAM_TLS_MAC, &tlsMacClass, sizeTlsMacParams, encodeTlsMacParams, nullptr, kNever, kRequired},
    {PARAM_TLS_KDF, &tlsKdfClass, sizeTlsKdfParams, encodeTlsKdfParams, nullptr, kNever, kRequired},
    {PARAM_SP800_108_KDF, &sp800108KdfClass, sizeSp800108KdfParams, encodeSp800108KdfParams, nullptr, kNever,
     kRequired},
    {PARAM_SP800_108_FEEDBACK_KDF, &sp800108FeedbackKdfClass, sizeSp800108FeedbackKdfParams,
     encodeSp800108FeedbackKdfParams, nullptr, kNever, kRequired},
    // Kinds the bridge does not encode.
    {PARAM_KEA_DERIVE, nullptr, nullptr, nullptr, nullptr, kNever, kRequired},
    {PARAM_KEY_WRAP_SET_OAEP, nullptr, nullptr, nullptr, nullptr, kNever, kRequired},
    {PARAM_SKIPJACK_PRIVATE_WRAP, nullptr, nullptr, nullptr, nullptr, kNever, kRequired},
    {PARAM_SKIPJACK_RELAYX, nullptr, nullptr, nullptr, nullptr, kNever, kRequired},
};

// The table's row of each kind, by kind value (0: PARAM_UNKNOWN's row).
constexpr std::array<uint8_t, kParamKindLimit> indexByKind() {
  std::array<uint8_t, kParamKindLimit> index{};
  for (size_t i = 0; i < sizeof kParamKinds / sizeof kParamKinds[0]; i++) {
    index[kParamKinds[i].kind] = static_cast<uint8_t>(i);
  }
  return index;
}
constexpr std::array<uint8_t, kParamKindLimit> kRowOfKind = indexByKind();

// Every kind has exactly one row.
constexpr bool oneRowPerKind() {
  for (size_t i = 0; i < sizeof kParamKinds / sizeof kParamKinds[0]; i++) {
    for (size_t j = i + 1; j < sizeof kParamKinds / sizeof kParamKinds[0]; j++) {
      if (kParamKinds[i].kind == kParamKinds[j].kind) return false;
    }
    if (kParamKinds[i].kind >= kParamKindLimit) return false;
  }
  return true;
}
static_assert(oneRowPerKind(), "one descriptor per parameter kind");

// The classes that template values take besides the parameter classes,
// tested first, in this order.
struct ValueSize {
  NamedClass* cls;
  SizeRule size;
};
const ValueSize kValueSizes[] = {
    {&booleanClass, sizeBoolean},           {&integerClass, sizeInteger},
    {&byteArrayClass, sizeByteArray},       {&dateClass, sizeDate},
    {&bigIntegerClass, sizeBigInteger},     {&stringClass, sizeString},
    {&nativeObjectClass, sizeObjectHandle}, {&intArrayClass, sizeIntArray},
};

size_t sizeNothing(JNIEnv*, jobject) {
  return 0;
}

// The size rule of a value's class, by the class tests in order (value
// classes, then the kinds' classes in table order); sizeNothing for a class
// none of them matches. Null after a class could not be found (pending).
SizeRule findSizeRule(JNIEnv* env, jobject value) {
  for (const ValueSize& test : kValueSizes) {
    jclass cls = namedClass(env, *test.cls);
    if (cls == nullptr) return nullptr;
    if (env->IsInstanceOf(value, cls)) return test.size;
  }
  for (const ParamKindDescriptor& kind : kParamKinds) {
    if (kind.cls == nullptr) continue;
    jclass cls = namedClass(env, *kind.cls);
    if (cls == nullptr) return nullptr;
    if (env->IsInstanceOf(value, cls)) return kind.size;
  }
  return sizeNothing;
}

// Size rules remembered per run-time class, in write-once slots published
// lock-free (as lookup.h's FieldsOf does). The last slot that answered is
// tried first: a loop of one kind of parameter costs one class test.
struct RememberedRule {
  jweak cls;
  SizeRule size;
};
constexpr int kRememberedClasses = 32;
std::atomic<RememberedRule*> gRemembered[kRememberedClasses];
std::atomic<int> gLastAnswered{0};

SizeRule rememberedRule(JNIEnv* env, jclass cls, int* freeSlot) {
  int hint = gLastAnswered.load(std::memory_order_relaxed);
  RememberedRule* first = gRemembered[hint].load(std::memory_order_acquire);
  if (first != nullptr && env->IsSameObject(first->cls, cls)) return first->size;
  *freeSlot = kRememberedClasses;
  for (int i = 0; i < kRememberedClasses; i++) {
    RememberedRule* entry = gRemembered[i].load(std::memory_order_acquire);
    if (entry == nullptr) {
      *freeSlot = i;
      return nullptr;
    }
    if (i != hint && env->IsSameObject(entry->cls, cls)) {
      gLastAnswered.store(i, std::memory_order_relaxed);
      return entry->size;
    }
  }
  return nullptr;
}

// Publishes a rule from freeSlot on; a failure only means it is not remembered.
void rememberRule(JNIEnv* env, jclass cls, SizeRule size, int freeSlot) {
  if (freeSlot >= kRememberedClasses) return;
  RememberedRule* mine = new (std::nothrow) RememberedRule{nullptr, size};
  if (mine == nullptr) return;
  mine->cls = static_cast<jweak>(env->NewWeakGlobalRef(cls));
  if (mine->cls == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    delete mine;
    return;
  }
  for (int i = freeSlot; i < kRememberedClasses; i++) {
    RememberedRule* expected = nullptr;
    if (gRemembered[i].compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return;
    if (env->IsSameObject(expected->cls, cls)) break;  // another thread remembered it
  }
  env->DeleteWeakGlobalRef(mine->cls);
  delete mine;
}

}  // namespace

const ParamKindDescriptor& paramKindDescriptor(ParamKind kind) {
  uint32_t k = kind;
  return kParamKinds[k < kParamKindLimit ? kRowOfKind[k] : 0];
}

size_t encodedSize(JNIEnv* env, jobject value) {
  if (value == nullptr) return 0;
  jclass cls = env->GetObjectClass(value);
  if (cls == nullptr) return kSizeOverflow;
  int freeSlot = kRememberedClasses;
  SizeRule size = rememberedRule(env, cls, &freeSlot);
  if (size == nullptr) {
    // The class in hand, a test that answers no has raised nothing: only a
    // class that cannot be found leaves an error pending.
    size = findSizeRule(env, value);
    if (size == nullptr) {
      env->DeleteLocalRef(cls);
      return kSizeOverflow;
    }
    rememberRule(env, cls, size, freeSlot);
  }
  env->DeleteLocalRef(cls);
  return size(env, value);
}

size_t encodedMechanismSize(JNIEnv* env, jobject parameter) {
  return addSize(sizeof(CK_MECHANISM), encodedSize(env, parameter));
}

int encodeMechanism(JNIEnv* env, jint type, jobject parameter, unsigned char* block, size_t blockSize) {
  if (block == nullptr || blockSize < sizeof(CK_MECHANISM)) {
    return refuse(env, messages::kMechanismNoRoom);
  }
  CK_MECHANISM* mechanism = reinterpret_cast<CK_MECHANISM*>(block);
  unsigned char* area = block + sizeof(CK_MECHANISM);
  mechanism->mechanism = ulongFromJint(type);
  mechanism->pParameter = area;
  mechanism->ulParameterLen = 0;

  ParamKind kind = mechanismParamKind(mechanism->mechanism);
  if (kind == PARAM_UNKNOWN) return refuse(env, messages::kUnknownMechanism);
  const ParamKindDescriptor& descriptor = paramKindDescriptor(kind);
  if (!startsMechanisms(descriptor)) return refuse(env, messages::kParameterNotEncoded);
  if (parameter == nullptr && descriptor.nullMeansNone) {
    mechanism->pParameter = nullptr;
    return 1;
  }
  if (descriptor.encode == nullptr) return refuse(env, CKR_MECHANISM_PARAM_INVALID);  // PARAM_NONE given one
  return descriptor.encode(env, parameter, area, blockSize - sizeof(CK_MECHANISM), &mechanism->ulParameterLen,
                           CKR_MECHANISM_PARAM_INVALID);
}

int decodeMechanism(JNIEnv* env, jint type, jobject parameter, const unsigned char* block, WriteBackAfter after) {
  const ParamKindDescriptor& descriptor = paramKindDescriptor(mechanismParamKind(ulongFromJint(type)));
  if (descriptor.writeBack == nullptr || (descriptor.writeBackAfter & after) == 0) return 1;
  if (block == nullptr) return refuse(env, messages::kMechanismNoRoom);
  return descriptor.writeBack(env, parameter, block + sizeof(CK_MECHANISM));
}
