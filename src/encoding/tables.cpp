// The constant tables: the parameter kind of every mechanism the bridge can
// encode, and the value kind of every attribute type it knows. The v2.01 rows
// stand as they are; the types later versions defined stand in rows of their
// own beside them.
#include <algorithm>
#include <array>
#include <cstddef>

#include "encoding.h"

namespace {

struct MechanismRow {
  uint32_t type;
  ParamKind kind;
};

// Grouped by kind. Eight values stand twice, under the two names v2.01 gives
// them (CAST5 and CAST128); both rows carry the same kind.
constexpr MechanismRow kMechanisms[] = {
    {0x0000, PARAM_NONE},                     // CKM_RSA_PKCS_KEY_PAIR_GEN
    {0x0001, PARAM_NONE},                     // CKM_RSA_PKCS
    {0x0002, PARAM_NONE},                     // CKM_RSA_9796
    {0x0003, PARAM_NONE},                     // CKM_RSA_X_509
    {0x0004, PARAM_NONE},                     // CKM_MD2_RSA_PKCS
    {0x0005, PARAM_NONE},                     // CKM_MD5_RSA_PKCS
    {0x0006, PARAM_NONE},                     // CKM_SHA1_RSA_PKCS
    {0x0010, PARAM_NONE},                     // CKM_DSA_KEY_PAIR_GEN
    {0x0011, PARAM_NONE},                     // CKM_DSA
    {0x0012, PARAM_NONE},                     // CKM_DSA_SHA1
    {0x1020, PARAM_NONE},                     // CKM_FORTEZZA_TIMESTAMP
    {0x1040, PARAM_NONE},                     // CKM_ECDSA_KEY_PAIR_GEN
    {0x1041, PARAM_NONE},                     // CKM_ECDSA
    {0x1042, PARAM_NONE},                     // CKM_ECDSA_SHA1
    {0x0020, PARAM_NONE},                     // CKM_DH_PKCS_KEY_PAIR_GEN
    {0x1010, PARAM_NONE},                     // CKM_KEA_KEY_PAIR_GEN
    {0x0350, PARAM_NONE},                     // CKM_GENERIC_SECRET_KEY_GEN
    {0x0100, PARAM_NONE},                     // CKM_RC2_KEY_GEN
    {0x0110, PARAM_NONE},                     // CKM_RC4_KEY_GEN
    {0x0111, PARAM_NONE},                     // CKM_RC4
    {0x0330, PARAM_NONE},                     // CKM_RC5_KEY_GEN
    {0x0120, PARAM_NONE},                     // CKM_DES_KEY_GEN
    {0x0130, PARAM_NONE},                     // CKM_DES2_KEY_GEN
    {0x0131, PARAM_NONE},                     // CKM_DES3_KEY_GEN
    {0x0300, PARAM_NONE},                     // CKM_CAST_KEY_GEN
    {0x0310, PARAM_NONE},                     // CKM_CAST3_KEY_GEN
    {0x0320, PARAM_NONE},                     // CKM_CAST5_KEY_GEN
    {0x0320, PARAM_NONE},                     // CKM_CAST128_KEY_GEN
    {0x0340, PARAM_NONE},                     // CKM_IDEA_KEY_GEN
    {0x0140, PARAM_NONE},                     // CKM_CDMF_KEY_GEN
    {0x0121, PARAM_NONE},                     // CKM_DES_ECB
    {0x0132, PARAM_NONE},                     // CKM_DES3_ECB
    {0x0301, PARAM_NONE},                     // CKM_CAST_ECB
    {0x0311, PARAM_NONE},                     // CKM_CAST3_ECB
    {0x0321, PARAM_NONE},                     // CKM_CAST5_ECB
    {0x0321, PARAM_NONE},                     // CKM_CAST128_ECB
    {0x0341, PARAM_NONE},                     // CKM_IDEA_ECB
    {0x0141, PARAM_NONE},                     // CKM_CDMF_ECB
    {0x0123, PARAM_NONE},                     // CKM_DES_MAC
    {0x0134, PARAM_NONE},                     // CKM_DES3_MAC
    {0x0303, PARAM_NONE},                     // CKM_CAST_MAC
    {0x0313, PARAM_NONE},                     // CKM_CAST3_MAC
    {0x0323, PARAM_NONE},                     // CKM_CAST5_MAC
    {0x0323, PARAM_NONE},                     // CKM_CAST128_MAC
    {0x0343, PARAM_NONE},                     // CKM_IDEA_MAC
    {0x0143, PARAM_NONE},                     // CKM_CDMF_MAC
    {0x1000, PARAM_NONE},                     // CKM_SKIPJACK_KEY_GEN
    {0x1008, PARAM_NONE},                     // CKM_SKIPJACK_WRAP
    {0x1030, PARAM_NONE},                     // CKM_BATON_KEY_GEN
    {0x1036, PARAM_NONE},                     // CKM_BATON_WRAP
    {0x1060, PARAM_NONE},                     // CKM_JUNIPER_KEY_GEN
    {0x1065, PARAM_NONE},                     // CKM_JUNIPER_WRAP
    {0x0200, PARAM_NONE},                     // CKM_MD2
    {0x0201, PARAM_NONE},                     // CKM_MD2_HMAC
    {0x0391, PARAM_NONE},                     // CKM_MD2_KEY_DERIVATION
    {0x0210, PARAM_NONE},                     // CKM_MD5
    {0x0211, PARAM_NONE},                     // CKM_MD5_HMAC
    {0x0390, PARAM_NONE},                     // CKM_MD5_KEY_DERIVATION
    {0x0220, PARAM_NONE},                     // CKM_SHA_1
    {0x0221, PARAM_NONE},                     // CKM_SHA_1_HMAC
    {0x0392, PARAM_NONE},                     // CKM_SHA1_KEY_DERIVATION
    {0x1070, PARAM_NONE},                     // CKM_FASTHASH
    {0x0400, PARAM_NONE},                     // CKM_KEY_WRAP_LYNKS
    {0x0124, PARAM_MAC_GENERAL},              // CKM_DES_MAC_GENERAL
    {0x0135, PARAM_MAC_GENERAL},              // CKM_DES3_MAC_GENERAL
    {0x0304, PARAM_MAC_GENERAL},              // CKM_CAST_MAC_GENERAL
    {0x0314, PARAM_MAC_GENERAL},              // CKM_CAST3_MAC_GENERAL
    {0x0324, PARAM_MAC_GENERAL},              // CKM_CAST5_MAC_GENERAL
    {0x0324, PARAM_MAC_GENERAL},              // CKM_CAST128_MAC_GENERAL
    {0x0344, PARAM_MAC_GENERAL},              // CKM_IDEA_MAC_GENERAL
    {0x0144, PARAM_MAC_GENERAL},              // CKM_CDMF_MAC_GENERAL
    {0x0202, PARAM_MAC_GENERAL},              // CKM_MD2_HMAC_GENERAL
    {0x0212, PARAM_MAC_GENERAL},              // CKM_MD5_HMAC_GENERAL
    {0x0222, PARAM_MAC_GENERAL},              // CKM_SHA_1_HMAC_GENERAL
    {0x0380, PARAM_MAC_GENERAL},              // CKM_SSL3_MD5_MAC
    {0x0381, PARAM_MAC_GENERAL},              // CKM_SSL3_SHA1_MAC
    {0x0365, PARAM_EXTRACT},                  // CKM_EXTRACT_KEY_FROM_KEY
    {0x0122, PARAM_IV},                       // CKM_DES_CBC
    {0x0133, PARAM_IV},                       // CKM_DES3_CBC
    {0x0302, PARAM_IV},                       // CKM_CAST_CBC
    {0x0312, PARAM_IV},                       // CKM_CAST3_CBC
    {0x0322, PARAM_IV},                       // CKM_CAST5_CBC
    {0x0322, PARAM_IV},                       // CKM_CAST128_CBC
    {0x0342, PARAM_IV},                       // CKM_IDEA_CBC
    {0x0142, PARAM_IV},                       // CKM_CDMF_CBC
    {0x0125, PARAM_IV},                       // CKM_DES_CBC_PAD
    {0x0136, PARAM_IV},                       // CKM_DES3_CBC_PAD
    {0x0305, PARAM_IV},                       // CKM_CAST_CBC_PAD
    {0x0315, PARAM_IV},                       // CKM_CAST3_CBC_PAD
    {0x0325, PARAM_IV},                       // CKM_CAST5_CBC_PAD
    {0x0325, PARAM_IV},                       // CKM_CAST128_CBC_PAD
    {0x0345, PARAM_IV},                       // CKM_IDEA_CBC_PAD
    {0x0145, PARAM_IV},                       // CKM_CDMF_CBC_PAD
    {0x0362, PARAM_KEY_DERIVATION_STRING},    // CKM_CONCATENATE_BASE_AND_DATA
    {0x0363, PARAM_KEY_DERIVATION_STRING},    // CKM_CONCATENATE_DATA_AND_BASE
    {0x0364, PARAM_KEY_DERIVATION_STRING},    // CKM_XOR_BASE_AND_DATA
    {0x0021, PARAM_BIG_INTEGER},              // CKM_DH_PKCS_DERIVE
    {0x0360, PARAM_OBJECT_HANDLE},            // CKM_CONCATENATE_BASE_AND_KEY
    {0x0101, PARAM_RC2},                      // CKM_RC2_ECB
    {0x0103, PARAM_RC2},                      // CKM_RC2_MAC
    {0x0102, PARAM_RC2_CBC},                  // CKM_RC2_CBC
    {0x0105, PARAM_RC2_CBC},                  // CKM_RC2_CBC_PAD
    {0x0104, PARAM_RC2_MAC_GENERAL},          // CKM_RC2_MAC_GENERAL
    {0x0331, PARAM_RC5},                      // CKM_RC5_ECB
    {0x0333, PARAM_RC5},                      // CKM_RC5_MAC
    {0x0332, PARAM_RC5_CBC},                  // CKM_RC5_CBC
    {0x0335, PARAM_RC5_CBC},                  // CKM_RC5_CBC_PAD
    {0x0334, PARAM_RC5_MAC_GENERAL},          // CKM_RC5_MAC_GENERAL
    {0x03A0, PARAM_PBE},                      // CKM_PBE_MD2_DES_CBC
    {0x03A1, PARAM_PBE},                      // CKM_PBE_MD5_DES_CBC
    {0x03A2, PARAM_PBE},                      // CKM_PBE_MD5_CAST_CBC
    {0x03A3, PARAM_PBE},                      // CKM_PBE_MD5_CAST3_CBC
    {0x03A4, PARAM_PBE},                      // CKM_PBE_MD5_CAST5_CBC
    {0x03A4, PARAM_PBE},                      // CKM_PBE_MD5_CAST128_CBC
    {0x03A5, PARAM_PBE},                      // CKM_PBE_SHA1_CAST5_CBC
    {0x03A5, PARAM_PBE},                      // CKM_PBE_SHA1_CAST128_CBC
    {0x03A6, PARAM_PBE},                      // CKM_PBE_SHA1_RC4_128
    {0x03A7, PARAM_PBE},                      // CKM_PBE_SHA1_RC4_40
    {0x03A8, PARAM_PBE},                      // CKM_PBE_SHA1_DES3_EDE_CBC
    {0x03A9, PARAM_PBE},                      // CKM_PBE_SHA1_DES2_EDE_CBC
    {0x03AA, PARAM_PBE},                      // CKM_PBE_SHA1_RC2_128_CBC
    {0x03AB, PARAM_PBE},                      // CKM_PBE_SHA1_RC2_40_CBC
    {0x03C0, PARAM_PBE},                      // CKM_PBA_SHA1_WITH_SHA1_HMAC
    {0x1001, PARAM_IV24},                     // CKM_SKIPJACK_ECB64
    {0x1002, PARAM_IV24},                     // CKM_SKIPJACK_CBC64
    {0x1003, PARAM_IV24},                     // CKM_SKIPJACK_OFB64
    {0x1004, PARAM_IV24},                     // CKM_SKIPJACK_CFB64
    {0x1005, PARAM_IV24},                     // CKM_SKIPJACK_CFB32
    {0x1006, PARAM_IV24},                     // CKM_SKIPJACK_CFB16
    {0x1007, PARAM_IV24},                     // CKM_SKIPJACK_CFB8
    {0x1031, PARAM_IV24},                     // CKM_BATON_ECB128
    {0x1032, PARAM_IV24},                     // CKM_BATON_ECB96
    {0x1033, PARAM_IV24},                     // CKM_BATON_CBC128
    {0x1034, PARAM_IV24},                     // CKM_BATON_COUNTER
    {0x1035, PARAM_IV24},                     // CKM_BATON_SHUFFLE
    {0x1061, PARAM_IV24},                     // CKM_JUNIPER_ECB128
    {0x1062, PARAM_IV24},                     // CKM_JUNIPER_CBC128
    {0x1063, PARAM_IV24},                     // CKM_JUNIPER_COUNTER
    {0x1064, PARAM_IV24},                     // CKM_JUNIPER_SHUFFLE
    {0x1011, PARAM_KEA_DERIVE},               // CKM_KEA_KEY_DERIVE
    {0x0401, PARAM_KEY_WRAP_SET_OAEP},        // CKM_KEY_WRAP_SET_OAEP
    {0x0370, PARAM_SSL3_PRE_MASTER},          // CKM_SSL3_PRE_MASTER_KEY_GEN
    {0x1009, PARAM_SKIPJACK_PRIVATE_WRAP},    // CKM_SKIPJACK_PRIVATE_WRAP
    {0x100A, PARAM_SKIPJACK_RELAYX},          // CKM_SKIPJACK_RELAYX
    {0x0371, PARAM_SSL3_MASTER_KEY_DERIVE},   // CKM_SSL3_MASTER_KEY_DERIVE
    {0x0372, PARAM_SSL3_KEY_AND_MAC_DERIVE},  // CKM_SSL3_KEY_AND_MAC_DERIVE
};
static_assert(sizeof kMechanisms / sizeof kMechanisms[0] == 146, "mechanism rows");

// Mechanisms that later versions of the standard (2.20 to 3.0) defined, at
// values v2.01 left unassigned. None of them is in kMechanisms.
constexpr MechanismRow kLaterMechanisms[] = {
    {0x0009, PARAM_RSA_PKCS_OAEP},          // CKM_RSA_PKCS_OAEP
    {0x000D, PARAM_RSA_PKCS_PSS},           // CKM_RSA_PKCS_PSS
    {0x000E, PARAM_RSA_PKCS_PSS},           // CKM_SHA1_RSA_PKCS_PSS
    {0x0040, PARAM_NONE},                   // CKM_SHA256_RSA_PKCS
    {0x0041, PARAM_NONE},                   // CKM_SHA384_RSA_PKCS
    {0x0042, PARAM_NONE},                   // CKM_SHA512_RSA_PKCS
    {0x0043, PARAM_RSA_PKCS_PSS},           // CKM_SHA256_RSA_PKCS_PSS
    {0x0044, PARAM_RSA_PKCS_PSS},           // CKM_SHA384_RSA_PKCS_PSS
    {0x0045, PARAM_RSA_PKCS_PSS},           // CKM_SHA512_RSA_PKCS_PSS
    {0x0046, PARAM_NONE},                   // CKM_SHA224_RSA_PKCS
    {0x0047, PARAM_RSA_PKCS_PSS},           // CKM_SHA224_RSA_PKCS_PSS
    {0x0013, PARAM_NONE},                   // CKM_DSA_SHA224
    {0x0014, PARAM_NONE},                   // CKM_DSA_SHA256
    {0x0015, PARAM_NONE},                   // CKM_DSA_SHA384
    {0x0016, PARAM_NONE},                   // CKM_DSA_SHA512
    {0x2000, PARAM_NONE},                   // CKM_DSA_PARAMETER_GEN
    {0x2001, PARAM_NONE},                   // CKM_DH_PKCS_PARAMETER_GEN
    {0x0255, PARAM_NONE},                   // CKM_SHA224
    {0x0256, PARAM_NONE},                   // CKM_SHA224_HMAC
    {0x0257, PARAM_MAC_GENERAL},            // CKM_SHA224_HMAC_GENERAL
    {0x0250, PARAM_NONE},                   // CKM_SHA256
    {0x0251, PARAM_NONE},                   // CKM_SHA256_HMAC
    {0x0252, PARAM_MAC_GENERAL},            // CKM_SHA256_HMAC_GENERAL
    {0x0260, PARAM_NONE},                   // CKM_SHA384
    {0x0261, PARAM_NONE},                   // CKM_SHA384_HMAC
    {0x0262, PARAM_MAC_GENERAL},            // CKM_SHA384_HMAC_GENERAL
    {0x0270, PARAM_NONE},                   // CKM_SHA512
    {0x0271, PARAM_NONE},                   // CKM_SHA512_HMAC
    {0x0272, PARAM_MAC_GENERAL},            // CKM_SHA512_HMAC_GENERAL
    {0x0137, PARAM_MAC_GENERAL},            // CKM_DES3_CMAC_GENERAL
    {0x0138, PARAM_NONE},                   // CKM_DES3_CMAC
    {0x1043, PARAM_NONE},                   // CKM_ECDSA_SHA224
    {0x1044, PARAM_NONE},                   // CKM_ECDSA_SHA256
    {0x1045, PARAM_NONE},                   // CKM_ECDSA_SHA384
    {0x1046, PARAM_NONE},                   // CKM_ECDSA_SHA512
    {0x1050, PARAM_ECDH1_DERIVE},           // CKM_ECDH1_DERIVE
    {0x1051, PARAM_ECDH1_DERIVE},           // CKM_ECDH1_COFACTOR_DERIVE
    {0x1055, PARAM_NONE},                   // CKM_EC_EDWARDS_KEY_PAIR_GEN
    {0x1056, PARAM_NONE},                   // CKM_EC_MONTGOMERY_KEY_PAIR_GEN
    {0x1057, PARAM_EDDSA},                  // CKM_EDDSA (null: pure EdDSA)
    {0x1080, PARAM_NONE},                   // CKM_AES_KEY_GEN
    {0x1081, PARAM_NONE},                   // CKM_AES_ECB
    {0x1082, PARAM_IV},                     // CKM_AES_CBC
    {0x1083, PARAM_NONE},                   // CKM_AES_MAC
    {0x1084, PARAM_MAC_GENERAL},            // CKM_AES_MAC_GENERAL
    {0x1085, PARAM_IV},                     // CKM_AES_CBC_PAD
    {0x1086, PARAM_AES_CTR},                // CKM_AES_CTR
    {0x1087, PARAM_GCM},                    // CKM_AES_GCM
    {0x1088, PARAM_CCM},                    // CKM_AES_CCM
    {0x1089, PARAM_IV},                     // CKM_AES_CTS
    {0x108A, PARAM_NONE},                   // CKM_AES_CMAC
    {0x108B, PARAM_MAC_GENERAL},            // CKM_AES_CMAC_GENERAL
    {0x108C, PARAM_NONE},                   // CKM_AES_XCBC_MAC
    {0x108D, PARAM_NONE},                   // CKM_AES_XCBC_MAC_96
    {0x2109, PARAM_OPTIONAL_IV},            // CKM_AES_KEY_WRAP
    {0x210A, PARAM_OPTIONAL_IV},            // CKM_AES_KEY_WRAP_PAD
    {0x210B, PARAM_OPTIONAL_IV},            // CKM_AES_KEY_WRAP_KWP
    {0x1100, PARAM_KEY_DERIVATION_STRING},  // CKM_DES_ECB_ENCRYPT_DATA
    {0x1101, PARAM_DES_CBC_ENCRYPT_DATA},   // CKM_DES_CBC_ENCRYPT_DATA
    {0x1102, PARAM_KEY_DERIVATION_STRING},  // CKM_DES3_ECB_ENCRYPT_DATA
    {0x1103, PARAM_DES_CBC_ENCRYPT_DATA},   // CKM_DES3_CBC_ENCRYPT_DATA
    {0x1104, PARAM_KEY_DERIVATION_STRING},  // CKM_AES_ECB_ENCRYPT_DATA
    {0x1105, PARAM_AES_CBC_ENCRYPT_DATA},   // CKM_AES_CBC_ENCRYPT_DATA
    // SHA-3 digests, HMACs and key generation; RSA, ECDSA and DSA signatures with SHA-3.
    {0x02B0, PARAM_NONE},          // CKM_SHA3_256
    {0x02B1, PARAM_NONE},          // CKM_SHA3_256_HMAC
    {0x02B2, PARAM_MAC_GENERAL},   // CKM_SHA3_256_HMAC_GENERAL
    {0x02B3, PARAM_NONE},          // CKM_SHA3_256_KEY_GEN
    {0x02B5, PARAM_NONE},          // CKM_SHA3_224
    {0x02B6, PARAM_NONE},          // CKM_SHA3_224_HMAC
    {0x02B7, PARAM_MAC_GENERAL},   // CKM_SHA3_224_HMAC_GENERAL
    {0x02B8, PARAM_NONE},          // CKM_SHA3_224_KEY_GEN
    {0x02C0, PARAM_NONE},          // CKM_SHA3_384
    {0x02C1, PARAM_NONE},          // CKM_SHA3_384_HMAC
    {0x02C2, PARAM_MAC_GENERAL},   // CKM_SHA3_384_HMAC_GENERAL
    {0x02C3, PARAM_NONE},          // CKM_SHA3_384_KEY_GEN
    {0x02D0, PARAM_NONE},          // CKM_SHA3_512
    {0x02D1, PARAM_NONE},          // CKM_SHA3_512_HMAC
    {0x02D2, PARAM_MAC_GENERAL},   // CKM_SHA3_512_HMAC_GENERAL
    {0x02D3, PARAM_NONE},          // CKM_SHA3_512_KEY_GEN
    {0x0060, PARAM_NONE},          // CKM_SHA3_256_RSA_PKCS
    {0x0061, PARAM_NONE},          // CKM_SHA3_384_RSA_PKCS
    {0x0062, PARAM_NONE},          // CKM_SHA3_512_RSA_PKCS
    {0x0063, PARAM_RSA_PKCS_PSS},  // CKM_SHA3_256_RSA_PKCS_PSS
    {0x0064, PARAM_RSA_PKCS_PSS},  // CKM_SHA3_384_RSA_PKCS_PSS
    {0x0065, PARAM_RSA_PKCS_PSS},  // CKM_SHA3_512_RSA_PKCS_PSS
    {0x0066, PARAM_NONE},          // CKM_SHA3_224_RSA_PKCS
    {0x0067, PARAM_RSA_PKCS_PSS},  // CKM_SHA3_224_RSA_PKCS_PSS
    {0x1047, PARAM_NONE},          // CKM_ECDSA_SHA3_224
    {0x1048, PARAM_NONE},          // CKM_ECDSA_SHA3_256
    {0x1049, PARAM_NONE},          // CKM_ECDSA_SHA3_384
    {0x104A, PARAM_NONE},          // CKM_ECDSA_SHA3_512
    {0x0018, PARAM_NONE},          // CKM_DSA_SHA3_224
    {0x0019, PARAM_NONE},          // CKM_DSA_SHA3_256
    {0x001A, PARAM_NONE},          // CKM_DSA_SHA3_384
    {0x001B, PARAM_NONE},          // CKM_DSA_SHA3_512
    // Key derivation by hashing the base key.
    {0x0393, PARAM_NONE},  // CKM_SHA256_KEY_DERIVATION
    {0x0394, PARAM_NONE},  // CKM_SHA384_KEY_DERIVATION
    {0x0395, PARAM_NONE},  // CKM_SHA512_KEY_DERIVATION
    {0x0396, PARAM_NONE},  // CKM_SHA224_KEY_DERIVATION
    {0x0397, PARAM_NONE},  // CKM_SHA3_256_KEY_DERIVATION
    {0x0398, PARAM_NONE},  // CKM_SHA3_224_KEY_DERIVATION
    {0x0399, PARAM_NONE},  // CKM_SHA3_384_KEY_DERIVATION
    {0x039A, PARAM_NONE},  // CKM_SHA3_512_KEY_DERIVATION
    // SSL 3.0 and TLS 1.0 to 1.2.
    {0x0373, PARAM_SSL3_MASTER_KEY_DERIVE},   // CKM_SSL3_MASTER_KEY_DERIVE_DH
    {0x0374, PARAM_SSL3_PRE_MASTER},          // CKM_TLS_PRE_MASTER_KEY_GEN
    {0x0375, PARAM_SSL3_MASTER_KEY_DERIVE},   // CKM_TLS_MASTER_KEY_DERIVE
    {0x0376, PARAM_SSL3_KEY_AND_MAC_DERIVE},  // CKM_TLS_KEY_AND_MAC_DERIVE
    {0x0377, PARAM_SSL3_MASTER_KEY_DERIVE},   // CKM_TLS_MASTER_KEY_DERIVE_DH
    {0x03E0, PARAM_TLS12_MASTER_KEY_DERIVE},  // CKM_TLS12_MASTER_KEY_DERIVE
    {0x03E1, PARAM_TLS12_KEY_MAT},            // CKM_TLS12_KEY_AND_MAC_DERIVE
    {0x03E2, PARAM_TLS12_MASTER_KEY_DERIVE},  // CKM_TLS12_MASTER_KEY_DERIVE_DH
    {0x03E3, PARAM_TLS12_KEY_MAT},            // CKM_TLS12_KEY_SAFE_DERIVE
    {0x03E4, PARAM_TLS_MAC},                  // CKM_TLS_MAC
    {0x03E5, PARAM_TLS_KDF},                  // CKM_TLS_KDF
    // NIST SP 800-108 key derivation.
    {0x03AC, PARAM_SP800_108_KDF},           // CKM_SP800_108_COUNTER_KDF
    {0x03AD, PARAM_SP800_108_FEEDBACK_KDF},  // CKM_SP800_108_FEEDBACK_KDF
    {0x03AE, PARAM_SP800_108_KDF},           // CKM_SP800_108_DOUBLE_PIPELINE_KDF
    // PBKDF2.
    {0x03B0, PARAM_PKCS5_PBKD2},  // CKM_PKCS5_PBKD2
    // Camellia and SEED.
    {0x0550, PARAM_NONE},                   // CKM_CAMELLIA_KEY_GEN
    {0x0551, PARAM_NONE},                   // CKM_CAMELLIA_ECB
    {0x0552, PARAM_IV},                     // CKM_CAMELLIA_CBC
    {0x0553, PARAM_NONE},                   // CKM_CAMELLIA_MAC
    {0x0554, PARAM_MAC_GENERAL},            // CKM_CAMELLIA_MAC_GENERAL
    {0x0555, PARAM_IV},                     // CKM_CAMELLIA_CBC_PAD
    {0x0556, PARAM_KEY_DERIVATION_STRING},  // CKM_CAMELLIA_ECB_ENCRYPT_DATA
    {0x0557, PARAM_AES_CBC_ENCRYPT_DATA},   // CKM_CAMELLIA_CBC_ENCRYPT_DATA
    {0x0650, PARAM_NONE},                   // CKM_SEED_KEY_GEN
    {0x0651, PARAM_NONE},                   // CKM_SEED_ECB
    {0x0652, PARAM_IV},                     // CKM_SEED_CBC
    {0x0653, PARAM_NONE},                   // CKM_SEED_MAC
    {0x0654, PARAM_MAC_GENERAL},            // CKM_SEED_MAC_GENERAL
    {0x0655, PARAM_IV},                     // CKM_SEED_CBC_PAD
    {0x0656, PARAM_KEY_DERIVATION_STRING},  // CKM_SEED_ECB_ENCRYPT_DATA
    {0x0657, PARAM_AES_CBC_ENCRYPT_DATA},   // CKM_SEED_CBC_ENCRYPT_DATA
    // ChaCha20, Poly1305 and ChaCha20-Poly1305; HKDF.
    {0x1225, PARAM_NONE},               // CKM_CHACHA20_KEY_GEN
    {0x1226, PARAM_CHACHA20},           // CKM_CHACHA20
    {0x1227, PARAM_NONE},               // CKM_POLY1305_KEY_GEN
    {0x1228, PARAM_NONE},               // CKM_POLY1305
    {0x4021, PARAM_CHACHA20_POLY1305},  // CKM_CHACHA20_POLY1305
    {0x402A, PARAM_HKDF},               // CKM_HKDF_DERIVE
    {0x402B, PARAM_HKDF},               // CKM_HKDF_DATA
    {0x402C, PARAM_NONE},               // CKM_HKDF_KEY_GEN
};
static_assert(sizeof kLaterMechanisms / sizeof kLaterMechanisms[0] == 142, "later mechanism rows");

struct AttributeRow {
  uint32_t type;
  ValueKind kind;
};

// In ascending order of type.
constexpr AttributeRow kAttributes[] = {
    {0x000, VALUE_INT},          // CKA_CLASS
    {0x001, VALUE_BOOL},         // CKA_TOKEN
    {0x002, VALUE_BOOL},         // CKA_PRIVATE
    {0x003, VALUE_STRING},       // CKA_LABEL
    {0x010, VALUE_STRING},       // CKA_APPLICATION
    {0x011, VALUE_BYTES},        // CKA_VALUE
    {0x080, VALUE_INT},          // CKA_CERTIFICATE_TYPE
    {0x081, VALUE_BYTES},        // CKA_ISSUER
    {0x082, VALUE_BYTES},        // CKA_SERIAL_NUMBER
    {0x100, VALUE_INT},          // CKA_KEY_TYPE
    {0x101, VALUE_BYTES},        // CKA_SUBJECT
    {0x102, VALUE_BYTES},        // CKA_ID
    {0x103, VALUE_BOOL},         // CKA_SENSITIVE
    {0x104, VALUE_BOOL},         // CKA_ENCRYPT
    {0x105, VALUE_BOOL},         // CKA_DECRYPT
    {0x106, VALUE_BOOL},         // CKA_WRAP
    {0x107, VALUE_BOOL},         // CKA_UNWRAP
    {0x108, VALUE_BOOL},         // CKA_SIGN
    {0x109, VALUE_BOOL},         // CKA_SIGN_RECOVER
    {0x10A, VALUE_BOOL},         // CKA_VERIFY
    {0x10B, VALUE_BOOL},         // CKA_VERIFY_RECOVER
    {0x10C, VALUE_BOOL},         // CKA_DERIVE
    {0x110, VALUE_DATE},         // CKA_START_DATE
    {0x111, VALUE_DATE},         // CKA_END_DATE
    {0x120, VALUE_BIG_INTEGER},  // CKA_MODULUS
    {0x121, VALUE_INT},          // CKA_MODULUS_BITS
    {0x122, VALUE_BIG_INTEGER},  // CKA_PUBLIC_EXPONENT
    {0x123, VALUE_BIG_INTEGER},  // CKA_PRIVATE_EXPONENT
    {0x124, VALUE_BIG_INTEGER},  // CKA_PRIME_1
    {0x125, VALUE_BIG_INTEGER},  // CKA_PRIME_2
    {0x126, VALUE_BIG_INTEGER},  // CKA_EXPONENT_1
    {0x127, VALUE_BIG_INTEGER},  // CKA_EXPONENT_2
    {0x128, VALUE_BIG_INTEGER},  // CKA_COEFFICIENT
    {0x130, VALUE_BIG_INTEGER},  // CKA_PRIME
    {0x131, VALUE_BIG_INTEGER},  // CKA_SUBPRIME
    {0x132, VALUE_BIG_INTEGER},  // CKA_BASE
    {0x160, VALUE_INT},          // CKA_VALUE_BITS
    {0x161, VALUE_INT},          // CKA_VALUE_LEN
    {0x162, VALUE_BOOL},         // CKA_EXTRACTABLE
    {0x163, VALUE_BOOL},         // CKA_LOCAL
    {0x164, VALUE_BOOL},         // CKA_NEVER_EXTRACTABLE
    {0x165, VALUE_BOOL},         // CKA_ALWAYS_SENSITIVE
    {0x170, VALUE_BOOL},         // CKA_MODIFIABLE
};
static_assert(sizeof kAttributes / sizeof kAttributes[0] == 43, "attribute rows");

// Attributes that later versions defined, at values v2.01 left unassigned,
// and the two EC key attributes of v2.01 that its own EC mechanisms need
// (0x180, named CKA_ECDSA_PARAMS in v2.01, and 0x181). In ascending order.
constexpr AttributeRow kLaterAttributes[] = {
    {0x012, VALUE_BYTES},           // CKA_OBJECT_ID
    {0x084, VALUE_BYTES},           // CKA_OWNER
    {0x085, VALUE_BYTES},           // CKA_ATTR_TYPES
    {0x086, VALUE_BOOL},            // CKA_TRUSTED
    {0x087, VALUE_INT},             // CKA_CERTIFICATE_CATEGORY
    {0x088, VALUE_INT},             // CKA_JAVA_MIDP_SECURITY_DOMAIN
    {0x089, VALUE_STRING},          // CKA_URL
    {0x08A, VALUE_BYTES},           // CKA_HASH_OF_SUBJECT_PUBLIC_KEY
    {0x08B, VALUE_BYTES},           // CKA_HASH_OF_ISSUER_PUBLIC_KEY
    {0x08C, VALUE_INT},             // CKA_NAME_HASH_ALGORITHM
    {0x090, VALUE_BYTES},           // CKA_CHECK_VALUE
    {0x129, VALUE_BYTES},           // CKA_PUBLIC_KEY_INFO
    {0x133, VALUE_INT},             // CKA_PRIME_BITS
    {0x134, VALUE_INT},             // CKA_SUBPRIME_BITS
    {0x166, VALUE_INT},             // CKA_KEY_GEN_MECHANISM
    {0x171, VALUE_BOOL},            // CKA_COPYABLE
    {0x172, VALUE_BOOL},            // CKA_DESTROYABLE
    {0x180, VALUE_BYTES},           // CKA_EC_PARAMS (CKA_ECDSA_PARAMS)
    {0x181, VALUE_BYTES},           // CKA_EC_POINT
    {0x202, VALUE_BOOL},            // CKA_ALWAYS_AUTHENTICATE
    {0x210, VALUE_BOOL},            // CKA_WRAP_WITH_TRUSTED
    {0x300, VALUE_INT},             // CKA_HW_FEATURE_TYPE
    {0x301, VALUE_BOOL},            // CKA_RESET_ON_INIT
    {0x302, VALUE_BOOL},            // CKA_HAS_RESET
    {0x500, VALUE_INT},             // CKA_MECHANISM_TYPE
    {0x40000600, VALUE_INT_ARRAY},  // CKA_ALLOWED_MECHANISMS
};
static_assert(sizeof kLaterAttributes / sizeof kLaterAttributes[0] == 26, "later attribute rows");

// A Cryptoki type as the 32-bit value the tables hold; a value beyond 32
// bits (which no Java int yields) matches no row.
bool asTableType(CK_ULONG type, uint32_t* out) {
  if (type > 0xFFFFFFFFUL) return false;
  *out = static_cast<uint32_t>(type);
  return true;
}

// The rows of both tables of a kind, v2.01 first, sorted by type at compile
// time for a binary search. The sort is stable, so where a type stands in
// more than one row the first of them in table order comes first, and a
// lookup answers what a scan of the tables in order would.
template <typename Row, size_t N1, size_t N2>
constexpr std::array<Row, N1 + N2> sortedByType(const Row (&first)[N1], const Row (&second)[N2]) {
  std::array<Row, N1 + N2> rows{};
  size_t n = 0;
  for (const Row& row : first) rows[n++] = row;
  for (const Row& row : second) rows[n++] = row;
  for (size_t i = 1; i < n; i++) {
    Row row = rows[i];
    size_t j = i;
    for (; j > 0 && rows[j - 1].type > row.type; j--) rows[j] = rows[j - 1];
    rows[j] = row;
  }
  return rows;
}

constexpr auto kMechanismIndex = sortedByType(kMechanisms, kLaterMechanisms);
constexpr auto kAttributeIndex = sortedByType(kAttributes, kLaterAttributes);

// The first row of the type, or null.
template <typename Row, size_t N>
const Row* findRow(const std::array<Row, N>& rows, CK_ULONG type) {
  uint32_t key = 0;
  if (!asTableType(type, &key)) return nullptr;
  const Row* end = rows.data() + N;
  const Row* row = std::lower_bound(rows.data(), end, key, [](const Row& r, uint32_t k) { return r.type < k; });
  return (row != end && row->type == key) ? row : nullptr;
}

}  // namespace

ParamKind mechanismParamKind(CK_MECHANISM_TYPE type) {
  const MechanismRow* row = findRow(kMechanismIndex, type);
  return row == nullptr ? PARAM_UNKNOWN : row->kind;
}

ValueKind attributeValueKind(CK_ATTRIBUTE_TYPE type) {
  const AttributeRow* row = findRow(kAttributeIndex, type);
  return row == nullptr ? VALUE_UNKNOWN : row->kind;
}
