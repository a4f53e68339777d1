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

#define CLASS_EDDSA "com/ostrel/pkcs11/PKCS11MechPar_EDDSA"
#define CLASS_CHACHA20_POLY1305 "com/ostrel/pkcs11/PKCS11MechPar_SALSA20_CHACHA20_POLY1305"
#define CLASS_CHACHA20 "com/ostrel/pkcs11/PKCS11MechPar_CHACHA20"
#define CLASS_HKDF "com/ostrel/pkcs11/PKCS11MechPar_HKDF"
#define CLASS_CCM "com/ostrel/pkcs11/PKCS11MechPar_CCM"
#define CLASS_KEY_DERIVATION_STRING "com/ostrel/pkcs11/PKCS11MechPar_KEY_DERIVATION_STRING"
#define CLASS_DES_CBC_ENCRYPT_DATA "com/ostrel/pkcs11/PKCS11MechPar_DES_CBC_ENCRYPT_DATA"
#define CLASS_AES_CBC_ENCRYPT_DATA "com/ostrel/pkcs11/PKCS11MechPar_AES_CBC_ENCRYPT_DATA"
#define CLASS_PKCS5_PBKD2 "com/ostrel/pkcs11/PKCS11MechPar_PKCS5_PBKD2"
#define CLASS_SSL3_MASTER_KEY_DERIVE "com/ostrel/pkcs11/PKCS11MechPar_SSL3_MASTER_KEY_DERIVE"
#define CLASS_SSL3_KEY_MAT "com/ostrel/pkcs11/PKCS11MechPar_SSL3_KEY_MAT"
#define CLASS_TLS12_MASTER_KEY_DERIVE "com/ostrel/pkcs11/PKCS11MechPar_TLS12_MASTER_KEY_DERIVE"
#define CLASS_TLS12_KEY_MAT "com/ostrel/pkcs11/PKCS11MechPar_TLS12_KEY_MAT"
#define CLASS_TLS_MAC "com/ostrel/pkcs11/PKCS11MechPar_TLS_MAC"
#define CLASS_TLS_KDF "com/ostrel/pkcs11/PKCS11MechPar_TLS_KDF"
#define CLASS_PRF_DATA_PARAM "com/ostrel/pkcs11/PKCS11MechPar_PRF_DATA_PARAM"
#define CLASS_SP800_108_KDF "com/ostrel/pkcs11/PKCS11MechPar_SP800_108_KDF"
#define CLASS_SP800_108_FEEDBACK_KDF "com/ostrel/pkcs11/PKCS11MechPar_SP800_108_FEEDBACK_KDF"

// Length of the byte[] in obj's field (0 when the field is missing or null).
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

// ---------------------------------------------------------------------------
// One descriptor per parameter kind (kinds.cpp holds the table).

// Bytes a parameter of a class needs behind its CK_MECHANISM (kSizeOverflow
// when sizing met a Java exception). value is an instance of the class.
typedef size_t (*SizeRule)(JNIEnv* env, jobject value);
// Copies the module's output from the parameter area (where the encoder laid
// the structure out) into the Java parameter; 1, or 0 after a failure.
typedef int (*WriteBack)(JNIEnv* env, jobject parameter, const unsigned char* area);

// A structure described field by field (layout.cpp): sized, encoded and
// checked by one routine for every kind that has no encoder of its own.
enum FieldOp : uint8_t {
  FIELD_ULONG,           // int field, zero-extended, at `at`
  FIELD_COUNT,           // int field that must not be negative (a length or bit count)
  FIELD_BOOL,            // boolean field as a CK_BBOOL
  FIELD_BYTES,           // byte[] behind the structure: pointer at `at`, length at `lengthAt`; null gives (NULL, 0)
  FIELD_BYTES_REQUIRED,  // the same; null is refused
  FIELD_BYTES_BITS,      // required byte[] behind: pointer at `at`, its length in bits at `lengthAt`
  FIELD_INLINE,          // byte[] of exactly `size` bytes held inside the structure at `at`
  FIELD_HANDLE,          // NativePKCS11Object field as its handle; null gives 0
};
struct FieldRule {
  FieldOp op;
  NamedField* field;
  uint16_t at;
  uint16_t lengthAt;
  uint16_t size;
};
struct StructLayout {
  NamedClass* cls;
  size_t structSize;
  const FieldRule* fields;
  size_t fieldCount;
};
// sizeof the structure, `reserved` bytes right behind it (zeroed; where a
// kind's own encoder places what the module writes), then the bytes of its
// FIELD_BYTES* arrays. ulParameterLen is the structure's size.
size_t sizeByLayout(JNIEnv* env, jobject value, const StructLayout& layout, size_t reserved = 0);
int encodeByLayout(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch,
                   const StructLayout& layout, size_t reserved = 0);

struct ParamKindDescriptor {
  ParamKind kind;
  NamedClass* cls;         // the parameter's Java class; null where it takes none
  SizeRule size;           // for a value of cls
  ValueEncoder encode;     // null: no parameter (PARAM_NONE), or not encoded (refused)
  WriteBack writeBack;     // null: nothing written back
  uint8_t writeBackAfter;  // WriteBackAfter bits: the calls after which writeBack runs
  bool nullMeansNone;      // a null parameter is passed as no parameter
};
// The kind's descriptor (PARAM_UNKNOWN's for a kind without one).
const ParamKindDescriptor& paramKindDescriptor(ParamKind kind);

// Whether a mechanism of the kind can be started: it takes no parameter, or
// one the bridge encodes (the others are refused by message). The token
// tool's list of the mechanisms the bridge starts is made by this test too.
inline bool startsMechanisms(const ParamKindDescriptor& descriptor) {
  return descriptor.encode != nullptr || descriptor.nullMeansNone;
}

// Size rules of the value classes and the parameter kinds (mechanism.cpp,
// and next to each kind's encoder).
size_t sizeBoolean(JNIEnv*, jobject);
size_t sizeInteger(JNIEnv*, jobject);
size_t sizeByteArray(JNIEnv*, jobject);
size_t sizeDate(JNIEnv*, jobject);
size_t sizeBigInteger(JNIEnv*, jobject);
size_t sizeString(JNIEnv*, jobject);
size_t sizeObjectHandle(JNIEnv*, jobject);
size_t sizeIntArray(JNIEnv*, jobject);
size_t sizeRC2Params(JNIEnv*, jobject);
size_t sizeRC2CbcParams(JNIEnv*, jobject);
size_t sizeRC2MacGeneralParams(JNIEnv*, jobject);
size_t sizeRC5Params(JNIEnv*, jobject);
size_t sizeRC5CbcParams(JNIEnv*, jobject);
size_t sizeRC5MacGeneralParams(JNIEnv*, jobject);
size_t sizePBEParams(JNIEnv*, jobject);
size_t sizeRsaPkcsPssParams(JNIEnv*, jobject);
size_t sizeRsaPkcsOaepParams(JNIEnv*, jobject);
size_t sizeGcmParams(JNIEnv*, jobject);
size_t sizeAesCtrParams(JNIEnv*, jobject);
size_t sizeEcdh1DeriveParams(JNIEnv*, jobject);

// The encoders of the kinds beyond those above (layouts.cpp, protocol_params.cpp).
int encodeIv24(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int encodeVersion(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV);
int writeBackPBEParams(JNIEnv*, jobject, const unsigned char*);
int writeBackIv24(JNIEnv*, jobject, const unsigned char*);

#define DECLARE_LAYOUT_KIND(name)      \
  size_t size##name(JNIEnv*, jobject); \
  int encode##name(JNIEnv*, jobject, unsigned char*, size_t, CK_ULONG*, CK_RV)
DECLARE_LAYOUT_KIND(EddsaParams);
DECLARE_LAYOUT_KIND(ChaCha20Poly1305Params);
DECLARE_LAYOUT_KIND(ChaCha20Params);
DECLARE_LAYOUT_KIND(HkdfParams);
DECLARE_LAYOUT_KIND(CcmParams);
DECLARE_LAYOUT_KIND(KeyDerivationStringData);
DECLARE_LAYOUT_KIND(DesCbcEncryptDataParams);
DECLARE_LAYOUT_KIND(AesCbcEncryptDataParams);
DECLARE_LAYOUT_KIND(Pkcs5Pbkd2Params);
DECLARE_LAYOUT_KIND(TlsMacParams);
DECLARE_LAYOUT_KIND(TlsKdfParams);
DECLARE_LAYOUT_KIND(Ssl3MasterKeyDeriveParams);
DECLARE_LAYOUT_KIND(Ssl3KeyMatParams);
DECLARE_LAYOUT_KIND(Tls12MasterKeyDeriveParams);
DECLARE_LAYOUT_KIND(Tls12KeyMatParams);
DECLARE_LAYOUT_KIND(Sp800108KdfParams);
DECLARE_LAYOUT_KIND(Sp800108FeedbackKdfParams);
#undef DECLARE_LAYOUT_KIND
int writeBackSsl3MasterKeyDeriveParams(JNIEnv*, jobject, const unsigned char*);
int writeBackSsl3KeyMatParams(JNIEnv*, jobject, const unsigned char*);
int writeBackTls12MasterKeyDeriveParams(JNIEnv*, jobject, const unsigned char*);
int writeBackTls12KeyMatParams(JNIEnv*, jobject, const unsigned char*);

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
    rsaPkcsPssClass, rsaPkcsOaepClass, gcmClass, aesCtrClass, ecdh1DeriveClass, eddsaClass, chaCha20Poly1305Class,
    chaCha20Class, hkdfClass, ccmClass, keyDerivationStringClass, desCbcEncryptDataClass, aesCbcEncryptDataClass,
    pkcs5Pbkd2Class, ssl3MasterKeyDeriveClass, ssl3KeyMatClass, tls12MasterKeyDeriveClass, tls12KeyMatClass,
    tlsMacClass, tlsKdfClass, sp800108KdfClass, sp800108FeedbackKdfClass;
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
