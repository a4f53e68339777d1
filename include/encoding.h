// Value encoding: the mechanism and attribute tables, the mechanism encoder
// and its write-back, the value encoders, the template builder, and the
// decoders of the values read back.
//
// Sizes are in size_t; a size that would overflow saturates to kSizeOverflow
// (conversions.h), which no Scratch block can hold, so the caller's allocation
// message is raised. A sizing routine that meets a pending Java exception
// (a bitLength() that throws) also returns kSizeOverflow.
#ifndef OSTREL_ENCODING_H
#define OSTREL_ENCODING_H

#include "bridge.h"

// Parameter kinds of the mechanism table.
enum ParamKind : uint32_t {
  PARAM_UNKNOWN = 0,
  PARAM_NONE = 1,
  PARAM_MAC_GENERAL = 2,
  PARAM_EXTRACT = 3,
  PARAM_IV = 4,
  PARAM_KEY_DERIVATION_STRING = 5,
  PARAM_BIG_INTEGER = 6,
  PARAM_OBJECT_HANDLE = 7,
  PARAM_RC2 = 8,
  PARAM_RC2_CBC = 9,
  PARAM_RC2_MAC_GENERAL = 10,
  PARAM_RC5 = 11,
  PARAM_RC5_CBC = 12,
  PARAM_RC5_MAC_GENERAL = 13,
  PARAM_PBE = 14,
  PARAM_IV24 = 15,
  PARAM_KEA_DERIVE = 16,
  PARAM_KEY_WRAP_SET_OAEP = 17,
  PARAM_SSL3_PRE_MASTER = 18,
  PARAM_SKIPJACK_PRIVATE_WRAP = 19,
  PARAM_SKIPJACK_RELAYX = 20,
  PARAM_SSL3_MASTER_KEY_DERIVE = 22,
  PARAM_SSL3_KEY_AND_MAC_DERIVE = 23,
  // Kinds of the mechanisms that later versions of the standard defined.
  PARAM_OPTIONAL_IV = 32,              // a byte[] iv, or null for none (the AES key wraps)
  PARAM_RSA_PKCS_PSS = 33,             // CK_RSA_PKCS_PSS_PARAMS
  PARAM_RSA_PKCS_OAEP = 34,            // CK_RSA_PKCS_OAEP_PARAMS
  PARAM_GCM = 35,                      // CK_GCM_PARAMS
  PARAM_AES_CTR = 36,                  // CK_AES_CTR_PARAMS
  PARAM_ECDH1_DERIVE = 37,             // CK_ECDH1_DERIVE_PARAMS
  PARAM_EDDSA = 38,                    // CK_EDDSA_PARAMS, or null for pure EdDSA
  PARAM_CHACHA20_POLY1305 = 39,        // CK_SALSA20_CHACHA20_POLY1305_PARAMS
  PARAM_CHACHA20 = 40,                 // CK_CHACHA20_PARAMS
  PARAM_HKDF = 41,                     // CK_HKDF_PARAMS
  PARAM_CCM = 42,                      // CK_CCM_PARAMS
  PARAM_DES_CBC_ENCRYPT_DATA = 43,     // CK_DES_CBC_ENCRYPT_DATA_PARAMS
  PARAM_AES_CBC_ENCRYPT_DATA = 44,     // CK_AES_CBC_ENCRYPT_DATA_PARAMS (and Camellia's, SEED's)
  PARAM_PKCS5_PBKD2 = 45,              // CK_PKCS5_PBKD2_PARAMS2
  PARAM_TLS12_MASTER_KEY_DERIVE = 46,  // CK_TLS12_MASTER_KEY_DERIVE_PARAMS
  PARAM_TLS12_KEY_MAT = 47,            // CK_TLS12_KEY_MAT_PARAMS
  PARAM_TLS_MAC = 48,                  // CK_TLS_MAC_PARAMS
  PARAM_TLS_KDF = 49,                  // CK_TLS_KDF_PARAMS
  PARAM_SP800_108_KDF = 50,            // CK_SP800_108_KDF_PARAMS (counter, double pipeline)
  PARAM_SP800_108_FEEDBACK_KDF = 51,   // CK_SP800_108_FEEDBACK_KDF_PARAMS
};
// One past the highest kind.
constexpr uint32_t kParamKindLimit = 52;

// Value kinds of the attribute table.
enum ValueKind : uint32_t {
  VALUE_UNKNOWN = 0,
  VALUE_BOOL = 1,
  VALUE_INT = 2,
  VALUE_STRING = 3,
  VALUE_BYTES = 4,
  VALUE_DATE = 5,
  VALUE_BIG_INTEGER = 6,
  // An int[] of mechanism types, one CK_ULONG each (CKA_ALLOWED_MECHANISMS).
  VALUE_INT_ARRAY = 7,
};

// Table lookups, in the v2.01 rows first and then in the rows of the types
// that later versions defined (which v2.01 left unassigned); the argument is compared as an unsigned 32-bit value (a
// value beyond 32 bits, which no Java int gives, matches no row).
ParamKind mechanismParamKind(CK_MECHANISM_TYPE type);
ValueKind attributeValueKind(CK_ATTRIBUTE_TYPE type);

// ---------------------------------------------------------------------------
// Mechanisms

// Bytes a value's encoding needs (0 for null or a class not recognised).
size_t encodedSize(JNIEnv* env, jobject value);

// sizeof(CK_MECHANISM) + encodedSize(parameter).
size_t encodedMechanismSize(JNIEnv* env, jobject parameter);

// Fills a block of encodedMechanismSize bytes (block may be null: raised).
// The block's size is passed so that nothing is written beyond it. Arrays
// the module would overrun are refused with CKR_MECHANISM_PARAM_INVALID: an
// RC2-CBC iv of other than 8 bytes, a PBE iv under 8, a PARAM_IV24 array
// under 24.
int encodeMechanism(JNIEnv* env, jint type, jobject parameter, unsigned char* block, size_t blockSize);

// The CK_MECHANISM at the start of an encoded mechanism block.
inline CK_MECHANISM_PTR mechanismIn(const Scratch& block) {
  return reinterpret_cast<CK_MECHANISM_PTR>(block.data());
}

// The calls after which a module's output is written back into the parameter.
enum WriteBackAfter : uint8_t {
  AFTER_INIT_OR_GENERATE = 1,  // encryptInit, generateKey
  AFTER_DERIVE = 2,            // deriveKey
};

// After a successful call: copies the module's output back into the Java
// parameter where the mechanism's kind defines one for that call (after
// encryptInit or generateKey: the 8 bytes of a PBE iv, the 24 bytes of a
// PARAM_IV24 array; after deriveKey: the protocol version of an SSL 3.0 or
// TLS master key derivation, the keys and IVs of a key material
// derivation). An array field that has become null or too short meanwhile
// is refused by message.
int decodeMechanism(JNIEnv* env, jint type, jobject parameter, const unsigned char* block,
                    WriteBackAfter after = AFTER_INIT_OR_GENERATE);

// ---------------------------------------------------------------------------
// Templates

// Alignment of each value in a template's value area: CK_ULONG's where the
// layout is natural, none where it is packed.
#if defined(_WIN32)
constexpr size_t kTemplateValueAlignment = 1;
#else
constexpr size_t kTemplateValueAlignment = alignof(CK_ULONG);
#endif

// Bytes of the template block for a values array (0 for null): one
// CK_ATTRIBUTE per element plus every non-null value's encoded size, each
// rounded up to kTemplateValueAlignment (so the padding is counted).
size_t templateSize(JNIEnv* env, jobject values);

// Builds the template in block (of blockSize bytes). On 1, *attributes and
// *count are what the module is given: (NULL, 0) for a null array. On 0,
// *count is the number of entries filled before the failing element.
int buildTemplate(JNIEnv* env, jobject types, jobject values, unsigned char* block, size_t blockSize,
                  CK_ATTRIBUTE_PTR* attributes, CK_ULONG* count);

// Encodes one value into attribute->pValue (room bytes there); sets ulValueLen.
int encodeAttribute(JNIEnv* env, jobject value, CK_ATTRIBUTE* attribute, size_t room);

// ---------------------------------------------------------------------------
// The two blocks of the key and object methods. Each is sized from the Java
// values when the guard is made (test sizingFailed right after: a sizing that
// met a Java exception has left it pending), filled by a later step in the
// method's own order, and handed back (wiped) on every path.

// An encoded mechanism: sized from the parameter, encoded by encode().
class MechanismBlock {
 public:
  MechanismBlock(JNIEnv* env, jobject parameter) : block_(encodedMechanismSize(env, parameter)) {}
  MechanismBlock(const MechanismBlock&) = delete;
  MechanismBlock& operator=(const MechanismBlock&) = delete;
  // Raises what encodeMechanism raises, a block that could not be had included.
  int encode(JNIEnv* env, jint type, jobject parameter) {
    return encodeMechanism(env, type, parameter, block_.data(), block_.size());
  }
  CK_MECHANISM_PTR get() const { return mechanismIn(block_); }
  // The module's output for the parameter, written back (decodeMechanism).
  int decode(JNIEnv* env, jint type, jobject parameter, WriteBackAfter after = AFTER_INIT_OR_GENERATE) const {
    return decodeMechanism(env, type, parameter, block_.data(), after);
  }

 private:
  Scratch block_;
};

// A template: sized from the values, built by build(); attributes() and
// count() are what the module is given.
class TemplateBlock {
 public:
  TemplateBlock(JNIEnv* env, jobject values) : block_(templateSize(env, values)) {}
  TemplateBlock(const TemplateBlock&) = delete;
  TemplateBlock& operator=(const TemplateBlock&) = delete;
  int build(JNIEnv* env, jobject types, jobject values) {
    return buildTemplate(env, types, values, block_.data(), block_.size(), &attributes_, &count_);
  }
  CK_ATTRIBUTE_PTR attributes() const { return attributes_; }
  CK_ULONG count() const { return count_; }

 private:
  Scratch block_;
  CK_ATTRIBUTE_PTR attributes_ = nullptr;
  CK_ULONG count_ = 0;
};

// ---------------------------------------------------------------------------
// Values read back

// The CK_DATE a module wrote (length: the length it reported) as a
// java.util.Date at midnight, local standard time, of the stored day. An
// empty or malformed date, or one the platform cannot represent, is no date:
// null with nothing raised. Null also after a failure (raised).
jobject decodeDate(JNIEnv* env, const CK_DATE& date, CK_ULONG length);

// An unsigned big-endian magnitude as a BigInteger (never negative); null
// after a failure (raised).
jobject decodeBigInteger(JNIEnv* env, jbyteArray magnitude);

#endif  // OSTREL_ENCODING_H
