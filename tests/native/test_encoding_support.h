// Helpers of the encoding tests: a block with a guard zone behind it, and
// the host's mechanism parameter objects.
#ifndef OSTREL_TEST_ENCODING_SUPPORT_H
#define OSTREL_TEST_ENCODING_SUPPORT_H

#include <cstddef>
#include <cstring>
#include <vector>

#include "encoding.h"
#include "jvm.h"

// A block of `size` bytes, aligned like a Scratch block, prefilled with a
// marker and followed by a guard zone that no encoder may touch.
struct GuardedBlock {
  static constexpr size_t kGuard = 64;
  // Nonzero, so that a stray zero terminator written into the guard zone shows up as a change.
  static constexpr unsigned char kFill = 0xA5;

  // The extra element rounds the storage up: with a 32-byte max_align_t a block of 8 needs 72
  // bytes, and 72 / 32 + 1 = 3 elements give 96. Even a block of size 0 has storage for its guard,
  // so data is not null.
  explicit GuardedBlock(size_t blockSize)
      : size(blockSize), storage((blockSize + kGuard) / sizeof(std::max_align_t) + 1) {
    data = reinterpret_cast<unsigned char*>(storage.data());
    std::memset(data, kFill, size + kGuard);
  }
  // Checks from data[size] on, so a block sized to exactly what the encoder may use reveals a
  // write of even one byte too many.
  bool guardIntact() const {
    for (size_t i = size; i < size + kGuard; i++) {
      if (data[i] != kFill) return false;
    }
    return true;
  }
  CK_MECHANISM* mechanism() const { return reinterpret_cast<CK_MECHANISM*>(data); }
  unsigned char* area() const { return data + sizeof(CK_MECHANISM); }
  // p must point into the block: for an address before data the difference is negative and turns
  // into a huge size_t.
  size_t offsetOf(const void* p) const { return static_cast<size_t>(static_cast<const unsigned char*>(p) - data); }
  Bytes bytesAt(const void* p, size_t n) const {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
  }
  template <typename T>
  T read(const void* p) const {
    // Copying avoids a cast to T*, so p needs no alignment for T; T has to be trivially copyable.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }

  size_t size;
  std::vector<std::max_align_t> storage;
  // Points into storage's buffer, so storage must not be resized, and tests hand the block on by
  // reference.
  unsigned char* data;
};

// new <className>(args...) with the constructor signature given.
template <typename... Args>
jobject newHost(const char* className, const char* signature, Args... args) {
  // args reach NewObject as C varargs, which converts nothing to fit the signature: for "(I)V" the
  // caller has to pass a jint. A throwing constructor is reported as a test failure, but the
  // function still returns.
  jclass cls = jclassOf(className);
  jobject obj = jenv()->NewObject(cls, methodOf(cls, "<init>", signature), args...);
  EXPECT_FALSE(jenv()->ExceptionCheck()) << "constructing " << className;
  return obj;
}

inline void setObjectField(jobject obj, const char* name, const char* signature, jobject value) {
  JNIEnv* e = jenv();
  jclass cls = e->GetObjectClass(obj);
  jfieldID field = e->GetFieldID(cls, name, signature);
  // The field ID is not a reference and stays valid while the class is loaded, which obj ensures,
  // so the class reference can go before the field is used.
  e->DeleteLocalRef(cls);
  // A missing field returns here, before SetObjectField, with the error from GetFieldID still
  // pending.
  ASSERT_NE(nullptr, field) << name;
  e->SetObjectField(obj, field, value);
}

// The rows of the types that later versions of the standard defined, beside
// the v2.01 tables: every type here, and no other, is added.
struct LaterMechanism {
  CK_MECHANISM_TYPE type;
  ParamKind kind;
};
inline const std::vector<LaterMechanism>& laterMechanisms() {
  static const std::vector<LaterMechanism> rows = {
      {0x9, PARAM_RSA_PKCS_OAEP},
      {0xD, PARAM_RSA_PKCS_PSS},
      {0xE, PARAM_RSA_PKCS_PSS},
      {0x40, PARAM_NONE},
      {0x41, PARAM_NONE},
      {0x42, PARAM_NONE},
      {0x43, PARAM_RSA_PKCS_PSS},
      {0x44, PARAM_RSA_PKCS_PSS},
      {0x45, PARAM_RSA_PKCS_PSS},
      {0x46, PARAM_NONE},
      {0x47, PARAM_RSA_PKCS_PSS},
      {0x13, PARAM_NONE},
      {0x14, PARAM_NONE},
      {0x15, PARAM_NONE},
      {0x16, PARAM_NONE},
      {0x2000, PARAM_NONE},
      {0x2001, PARAM_NONE},
      {0x255, PARAM_NONE},
      {0x256, PARAM_NONE},
      {0x257, PARAM_MAC_GENERAL},
      {0x250, PARAM_NONE},
      {0x251, PARAM_NONE},
      {0x252, PARAM_MAC_GENERAL},
      {0x260, PARAM_NONE},
      {0x261, PARAM_NONE},
      {0x262, PARAM_MAC_GENERAL},
      {0x270, PARAM_NONE},
      {0x271, PARAM_NONE},
      {0x272, PARAM_MAC_GENERAL},
      {0x137, PARAM_MAC_GENERAL},
      {0x138, PARAM_NONE},
      {0x1043, PARAM_NONE},
      {0x1044, PARAM_NONE},
      {0x1045, PARAM_NONE},
      {0x1046, PARAM_NONE},
      {0x1050, PARAM_ECDH1_DERIVE},
      {0x1051, PARAM_ECDH1_DERIVE},
      {0x1055, PARAM_NONE},
      {0x1056, PARAM_NONE},
      {0x1057, PARAM_EDDSA},
      {0x1080, PARAM_NONE},
      {0x1081, PARAM_NONE},
      {0x1082, PARAM_IV},
      {0x1083, PARAM_NONE},
      {0x1084, PARAM_MAC_GENERAL},
      {0x1085, PARAM_IV},
      {0x1086, PARAM_AES_CTR},
      {0x1087, PARAM_GCM},
      {0x1088, PARAM_CCM},
      {0x1089, PARAM_IV},
      {0x108A, PARAM_NONE},
      {0x108B, PARAM_MAC_GENERAL},
      {0x108C, PARAM_NONE},
      {0x108D, PARAM_NONE},
      {0x2109, PARAM_OPTIONAL_IV},
      {0x210A, PARAM_OPTIONAL_IV},
      {0x210B, PARAM_OPTIONAL_IV},
      {0x1100, PARAM_KEY_DERIVATION_STRING},
      {0x1101, PARAM_DES_CBC_ENCRYPT_DATA},
      {0x1102, PARAM_KEY_DERIVATION_STRING},
      {0x1103, PARAM_DES_CBC_ENCRYPT_DATA},
      {0x1104, PARAM_KEY_DERIVATION_STRING},
      {0x1105, PARAM_AES_CBC_ENCRYPT_DATA},
      {0x2B0, PARAM_NONE},
      {0x2B1, PARAM_NONE},
      {0x2B2, PARAM_MAC_GENERAL},
      {0x2B3, PARAM_NONE},
      {0x2B5, PARAM_NONE},
      {0x2B6, PARAM_NONE},
      {0x2B7, PARAM_MAC_GENERAL},
      {0x2B8, PARAM_NONE},
      {0x2C0, PARAM_NONE},
      {0x2C1, PARAM_NONE},
      {0x2C2, PARAM_MAC_GENERAL},
      {0x2C3, PARAM_NONE},
      {0x2D0, PARAM_NONE},
      {0x2D1, PARAM_NONE},
      {0x2D2, PARAM_MAC_GENERAL},
      {0x2D3, PARAM_NONE},
      {0x60, PARAM_NONE},
      {0x61, PARAM_NONE},
      {0x62, PARAM_NONE},
      {0x63, PARAM_RSA_PKCS_PSS},
      {0x64, PARAM_RSA_PKCS_PSS},
      {0x65, PARAM_RSA_PKCS_PSS},
      {0x66, PARAM_NONE},
      {0x67, PARAM_RSA_PKCS_PSS},
      {0x1047, PARAM_NONE},
      {0x1048, PARAM_NONE},
      {0x1049, PARAM_NONE},
      {0x104A, PARAM_NONE},
      {0x18, PARAM_NONE},
      {0x19, PARAM_NONE},
      {0x1A, PARAM_NONE},
      {0x1B, PARAM_NONE},
      {0x393, PARAM_NONE},
      {0x394, PARAM_NONE},
      {0x395, PARAM_NONE},
      {0x396, PARAM_NONE},
      {0x397, PARAM_NONE},
      {0x398, PARAM_NONE},
      {0x399, PARAM_NONE},
      {0x39A, PARAM_NONE},
      {0x373, PARAM_SSL3_MASTER_KEY_DERIVE},
      {0x374, PARAM_SSL3_PRE_MASTER},
      {0x375, PARAM_SSL3_MASTER_KEY_DERIVE},
      {0x376, PARAM_SSL3_KEY_AND_MAC_DERIVE},
      {0x377, PARAM_SSL3_MASTER_KEY_DERIVE},
      {0x3E0, PARAM_TLS12_MASTER_KEY_DERIVE},
      {0x3E1, PARAM_TLS12_KEY_MAT},
      {0x3E2, PARAM_TLS12_MASTER_KEY_DERIVE},
      {0x3E3, PARAM_TLS12_KEY_MAT},
      {0x3E4, PARAM_TLS_MAC},
      {0x3E5, PARAM_TLS_KDF},
      {0x3AC, PARAM_SP800_108_KDF},
      {0x3AD, PARAM_SP800_108_FEEDBACK_KDF},
      {0x3AE, PARAM_SP800_108_KDF},
      {0x3B0, PARAM_PKCS5_PBKD2},
      {0x550, PARAM_NONE},
      {0x551, PARAM_NONE},
      {0x552, PARAM_IV},
      {0x553, PARAM_NONE},
      {0x554, PARAM_MAC_GENERAL},
      {0x555, PARAM_IV},
      {0x556, PARAM_KEY_DERIVATION_STRING},
      {0x557, PARAM_AES_CBC_ENCRYPT_DATA},
      {0x650, PARAM_NONE},
      {0x651, PARAM_NONE},
      {0x652, PARAM_IV},
      {0x653, PARAM_NONE},
      {0x654, PARAM_MAC_GENERAL},
      {0x655, PARAM_IV},
      {0x656, PARAM_KEY_DERIVATION_STRING},
      {0x657, PARAM_AES_CBC_ENCRYPT_DATA},
      {0x1225, PARAM_NONE},
      {0x1226, PARAM_CHACHA20},
      {0x1227, PARAM_NONE},
      {0x1228, PARAM_NONE},
      {0x4021, PARAM_CHACHA20_POLY1305},
      {0x402A, PARAM_HKDF},
      {0x402B, PARAM_HKDF},
      {0x402C, PARAM_NONE},
  };
  return rows;
}
inline bool isLaterMechanism(CK_MECHANISM_TYPE type) {
  for (const LaterMechanism& row : laterMechanisms()) {
    if (row.type == type) return true;
  }
  return false;
}

struct LaterAttribute {
  CK_ATTRIBUTE_TYPE type;
  ValueKind kind;
};
inline const std::vector<LaterAttribute>& laterAttributes() {
  static const std::vector<LaterAttribute> rows = {
      {0x12, VALUE_BYTES},  {0x84, VALUE_BYTES},
      {0x85, VALUE_BYTES},  {0x86, VALUE_BOOL},
      {0x87, VALUE_INT},    {0x88, VALUE_INT},
      {0x89, VALUE_STRING}, {0x8A, VALUE_BYTES},
      {0x8B, VALUE_BYTES},  {0x8C, VALUE_INT},
      {0x90, VALUE_BYTES},  {0x129, VALUE_BYTES},
      {0x133, VALUE_INT},   {0x134, VALUE_INT},
      {0x166, VALUE_INT},   {0x171, VALUE_BOOL},
      {0x172, VALUE_BOOL},  {0x180, VALUE_BYTES},
      {0x181, VALUE_BYTES}, {0x202, VALUE_BOOL},
      {0x210, VALUE_BOOL},  {0x300, VALUE_INT},
      {0x301, VALUE_BOOL},  {0x302, VALUE_BOOL},
      {0x500, VALUE_INT},   {0x40000600, VALUE_INT_ARRAY},
  };
  return rows;
}
// Lets the count over the attribute table leave these rows out. A later type missing here is
// counted among the v2.01 types and upsets the expected totals.
inline bool isLaterAttribute(CK_ATTRIBUTE_TYPE type) {
  for (const LaterAttribute& row : laterAttributes()) {
    if (row.type == type) return true;
  }
  return false;
}

// Joins adjacent string literals, so name has to be a literal: FIXTURE("ThrowingDate") becomes
// "com/ostrel/pkcs11/testfixtures/ThrowingDate", with the slashes that JNI class lookup uses.
#define FIXTURE(name) "com/ostrel/pkcs11/testfixtures/" name

#endif  // OSTREL_TEST_ENCODING_SUPPORT_H
