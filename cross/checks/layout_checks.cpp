// Compile-time checks of the 32-bit Windows layout: the JNI type sizes of
// cross/include/jni_md.h, the packed Cryptoki structures that modules on this
// platform expect (cryptoki.h asserts their sizes; the offsets are checked
// here), and the arithmetic of a template block on the packed layout.
// Compiling this file is the check; it has no code to run.
#include <jni.h>

#include <cstddef>
#include <type_traits>

#include "cryptoki.h"
#include "encoding.h"

#if !defined(_WIN32) || !defined(__i386__)
#error "layout_checks.cpp is built for 32-bit Windows only"
#endif

namespace {

// JNI types as the 32-bit Windows VM passes them.
static_assert(sizeof(jint) == 4, "jint is 32 bits");
static_assert(sizeof(jlong) == 8, "jlong is 64 bits");
// Plain char, signed char and unsigned char are three distinct types in C++, even where plain char
// is signed. A size test would accept any of them, so the type itself is compared.
static_assert(std::is_same<jbyte, signed char>::value, "jbyte is signed char");
static_assert(sizeof(jboolean) == 1 && sizeof(jshort) == 2 && sizeof(jchar) == 2, "small JNI types");
static_assert(sizeof(jfloat) == 4 && sizeof(jdouble) == 8, "JNI floating types");
// On this target int and long are both 4 bytes, so equal size would not show that the two names
// mean the same type.
static_assert(std::is_same<jsize, jint>::value, "jsize is jint");
// The offsets below count 4 bytes for each pointer member. A 64-bit build would move nearly every
// member that follows a pointer.
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "32-bit target");

// CK_ULONG and the pointers are 4 bytes, and the structures have no padding.
static_assert(sizeof(CK_ULONG) == 4 && sizeof(CK_LONG) == 4, "CK_ULONG is 32 bits");
// These two small types are the source of the unaligned offsets below: a leading CK_VERSION puts
// the next member at 2, and a single CK_BBOOL makes the members after it start at odd offsets.
static_assert(sizeof(CK_BBOOL) == 1 && sizeof(CK_VERSION) == 2, "byte types");
// Alignment 1 also means no tail padding, so arrays of these structures are contiguous, and a
// structure may start at any address. A CK_ULONG inside one is therefore not guaranteed to be
// 4-byte aligned.
static_assert(alignof(CK_ATTRIBUTE) == 1 && alignof(CK_MECHANISM) == 1 && alignof(CK_INFO) == 1,
              "structures packed to 1 byte");

// 2 bytes of version plus 32 of manufacturerID give 34. With natural alignment flags would move up
// to 36 and everything after it would shift by 2, so this check fails if the packing is lost.
static_assert(offsetof(CK_INFO, manufacturerID) == 2 && offsetof(CK_INFO, flags) == 34 &&
                  offsetof(CK_INFO, libraryDescription) == 38 && offsetof(CK_INFO, libraryVersion) == 70,
              "CK_INFO offsets");
// 64 + 32 = 96, then 4 bytes of flags and 2 of version. These offsets are the same with natural
// alignment, so the check guards the order and lengths of the members rather than the packing.
static_assert(offsetof(CK_SLOT_INFO, manufacturerID) == 64 && offsetof(CK_SLOT_INFO, flags) == 96 &&
                  offsetof(CK_SLOT_INFO, hardwareVersion) == 100 && offsetof(CK_SLOT_INFO, firmwareVersion) == 102,
              "CK_SLOT_INFO offsets");
// The texts before serialNumber take 32 + 32 + 16 = 80 bytes. From ulMaxSessionCount at 100 to
// ulFreePrivateMemory at 136 there is room for ten 4-byte counters, so one added or dropped
// between them moves the second offset.
static_assert(offsetof(CK_TOKEN_INFO, serialNumber) == 80 && offsetof(CK_TOKEN_INFO, flags) == 96 &&
                  offsetof(CK_TOKEN_INFO, ulMaxSessionCount) == 100 &&
                  offsetof(CK_TOKEN_INFO, ulFreePrivateMemory) == 136 &&
                  offsetof(CK_TOKEN_INFO, hardwareVersion) == 140 &&
                  offsetof(CK_TOKEN_INFO, firmwareVersion) == 142 && offsetof(CK_TOKEN_INFO, utcTime) == 144,
              "CK_TOKEN_INFO offsets");
static_assert(offsetof(CK_SESSION_INFO, state) == 4 && offsetof(CK_SESSION_INFO, ulDeviceError) == 12,
              "CK_SESSION_INFO offsets");
// Three 4-byte members make an entry of 12 bytes, the size the template arithmetic at the end
// builds on.
static_assert(offsetof(CK_ATTRIBUTE, pValue) == 4 && offsetof(CK_ATTRIBUTE, ulValueLen) == 8, "CK_ATTRIBUTE offsets");
static_assert(offsetof(CK_MECHANISM, pParameter) == 4 && offsetof(CK_MECHANISM, ulParameterLen) == 8,
              "CK_MECHANISM offsets");
static_assert(offsetof(CK_PBE_PARAMS, ulPasswordLen) == 8 && offsetof(CK_PBE_PARAMS, pSalt) == 12 &&
                  offsetof(CK_PBE_PARAMS, ulIteration) == 20,
              "CK_PBE_PARAMS offsets");
static_assert(offsetof(CK_RC2_CBC_PARAMS, iv) == 4, "CK_RC2_CBC_PARAMS offsets");
static_assert(offsetof(CK_RC5_CBC_PARAMS, pIv) == 8 && offsetof(CK_RC5_CBC_PARAMS, ulIvLen) == 12,
              "CK_RC5_CBC_PARAMS offsets");
// The parameters of the later mechanisms, packed.
static_assert(offsetof(CK_RSA_PKCS_PSS_PARAMS, mgf) == 4 && offsetof(CK_RSA_PKCS_PSS_PARAMS, sLen) == 8,
              "CK_RSA_PKCS_PSS_PARAMS offsets");
static_assert(offsetof(CK_RSA_PKCS_OAEP_PARAMS, source) == 8 &&
                  offsetof(CK_RSA_PKCS_OAEP_PARAMS, pSourceData) == 12 &&
                  offsetof(CK_RSA_PKCS_OAEP_PARAMS, ulSourceDataLen) == 16,
              "CK_RSA_PKCS_OAEP_PARAMS offsets");
// ulIvBits sits between the IV length and the AAD pointer. Without it pAAD would fall at 8, and a
// module expecting this layout would take the AAD pointer for a bit count.
static_assert(offsetof(CK_GCM_PARAMS, ulIvLen) == 4 && offsetof(CK_GCM_PARAMS, ulIvBits) == 8 &&
                  offsetof(CK_GCM_PARAMS, pAAD) == 12 && offsetof(CK_GCM_PARAMS, ulAADLen) == 16 &&
                  offsetof(CK_GCM_PARAMS, ulTagBits) == 20,
              "CK_GCM_PARAMS offsets");
static_assert(offsetof(CK_AES_CTR_PARAMS, cb) == 4, "CK_AES_CTR_PARAMS offsets");
static_assert(offsetof(CK_ECDH1_DERIVE_PARAMS, ulSharedDataLen) == 4 &&
                  offsetof(CK_ECDH1_DERIVE_PARAMS, pSharedData) == 8 &&
                  offsetof(CK_ECDH1_DERIVE_PARAMS, ulPublicDataLen) == 12 &&
                  offsetof(CK_ECDH1_DERIVE_PARAMS, pPublicData) == 16,
              "CK_ECDH1_DERIVE_PARAMS offsets");
// A 1-byte flag comes first, so the length starts at 1 and the pointer at 1 + 4 = 5. Natural
// alignment would give 4 and 8.
static_assert(offsetof(CK_EDDSA_PARAMS, ulContextDataLen) == 1 && offsetof(CK_EDDSA_PARAMS, pContextData) == 5,
              "CK_EDDSA_PARAMS offsets");
static_assert(offsetof(CK_SALSA20_CHACHA20_POLY1305_PARAMS, ulNonceLen) == 4 &&
                  offsetof(CK_SALSA20_CHACHA20_POLY1305_PARAMS, pAAD) == 8 &&
                  offsetof(CK_SALSA20_CHACHA20_POLY1305_PARAMS, ulAADLen) == 12,
              "CK_SALSA20_CHACHA20_POLY1305_PARAMS offsets");
static_assert(offsetof(CK_CHACHA20_PARAMS, blockCounterBits) == 4 && offsetof(CK_CHACHA20_PARAMS, pNonce) == 8 &&
                  offsetof(CK_CHACHA20_PARAMS, ulNonceBits) == 12,
              "CK_CHACHA20_PARAMS offsets");
// Two 1-byte flags put the first 4-byte member at 2, and each later one 4 further on: 6, 10, 14
// and so on up to 26. Natural alignment would shift all of them by 2.
static_assert(offsetof(CK_HKDF_PARAMS, bExpand) == 1 && offsetof(CK_HKDF_PARAMS, prfHashMechanism) == 2 &&
                  offsetof(CK_HKDF_PARAMS, ulSaltType) == 6 && offsetof(CK_HKDF_PARAMS, pSalt) == 10 &&
                  offsetof(CK_HKDF_PARAMS, ulSaltLen) == 14 && offsetof(CK_HKDF_PARAMS, hSaltKey) == 18 &&
                  offsetof(CK_HKDF_PARAMS, pInfo) == 22 && offsetof(CK_HKDF_PARAMS, ulInfoLen) == 26,
              "CK_HKDF_PARAMS offsets");
static_assert(offsetof(CK_CCM_PARAMS, pNonce) == 4 && offsetof(CK_CCM_PARAMS, ulNonceLen) == 8 &&
                  offsetof(CK_CCM_PARAMS, pAAD) == 12 && offsetof(CK_CCM_PARAMS, ulAADLen) == 16 &&
                  offsetof(CK_CCM_PARAMS, ulMACLen) == 20,
              "CK_CCM_PARAMS offsets");
static_assert(offsetof(CK_KEY_DERIVATION_STRING_DATA, ulLen) == 4, "CK_KEY_DERIVATION_STRING_DATA offsets");
// The IV is stored inside the structure, not behind a pointer, so pData starts at the cipher's
// block size: 8 for DES here, 16 for AES below.
static_assert(offsetof(CK_DES_CBC_ENCRYPT_DATA_PARAMS, pData) == 8 &&
                  offsetof(CK_DES_CBC_ENCRYPT_DATA_PARAMS, length) == 12,
              "CK_DES_CBC_ENCRYPT_DATA_PARAMS offsets");
static_assert(offsetof(CK_AES_CBC_ENCRYPT_DATA_PARAMS, pData) == 16 &&
                  offsetof(CK_AES_CBC_ENCRYPT_DATA_PARAMS, length) == 20,
              "CK_AES_CBC_ENCRYPT_DATA_PARAMS offsets");
// Nine 4-byte members in a row. A CK_ULONG and a pointer have the same size here, so these offsets
// cannot show whether a member such as ulPasswordLen is held by value or through a pointer.
static_assert(offsetof(CK_PKCS5_PBKD2_PARAMS2, pSaltSourceData) == 4 &&
                  offsetof(CK_PKCS5_PBKD2_PARAMS2, ulSaltSourceDataLen) == 8 &&
                  offsetof(CK_PKCS5_PBKD2_PARAMS2, iterations) == 12 && offsetof(CK_PKCS5_PBKD2_PARAMS2, prf) == 16 &&
                  offsetof(CK_PKCS5_PBKD2_PARAMS2, pPrfData) == 20 &&
                  offsetof(CK_PKCS5_PBKD2_PARAMS2, ulPrfDataLen) == 24 &&
                  offsetof(CK_PKCS5_PBKD2_PARAMS2, pPassword) == 28 &&
                  offsetof(CK_PKCS5_PBKD2_PARAMS2, ulPasswordLen) == 32,
              "CK_PKCS5_PBKD2_PARAMS2 offsets");
static_assert(offsetof(CK_SSL3_RANDOM_DATA, ulClientRandomLen) == 4 &&
                  offsetof(CK_SSL3_RANDOM_DATA, pServerRandom) == 8 &&
                  offsetof(CK_SSL3_RANDOM_DATA, ulServerRandomLen) == 12,
              "CK_SSL3_RANDOM_DATA offsets");
// The random data is embedded by value and takes four 4-byte members, 16 bytes, which is why
// pVersion starts at 16.
static_assert(offsetof(CK_SSL3_MASTER_KEY_DERIVE_PARAMS, pVersion) == 16, "CK_SSL3_MASTER_KEY_DERIVE_PARAMS offsets");
static_assert(offsetof(CK_SSL3_KEY_MAT_OUT, hServerMacSecret) == 4 &&
                  offsetof(CK_SSL3_KEY_MAT_OUT, hClientKey) == 8 && offsetof(CK_SSL3_KEY_MAT_OUT, hServerKey) == 12 &&
                  offsetof(CK_SSL3_KEY_MAT_OUT, pIVClient) == 16 && offsetof(CK_SSL3_KEY_MAT_OUT, pIVServer) == 20,
              "CK_SSL3_KEY_MAT_OUT offsets");
// Three 4-byte sizes end at 12, the 1-byte bIsExport pushes RandomInfo to 13, and its 16 bytes end
// at 29. Unpacked, the last two would be at 16 and 32.
static_assert(offsetof(CK_SSL3_KEY_MAT_PARAMS, ulKeySizeInBits) == 4 &&
                  offsetof(CK_SSL3_KEY_MAT_PARAMS, ulIVSizeInBits) == 8 &&
                  offsetof(CK_SSL3_KEY_MAT_PARAMS, bIsExport) == 12 &&
                  offsetof(CK_SSL3_KEY_MAT_PARAMS, RandomInfo) == 13 &&
                  offsetof(CK_SSL3_KEY_MAT_PARAMS, pReturnedKeyMaterial) == 29,
              "CK_SSL3_KEY_MAT_PARAMS offsets");
static_assert(offsetof(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, pVersion) == 16 &&
                  offsetof(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, prfHashMechanism) == 20,
              "CK_TLS12_MASTER_KEY_DERIVE_PARAMS offsets");
// The same arrangement as the SSL3 structure, with the PRF hash added after the returned-material
// pointer: 29 + 4 = 33.
static_assert(offsetof(CK_TLS12_KEY_MAT_PARAMS, bIsExport) == 12 &&
                  offsetof(CK_TLS12_KEY_MAT_PARAMS, RandomInfo) == 13 &&
                  offsetof(CK_TLS12_KEY_MAT_PARAMS, pReturnedKeyMaterial) == 29 &&
                  offsetof(CK_TLS12_KEY_MAT_PARAMS, prfHashMechanism) == 33,
              "CK_TLS12_KEY_MAT_PARAMS offsets");
static_assert(offsetof(CK_TLS_MAC_PARAMS, ulMacLength) == 4 && offsetof(CK_TLS_MAC_PARAMS, ulServerOrClient) == 8,
              "CK_TLS_MAC_PARAMS offsets");
// RandomInfo is embedded here too: 12 + 16 = 28 for pContextData.
static_assert(offsetof(CK_TLS_KDF_PARAMS, pLabel) == 4 && offsetof(CK_TLS_KDF_PARAMS, ulLabelLength) == 8 &&
                  offsetof(CK_TLS_KDF_PARAMS, RandomInfo) == 12 && offsetof(CK_TLS_KDF_PARAMS, pContextData) == 28 &&
                  offsetof(CK_TLS_KDF_PARAMS, ulContextDataLength) == 32,
              "CK_TLS_KDF_PARAMS offsets");
static_assert(offsetof(CK_PRF_DATA_PARAM, pValue) == 4 && offsetof(CK_PRF_DATA_PARAM, ulValueLen) == 8,
              "CK_PRF_DATA_PARAM offsets");
static_assert(offsetof(CK_SP800_108_COUNTER_FORMAT, ulWidthInBits) == 1, "CK_SP800_108_COUNTER_FORMAT offsets");
static_assert(offsetof(CK_SP800_108_DKM_LENGTH_FORMAT, bLittleEndian) == 4 &&
                  offsetof(CK_SP800_108_DKM_LENGTH_FORMAT, ulWidthInBits) == 5,
              "CK_SP800_108_DKM_LENGTH_FORMAT offsets");
static_assert(offsetof(CK_DERIVED_KEY, ulAttributeCount) == 4 && offsetof(CK_DERIVED_KEY, phKey) == 8,
              "CK_DERIVED_KEY offsets");
static_assert(offsetof(CK_SP800_108_KDF_PARAMS, ulNumberOfDataParams) == 4 &&
                  offsetof(CK_SP800_108_KDF_PARAMS, pDataParams) == 8 &&
                  offsetof(CK_SP800_108_KDF_PARAMS, ulAdditionalDerivedKeys) == 12 &&
                  offsetof(CK_SP800_108_KDF_PARAMS, pAdditionalDerivedKeys) == 16,
              "CK_SP800_108_KDF_PARAMS offsets");
// The IV length and pointer come before the additional keys, moving those from 12 and 16 in the
// counterpart above to 20 and 24. The two structures are therefore not interchangeable.
static_assert(offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, pDataParams) == 8 &&
                  offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, ulIVLen) == 12 &&
                  offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, pIV) == 16 &&
                  offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, ulAdditionalDerivedKeys) == 20 &&
                  offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, pAdditionalDerivedKeys) == 24,
              "CK_SP800_108_FEEDBACK_KDF_PARAMS offsets");
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == 24 && offsetof(CK_C_INITIALIZE_ARGS, flags) == 16,
              "CK_C_INITIALIZE_ARGS layout");

// The function list is packed too: the 68 pointers follow the 2-byte version
// without a gap.
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == 2, "C_Initialize follows the version");
// C_Initialize has index 0, so the last of 68 entries has index 67: 2 + 67 * 4 = 270. An entry
// added or dropped in between moves this offset, and calls through the later slots would reach the
// wrong function.
static_assert(offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent) == 2 + 67 * sizeof(void*), "68 functions in order");
// 2 + 272 = 274 bytes, so nothing follows the last pointer.
static_assert(sizeof(CK_FUNCTION_LIST) == 2 + 68 * sizeof(void*), "CK_FUNCTION_LIST size");

// A template block as templateSize and buildTemplate lay it out: the
// CK_ATTRIBUTE entries, then each value in turn, its offset rounded up to
// kTemplateValueAlignment (roundUpSize, which is not constexpr). On the packed
// layout that is one byte: values follow each other without gaps.
static_assert(kTemplateValueAlignment == 1, "no padding between template values");
// Integer division drops the remainder after alignment - 1 is added, which rounds up. With an
// alignment of 1 the offset comes back unchanged (41 stays 41); with 4 it would become 44. Nothing
// here compares this with roundUpSize, so a change to one has to be made in the other.
constexpr size_t alignValue(size_t offset) {
  return (offset + kTemplateValueAlignment - 1) / kTemplateValueAlignment * kTemplateValueAlignment;
}

// {CKA_CLASS, CKA_TOKEN, CKA_LABEL} with {Integer 4, Boolean true, "ab"}.
constexpr size_t kEntries = 3 * sizeof(CK_ATTRIBUTE);
constexpr size_t kClassValueAt = alignValue(kEntries);
// An integer value occupies a whole CK_ULONG, 4 bytes on this target: 36 + 4 = 40.
constexpr size_t kTokenValueAt = alignValue(kClassValueAt + sizeof(CK_ULONG));
constexpr size_t kLabelValueAt = alignValue(kTokenValueAt + sizeof(CK_BBOOL));
// The 2 is the length of "ab" without a terminating zero. The end of the block is not rounded up.
constexpr size_t kTemplateSize = kLabelValueAt + 2;

static_assert(kEntries == 36, "three entries");
static_assert(kClassValueAt == 36, "integer value right after the entries");
static_assert(kTokenValueAt == 40, "boolean value right after the integer");
static_assert(kLabelValueAt == 41, "string value right after the boolean");
// These constants are computed here and not by calling templateSize or buildTemplate, so a change
// to the order or spacing used there has to be repeated here for the check to keep its meaning.
static_assert(kTemplateSize == 43, "3*12 + 4 + 1 + 2 bytes, no gaps");

}  // namespace
