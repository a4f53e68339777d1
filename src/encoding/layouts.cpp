// The parameter kinds described field by field (layout.cpp encodes them):
// EdDSA, ChaCha20 and ChaCha20-Poly1305, HKDF, CCM, derivation from data and
// by encryption, PBKDF2, the TLS MAC and KDF, and the protocol version of
// SSL 3.0 and TLS pre-master key generation. Each kind is its host class's
// fields, the structure's layout, and a size rule and encoder over them.
#include <cstddef>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::aesCbcEncryptDataClass;
using encoding_detail::ccmClass;
using encoding_detail::chaCha20Class;
using encoding_detail::chaCha20Poly1305Class;
using encoding_detail::desCbcEncryptDataClass;
using encoding_detail::eddsaClass;
using encoding_detail::hkdfClass;
using encoding_detail::keyDerivationStringClass;
using encoding_detail::pkcs5Pbkd2Class;
using encoding_detail::store;
using encoding_detail::TestedClass;
using encoding_detail::tlsKdfClass;
using encoding_detail::tlsMacClass;

namespace {

// The cast narrows the offset to 16 bits without a check, so the macro suits members that start
// within the first 65536 bytes of their structure.
#define AT(type, member) static_cast<uint16_t>(offsetof(type, member))
// Works on a true array, not on a pointer, whose sizeof would give a wrong count. Taking the count
// from the table keeps a layout in step when a row is added: kEddsaFields has two rows and yields
// 2.
#define COUNT_OF(rules) (sizeof(rules) / sizeof((rules)[0]))
// A JNI type descriptor, with the leading L, the slashes and the closing semicolon. A field lookup
// matches it exactly, so it has to change together with the Java class's name or package.
constexpr const char* kKeySignature = "Lcom/ostrel/pkcs11/nat/NativePKCS11Object;";

// CK_EDDSA_PARAMS: the prehash flag and an optional context.
NamedField eddsaPrehash(eddsaClass, "prehash", "Z");
// The descriptors follow JNI: "Z" is boolean, "I" is int and "[B" is byte[]. Name and descriptor
// must both match the Java field, or the lookup fails at run time and not when this is built.
NamedField eddsaContext(eddsaClass, "context", "[B");
// A row gives the kind of field, the Java field, the offset of the member that takes the value or
// pointer, the offset of its length member, and a fixed size. The last two stay 0 where the kind
// has no use for them, as for the flag here.
const FieldRule kEddsaFields[] = {
    {FIELD_BOOL, &eddsaPrehash, AT(CK_EDDSA_PARAMS, phFlag), 0, 0},
    {FIELD_BYTES, &eddsaContext, AT(CK_EDDSA_PARAMS, pContextData), AT(CK_EDDSA_PARAMS, ulContextDataLen), 0},
};
// The layout ties the Java class to the structure's size and its rules. The size comes from
// sizeof, so it includes any padding the platform puts between or after the members.
const StructLayout kEddsa = {&eddsaClass, sizeof(CK_EDDSA_PARAMS), kEddsaFields, COUNT_OF(kEddsaFields)};

// CK_SALSA20_CHACHA20_POLY1305_PARAMS: the nonce and optional additional data.
NamedField aeadNonce(chaCha20Poly1305Class, "nonce", "[B");
NamedField aeadAad(chaCha20Poly1305Class, "aad", "[B");
// The nonce uses the required kind because the cipher can't run without one, while the additional
// data uses the plain kind, which allows for its absence.
const FieldRule kChaCha20Poly1305Fields[] = {
    {FIELD_BYTES_REQUIRED, &aeadNonce, AT(CK_SALSA20_CHACHA20_POLY1305_PARAMS, pNonce),
     AT(CK_SALSA20_CHACHA20_POLY1305_PARAMS, ulNonceLen), 0},
    {FIELD_BYTES, &aeadAad, AT(CK_SALSA20_CHACHA20_POLY1305_PARAMS, pAAD),
     AT(CK_SALSA20_CHACHA20_POLY1305_PARAMS, ulAADLen), 0},
};
const StructLayout kChaCha20Poly1305 = {&chaCha20Poly1305Class, sizeof(CK_SALSA20_CHACHA20_POLY1305_PARAMS),
                                        kChaCha20Poly1305Fields, COUNT_OF(kChaCha20Poly1305Fields)};

// CK_CHACHA20_PARAMS: block counter and nonce, each with its length in bits.
NamedField chaChaBlockCounter(chaCha20Class, "blockCounter", "[B");
NamedField chaChaNonce(chaCha20Class, "nonce", "[B");
// The length members here count bits, not bytes, hence a kind of its own: a 4-byte block counter
// is announced as 32 and a 12-byte nonce as 96. With FIELD_BYTES the module would be told an
// eighth of the real length.
const FieldRule kChaCha20Fields[] = {
    {FIELD_BYTES_BITS, &chaChaBlockCounter, AT(CK_CHACHA20_PARAMS, pBlockCounter),
     AT(CK_CHACHA20_PARAMS, blockCounterBits), 0},
    {FIELD_BYTES_BITS, &chaChaNonce, AT(CK_CHACHA20_PARAMS, pNonce), AT(CK_CHACHA20_PARAMS, ulNonceBits), 0},
};
const StructLayout kChaCha20 = {&chaCha20Class, sizeof(CK_CHACHA20_PARAMS), kChaCha20Fields,
                                COUNT_OF(kChaCha20Fields)};

// CK_HKDF_PARAMS: extract and expand flags, the hash, the salt as data or
// key, and the info.
NamedField hkdfExtract(hkdfClass, "extract", "Z");
NamedField hkdfExpand(hkdfClass, "expand", "Z");
NamedField hkdfPrf(hkdfClass, "prfHashMechanism", "I");
NamedField hkdfSaltType(hkdfClass, "saltType", "I");
NamedField hkdfSalt(hkdfClass, "salt", "[B");
// The salt can be given as a key object, so this field holds an object reference and its rule is
// FIELD_HANDLE, which fills a handle member and needs no length.
NamedField hkdfSaltKey(hkdfClass, "saltKey", kKeySignature);
NamedField hkdfInfo(hkdfClass, "info", "[B");
// Both forms of the salt have a row, and neither row depends on the other. The salt type travels
// as its own number and tells the module which of the two to use.
const FieldRule kHkdfFields[] = {
    {FIELD_BOOL, &hkdfExtract, AT(CK_HKDF_PARAMS, bExtract), 0, 0},
    {FIELD_BOOL, &hkdfExpand, AT(CK_HKDF_PARAMS, bExpand), 0, 0},
    {FIELD_ULONG, &hkdfPrf, AT(CK_HKDF_PARAMS, prfHashMechanism), 0, 0},
    {FIELD_ULONG, &hkdfSaltType, AT(CK_HKDF_PARAMS, ulSaltType), 0, 0},
    {FIELD_BYTES, &hkdfSalt, AT(CK_HKDF_PARAMS, pSalt), AT(CK_HKDF_PARAMS, ulSaltLen), 0},
    {FIELD_HANDLE, &hkdfSaltKey, AT(CK_HKDF_PARAMS, hSaltKey), 0, 0},
    {FIELD_BYTES, &hkdfInfo, AT(CK_HKDF_PARAMS, pInfo), AT(CK_HKDF_PARAMS, ulInfoLen), 0},
};
const StructLayout kHkdf = {&hkdfClass, sizeof(CK_HKDF_PARAMS), kHkdfFields, COUNT_OF(kHkdfFields)};

// CK_CCM_PARAMS: the data length, nonce, optional additional data, MAC length.
NamedField ccmDataLength(ccmClass, "dataLength", "I");
NamedField ccmNonce(ccmClass, "nonce", "[B");
NamedField ccmAad(ccmClass, "aad", "[B");
NamedField ccmMacLength(ccmClass, "macLength", "I");
// Lengths and other quantities use FIELD_COUNT in these tables, while codes such as a mechanism
// number use FIELD_ULONG. CCM works the data length into its first block, so the caller has to
// state it before any data is processed.
const FieldRule kCcmFields[] = {
    {FIELD_COUNT, &ccmDataLength, AT(CK_CCM_PARAMS, ulDataLen), 0, 0},
    {FIELD_BYTES_REQUIRED, &ccmNonce, AT(CK_CCM_PARAMS, pNonce), AT(CK_CCM_PARAMS, ulNonceLen), 0},
    {FIELD_BYTES, &ccmAad, AT(CK_CCM_PARAMS, pAAD), AT(CK_CCM_PARAMS, ulAADLen), 0},
    {FIELD_COUNT, &ccmMacLength, AT(CK_CCM_PARAMS, ulMACLen), 0, 0},
};
const StructLayout kCcm = {&ccmClass, sizeof(CK_CCM_PARAMS), kCcmFields, COUNT_OF(kCcmFields)};

// CK_KEY_DERIVATION_STRING_DATA: the data.
NamedField stringData(keyDerivationStringClass, "data", "[B");
const FieldRule kKeyDerivationStringFields[] = {
    {FIELD_BYTES_REQUIRED, &stringData, AT(CK_KEY_DERIVATION_STRING_DATA, pData),
     AT(CK_KEY_DERIVATION_STRING_DATA, ulLen), 0},
};
const StructLayout kKeyDerivationString = {&keyDerivationStringClass, sizeof(CK_KEY_DERIVATION_STRING_DATA),
                                           kKeyDerivationStringFields, COUNT_OF(kKeyDerivationStringFields)};

// CK_DES_CBC_ENCRYPT_DATA_PARAMS and CK_AES_CBC_ENCRYPT_DATA_PARAMS: the iv
// inline (exactly one block), then the data.
NamedField desEncryptIv(desCbcEncryptDataClass, "iv", "[B");
NamedField desEncryptData(desCbcEncryptDataClass, "data", "[B");
// The iv is an array inside the structure, not a pointer, so its row has no length offset and
// gives the member's own size instead: 8 bytes for DES. The data stays outside and is reached
// through pData and length.
const FieldRule kDesCbcEncryptDataFields[] = {
    {FIELD_INLINE, &desEncryptIv, AT(CK_DES_CBC_ENCRYPT_DATA_PARAMS, iv), 0,
     sizeof(CK_DES_CBC_ENCRYPT_DATA_PARAMS::iv)},
    {FIELD_BYTES_REQUIRED, &desEncryptData, AT(CK_DES_CBC_ENCRYPT_DATA_PARAMS, pData),
     AT(CK_DES_CBC_ENCRYPT_DATA_PARAMS, length), 0},
};
const StructLayout kDesCbcEncryptData = {&desCbcEncryptDataClass, sizeof(CK_DES_CBC_ENCRYPT_DATA_PARAMS),
                                         kDesCbcEncryptDataFields, COUNT_OF(kDesCbcEncryptDataFields)};
NamedField aesEncryptIv(aesCbcEncryptDataClass, "iv", "[B");
NamedField aesEncryptData(aesCbcEncryptDataClass, "data", "[B");
// The same shape as the DES table with a 16-byte iv. The longer array moves pData and length
// further back, so the two kinds can't share one set of offsets.
const FieldRule kAesCbcEncryptDataFields[] = {
    {FIELD_INLINE, &aesEncryptIv, AT(CK_AES_CBC_ENCRYPT_DATA_PARAMS, iv), 0,
     sizeof(CK_AES_CBC_ENCRYPT_DATA_PARAMS::iv)},
    {FIELD_BYTES_REQUIRED, &aesEncryptData, AT(CK_AES_CBC_ENCRYPT_DATA_PARAMS, pData),
     AT(CK_AES_CBC_ENCRYPT_DATA_PARAMS, length), 0},
};
const StructLayout kAesCbcEncryptData = {&aesCbcEncryptDataClass, sizeof(CK_AES_CBC_ENCRYPT_DATA_PARAMS),
                                         kAesCbcEncryptDataFields, COUNT_OF(kAesCbcEncryptDataFields)};

// CK_PKCS5_PBKD2_PARAMS2: salt source and data, iterations, the PRF and its
// data, and the password with its length as a value.
NamedField pbkdfSaltSource(pkcs5Pbkd2Class, "saltSource", "I");
NamedField pbkdfSaltSourceData(pkcs5Pbkd2Class, "saltSourceData", "[B");
NamedField pbkdfIterations(pkcs5Pbkd2Class, "iterations", "I");
NamedField pbkdfPrf(pkcs5Pbkd2Class, "prf", "I");
NamedField pbkdfPrfData(pkcs5Pbkd2Class, "prfData", "[B");
NamedField pbkdfPassword(pkcs5Pbkd2Class, "password", "[B");
// These rows produce the form with the password length as a value. The switch to the older form
// has no row, since no structure member corresponds to it; encodePkcs5Pbkd2Params handles it after
// the rows have been applied.
const FieldRule kPkcs5Pbkd2Fields[] = {
    {FIELD_ULONG, &pbkdfSaltSource, AT(CK_PKCS5_PBKD2_PARAMS2, saltSource), 0, 0},
    {FIELD_BYTES, &pbkdfSaltSourceData, AT(CK_PKCS5_PBKD2_PARAMS2, pSaltSourceData),
     AT(CK_PKCS5_PBKD2_PARAMS2, ulSaltSourceDataLen), 0},
    {FIELD_COUNT, &pbkdfIterations, AT(CK_PKCS5_PBKD2_PARAMS2, iterations), 0, 0},
    {FIELD_ULONG, &pbkdfPrf, AT(CK_PKCS5_PBKD2_PARAMS2, prf), 0, 0},
    {FIELD_BYTES, &pbkdfPrfData, AT(CK_PKCS5_PBKD2_PARAMS2, pPrfData), AT(CK_PKCS5_PBKD2_PARAMS2, ulPrfDataLen), 0},
    {FIELD_BYTES_REQUIRED, &pbkdfPassword, AT(CK_PKCS5_PBKD2_PARAMS2, pPassword),
     AT(CK_PKCS5_PBKD2_PARAMS2, ulPasswordLen), 0},
};
const StructLayout kPkcs5Pbkd2 = {&pkcs5Pbkd2Class, sizeof(CK_PKCS5_PBKD2_PARAMS2), kPkcs5Pbkd2Fields,
                                  COUNT_OF(kPkcs5Pbkd2Fields)};

// CK_TLS_MAC_PARAMS: three CK_ULONGs.
NamedField tlsMacPrf(tlsMacClass, "prfHashMechanism", "I");
NamedField tlsMacLength(tlsMacClass, "macLength", "I");
NamedField tlsMacServerOrClient(tlsMacClass, "serverOrClient", "I");
// No member is a pointer, so the structure alone is the whole parameter.
const FieldRule kTlsMacFields[] = {
    {FIELD_ULONG, &tlsMacPrf, AT(CK_TLS_MAC_PARAMS, prfHashMechanism), 0, 0},
    {FIELD_COUNT, &tlsMacLength, AT(CK_TLS_MAC_PARAMS, ulMacLength), 0, 0},
    {FIELD_ULONG, &tlsMacServerOrClient, AT(CK_TLS_MAC_PARAMS, ulServerOrClient), 0, 0},
};
const StructLayout kTlsMac = {&tlsMacClass, sizeof(CK_TLS_MAC_PARAMS), kTlsMacFields, COUNT_OF(kTlsMacFields)};

// CK_TLS_KDF_PARAMS: the PRF, the label, both randoms and optional context data.
NamedField tlsKdfPrf(tlsKdfClass, "prfMechanism", "I");
NamedField tlsKdfLabel(tlsKdfClass, "label", "[B");
NamedField tlsKdfClientRandom(tlsKdfClass, "clientRandom", "[B");
NamedField tlsKdfServerRandom(tlsKdfClass, "serverRandom", "[B");
NamedField tlsKdfContextData(tlsKdfClass, "contextData", "[B");
// The randoms sit in the nested RandomInfo, and offsetof follows the dotted name, so their offsets
// count from the start of the outer structure like the others. The label and both randoms are
// required; the context data may be absent.
const FieldRule kTlsKdfFields[] = {
    {FIELD_ULONG, &tlsKdfPrf, AT(CK_TLS_KDF_PARAMS, prfMechanism), 0, 0},
    {FIELD_BYTES_REQUIRED, &tlsKdfLabel, AT(CK_TLS_KDF_PARAMS, pLabel), AT(CK_TLS_KDF_PARAMS, ulLabelLength), 0},
    {FIELD_BYTES_REQUIRED, &tlsKdfClientRandom, AT(CK_TLS_KDF_PARAMS, RandomInfo.pClientRandom),
     AT(CK_TLS_KDF_PARAMS, RandomInfo.ulClientRandomLen), 0},
    {FIELD_BYTES_REQUIRED, &tlsKdfServerRandom, AT(CK_TLS_KDF_PARAMS, RandomInfo.pServerRandom),
     AT(CK_TLS_KDF_PARAMS, RandomInfo.ulServerRandomLen), 0},
    {FIELD_BYTES, &tlsKdfContextData, AT(CK_TLS_KDF_PARAMS, pContextData), AT(CK_TLS_KDF_PARAMS, ulContextDataLength),
     0},
};
const StructLayout kTlsKdf = {&tlsKdfClass, sizeof(CK_TLS_KDF_PARAMS), kTlsKdfFields, COUNT_OF(kTlsKdfFields)};

#undef AT
#undef COUNT_OF

}  // namespace

// Pastes the name into a pair of functions: LAYOUT_KIND(EddsaParams, kEddsa) defines
// sizeEddsaParams and encodeEddsaParams. Both get the same layout, so the room computed and the
// bytes written follow the same rules. They stand outside the unnamed namespace and so can be
// called from other sources.
#define LAYOUT_KIND(name, layout)                                                                                    \
  size_t size##name(JNIEnv* env, jobject value) {                                                                    \
    return sizeByLayout(env, value, layout);                                                                         \
  }                                                                                                                  \
  int encode##name(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) { \
    return encodeByLayout(env, value, dest, room, length, mismatch, layout);                                         \
  }
// PBKDF2 is not in this list, because its pair asks for extra room behind the structure and
// rewrites a member afterwards.
LAYOUT_KIND(EddsaParams, kEddsa)
LAYOUT_KIND(ChaCha20Poly1305Params, kChaCha20Poly1305)
LAYOUT_KIND(ChaCha20Params, kChaCha20)
LAYOUT_KIND(HkdfParams, kHkdf)
LAYOUT_KIND(CcmParams, kCcm)
LAYOUT_KIND(KeyDerivationStringData, kKeyDerivationString)
LAYOUT_KIND(DesCbcEncryptDataParams, kDesCbcEncryptData)
LAYOUT_KIND(AesCbcEncryptDataParams, kAesCbcEncryptData)
LAYOUT_KIND(TlsMacParams, kTlsMac)
LAYOUT_KIND(TlsKdfParams, kTlsKdf)
#undef LAYOUT_KIND

// PBKDF2 in either form the standard has given it: CK_PKCS5_PBKD2_PARAMS2
// (the password length as a value), or, for modules that read the earlier
// CK_PKCS5_PBKD2_PARAMS (of the same layout and size), the address of a
// CK_ULONG holding the length, which lies right behind the structure.
NamedField pbkdfLengthByPointer(pkcs5Pbkd2Class, "passwordLengthByPointer", "Z");

// The extra CK_ULONG is reserved in both forms, so sizing needn't read the switch. The encoder
// must pass the same reserve, or its block would not match the room computed here.
size_t sizePkcs5Pbkd2Params(JNIEnv* env, jobject value) {
  return sizeByLayout(env, value, kPkcs5Pbkd2, sizeof(CK_ULONG));
}

// Encodes the value form first and then, if the object asks for it, turns the password length into
// a pointer in place.
int encodePkcs5Pbkd2Params(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                           CK_RV mismatch) {
  if (!encodeByLayout(env, value, dest, room, length, mismatch, kPkcs5Pbkd2, sizeof(CK_ULONG))) return 0;
  jfieldID byPointer = namedField(env, pbkdfLengthByPointer);
  // A failed lookup ends the encoding with 0, although the structure has already been written to
  // dest.
  if (byPointer == nullptr) return 0;
  if (!env->GetBooleanField(value, byPointer)) return 1;
  unsigned char* lengthAt = dest + offsetof(CK_PKCS5_PBKD2_PARAMS2, ulPasswordLen);
  // The cell is the reserved room between the structure and the bytes its pointers refer to. With
  // 8-byte CK_ULONGs and pointers the nine members take 72 bytes, so ulPasswordLen lies at 64 and
  // the cell at 72.
  unsigned char* cell = dest + sizeof(CK_PKCS5_PBKD2_PARAMS2);
  // The length must be copied out before the address replaces it below. For a 10-byte password the
  // member holds 10, the cell receives 10, and then the member holds the cell's address.
  std::memcpy(cell, lengthAt, sizeof(CK_ULONG));
  // Stops the build where a pointer is wider than CK_ULONG, since the address would then run past
  // the end of the member.
  static_assert(sizeof(CK_ULONG_PTR) == sizeof(CK_ULONG), "the length's address takes the length's place");
  // The address points into this same block, so the block has to stay where it is until the module
  // has read it.
  store(lengthAt, reinterpret_cast<CK_ULONG_PTR>(cell));
  return 1;
}

// CK_VERSION of SSL 3.0 and TLS pre-master key generation, from an Integer
// major * 256 + minor (how a version crosses into Java everywhere else).
int encodeVersion(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, integerClass, mismatch);
  if (!cls) return 0;
  // Tested before anything is written, so a block that is too small is left untouched.
  if (room < sizeof(CK_VERSION)) return refuse(env, mismatch);
  jmethodID intValue = namedMethod(env, encoding_detail::integerIntValue);
  if (intValue == nullptr) return 0;
  jint number = env->CallIntMethod(value, intValue);
  // The result of a JNI call means nothing while an exception is pending, so this test comes
  // before number is used.
  if (env->ExceptionCheck()) return 0;
  // Beyond this range the major or minor number would not fit its single byte, and the casts below
  // would silently cut it off.
  if (number < 0 || number > 0xFFFF) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  // The high byte is the major number and the low byte the minor: 771 is 0x0303 and gives 3 and 3,
  // the version TLS 1.2 uses on the wire.
  CK_VERSION version = {static_cast<CK_BYTE>(number >> 8), static_cast<CK_BYTE>(number & 0xFF)};
  store(dest, version);
  *length = sizeof(CK_VERSION);
  return 1;
}
