/*
 * Cryptoki (PKCS #11 v2.01, and the later mechanisms and attributes the
 * bridge adds beside them) declarations as the bridge, its adapter and its
 * test modules use them. Written for this project from the standard's public
 * type and function definitions.
 *
 * Layout: on 32-bit Windows every structure is packed to 1 byte and CK_ULONG
 * is 4 bytes; on Unix systems structures keep their natural alignment and
 * CK_ULONG is the platform's unsigned long (8 bytes on x86_64).
 */
#ifndef OSTREL_CRYPTOKI_H
#define OSTREL_CRYPTOKI_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The caller pops the arguments here, while JNICALL in jni_md.h is __stdcall, where the callee
   does. A callback or test module function declared without CK_CALL may take the wrong convention
   and leave the 32-bit stack off by the size of its arguments. The packing pushed next stays in
   force up to the pop after CK_FUNCTION_LIST, so a header included between the two would have its
   structures packed as well. */
#define CK_CALL __cdecl
#pragma pack(push, 1)
#else
#define CK_CALL
#endif

/* Unsigned, while jbyte is signed: the byte 0xFF is 255 here and -1 in a Java array. cryptokiBytes
   reinterprets the pointer and leaves the bits as they are. */
typedef unsigned char CK_BYTE;
typedef CK_BYTE CK_CHAR;
typedef CK_BYTE CK_UTF8CHAR;
/* One byte wide, not a C++ bool or an int. A boolean attribute therefore has a ulValueLen of 1,
   and in a packed structure the next field starts one byte after it. */
typedef CK_BYTE CK_BBOOL;
/* The types built on this one change width with it, so a buffer of them must be sized with sizeof
   and not with a literal 4 or 8. A Java int goes through ulongFromJint: -1 becomes 0xFFFFFFFF on
   both targets, where a direct cast would sign-extend it to 64 one bits on x86_64. */
typedef unsigned long CK_ULONG;
typedef long CK_LONG;
typedef CK_ULONG CK_FLAGS;

/* The pointer types carry no const, so read-only input needs a const_cast to be passed. Writing
   const CK_BYTE_PTR makes the pointer constant, not the bytes behind it. */
typedef CK_BYTE* CK_BYTE_PTR;
typedef CK_CHAR* CK_CHAR_PTR;
typedef CK_UTF8CHAR* CK_UTF8CHAR_PTR;
typedef CK_ULONG* CK_ULONG_PTR;
typedef void* CK_VOID_PTR;
typedef CK_VOID_PTR* CK_VOID_PTR_PTR;

/* Return values, slot IDs, handles and type codes are all the same integer type to the compiler.
   Swapping a session handle and an object handle in a call compiles without a warning, so argument
   order has to be checked by eye. */
typedef CK_ULONG CK_RV;
typedef CK_ULONG CK_SLOT_ID;
typedef CK_SLOT_ID* CK_SLOT_ID_PTR;
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_SESSION_HANDLE* CK_SESSION_HANDLE_PTR;
/* The module chooses the value, which can use all 64 bits on x86_64. It goes to Java through
   handleToJint, which refuses what does not fit in 32 bits, and not through jintFromUlong, which
   would cut it down to some other object's number. */
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_OBJECT_HANDLE* CK_OBJECT_HANDLE_PTR;
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_ULONG CK_KEY_TYPE;
typedef CK_ULONG CK_ATTRIBUTE_TYPE;
typedef CK_ULONG CK_MECHANISM_TYPE;
typedef CK_MECHANISM_TYPE* CK_MECHANISM_TYPE_PTR;
typedef CK_ULONG CK_USER_TYPE;
typedef CK_ULONG CK_STATE;
typedef CK_ULONG CK_NOTIFICATION;

/* The literal is an int. An attribute value must point to a CK_BBOOL variable that holds it, since
   the module reads a single byte there. */
#define CK_TRUE 1
#define CK_FALSE 0
/* All bits of an unsigned long are set: 0xFFFFFFFF on Windows, 64 one bits on x86_64.
   jintFromUlong turns both into -1. C_GetAttributeValue also leaves this value in ulValueLen for
   an attribute it could not deliver, so test for it before using the field as a length or an
   allocation size. */
#define CK_UNAVAILABLE_INFORMATION (~0UL)
/* A session limit of 0 in CK_TOKEN_INFO means no practical limit, not that no session may be
   opened. */
#define CK_EFFECTIVELY_INFINITE 0UL

/* jintFromVersion packs the two bytes into one int: version 2.40 has major 2 and minor 40 and
   becomes 2 * 256 + 40 = 552. */
typedef struct CK_VERSION {
  CK_BYTE major;
  CK_BYTE minor;
} CK_VERSION;
typedef CK_VERSION* CK_VERSION_PTR;

/* The two-byte version in front pushes flags to an odd place: offset 34 when packed, 40 with the
   natural alignment of x86_64. Reading a module's answer with the wrong packing shifts every field
   from flags on. */
typedef struct CK_INFO {
  CK_VERSION cryptokiVersion;
  /* The text is padded with blanks to the full width and has no terminating zero. Read it with its
     length of 32, since strlen would run on into flags. */
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_UTF8CHAR libraryDescription[32];
  CK_VERSION libraryVersion;
} CK_INFO;
typedef CK_INFO* CK_INFO_PTR;

typedef struct CK_SLOT_INFO {
  CK_UTF8CHAR slotDescription[64];
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
} CK_SLOT_INFO;
typedef CK_SLOT_INFO* CK_SLOT_INFO_PTR;

/* The text fields take 96 bytes in front of flags on both targets. The eleven CK_ULONG fields that
   follow take 44 bytes on Windows and 88 on x86_64, which moves the versions and utcTime. */
typedef struct CK_TOKEN_INFO {
  CK_UTF8CHAR label[32];
  CK_UTF8CHAR manufacturerID[32];
  CK_UTF8CHAR model[16];
  CK_CHAR serialNumber[16];
  CK_FLAGS flags;
  /* Two values are not counts: CK_EFFECTIVELY_INFINITE (0) and CK_UNAVAILABLE_INFORMATION. Handle
     both before comparing the limit with ulSessionCount. */
  CK_ULONG ulMaxSessionCount;
  CK_ULONG ulSessionCount;
  CK_ULONG ulMaxRwSessionCount;
  CK_ULONG ulRwSessionCount;
  /* The maximum stands before the minimum, so a positional initialiser written in the usual min,
     max order swaps the two limits unnoticed. */
  CK_ULONG ulMaxPinLen;
  CK_ULONG ulMinPinLen;
  /* This and the three memory fields after it may hold CK_UNAVAILABLE_INFORMATION, which Java sees
     as -1 after jintFromUlong. A real size of 2 GiB or more also turns negative there. */
  CK_ULONG ulTotalPublicMemory;
  CK_ULONG ulFreePublicMemory;
  CK_ULONG ulTotalPrivateMemory;
  CK_ULONG ulFreePrivateMemory;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
  /* Digits without a terminating zero, meaningful when flags has CKF_CLOCK_ON_TOKEN. Without that
     flag the content is not a time and should not be parsed. */
  CK_CHAR utcTime[16];
} CK_TOKEN_INFO;
typedef CK_TOKEN_INFO* CK_TOKEN_INFO_PTR;

typedef struct CK_SESSION_INFO {
  CK_SLOT_ID slotID;
  CK_STATE state;
  CK_FLAGS flags;
  CK_ULONG ulDeviceError;
} CK_SESSION_INFO;
typedef CK_SESSION_INFO* CK_SESSION_INFO_PTR;

/* One entry of a template. C_GetAttributeValue uses it in both directions: with pValue null the
   module stores the needed length in ulValueLen; with a buffer, ulValueLen carries the room in and
   the actual length out. A template used for a second call therefore needs its lengths set again.
   The structure only points to the value, which must outlive the call. */
typedef struct CK_ATTRIBUTE {
  CK_ATTRIBUTE_TYPE type;
  CK_VOID_PTR pValue;
  /* Counts bytes, not elements. For CKA_CLASS it is sizeof(CK_OBJECT_CLASS), which is 4 on Windows
     and 8 on x86_64. */
  CK_ULONG ulValueLen;
} CK_ATTRIBUTE;
typedef CK_ATTRIBUTE* CK_ATTRIBUTE_PTR;

/* Holds digit characters, not numbers, with leading zeros and no terminators: May is the two
   characters 0 and 5. The members are all single bytes, so the size is 8 on both targets. */
typedef struct CK_DATE {
  CK_CHAR year[4];
  CK_CHAR month[2];
  CK_CHAR day[2];
} CK_DATE;

/* Names the algorithm and points to its parameter block, in many cases one of the structures
   below. The block is not part of this structure, so it has to stay allocated while a call uses
   it. A mechanism without a parameter gets a null pointer and a length of 0. */
typedef struct CK_MECHANISM {
  CK_MECHANISM_TYPE mechanism;
  CK_VOID_PTR pParameter;
  /* The block's size in bytes as laid out on this target. For CK_RSA_PKCS_PSS_PARAMS that is 12 on
     Windows and 24 on x86_64, so use sizeof and not a fixed number. */
  CK_ULONG ulParameterLen;
} CK_MECHANISM;
typedef CK_MECHANISM* CK_MECHANISM_PTR;

/* The unit of the two key sizes depends on the mechanism: RSA counts bits, AES counts bytes. A
   range of 16 to 32 for AES thus means keys of 128 to 256 bits. */
typedef struct CK_MECHANISM_INFO {
  CK_ULONG ulMinKeySize;
  CK_ULONG ulMaxKeySize;
  CK_FLAGS flags;
} CK_MECHANISM_INFO;
typedef CK_MECHANISM_INFO* CK_MECHANISM_INFO_PTR;

/* Mechanism parameters. */
typedef CK_ULONG CK_MAC_GENERAL_PARAMS;
/* A bare number serves as the whole parameter: pParameter points to one CK_ULONG and
   ulParameterLen is its size. The value is the position of a bit, not of a byte. */
typedef CK_ULONG CK_EXTRACT_PARAMS;
typedef CK_ULONG CK_RC2_PARAMS;

/* The IV lies inside the structure, so no second block has to be kept alive. The effective key
   size is in bits. */
typedef struct CK_RC2_CBC_PARAMS {
  CK_ULONG ulEffectiveBits;
  CK_BYTE iv[8];
} CK_RC2_CBC_PARAMS;

/* Mixes units: the effective key size is in bits, the MAC length in bytes. */
typedef struct CK_RC2_MAC_GENERAL_PARAMS {
  CK_ULONG ulEffectiveBits;
  CK_ULONG ulMacLength;
} CK_RC2_MAC_GENERAL_PARAMS;

/* The word size is in bytes, so RC5 with 32-bit words is given as 4. */
typedef struct CK_RC5_PARAMS {
  CK_ULONG ulWordsize;
  CK_ULONG ulRounds;
} CK_RC5_PARAMS;

/* The IV is reached by pointer with its own length because the RC5 block is two words long: a word
   size of 4 needs an IV of 8 bytes, a word size of 8 needs 16. */
typedef struct CK_RC5_CBC_PARAMS {
  CK_ULONG ulWordsize;
  CK_ULONG ulRounds;
  CK_BYTE_PTR pIv;
  CK_ULONG ulIvLen;
} CK_RC5_CBC_PARAMS;

typedef struct CK_RC5_MAC_GENERAL_PARAMS {
  CK_ULONG ulWordsize;
  CK_ULONG ulRounds;
  CK_ULONG ulMacLength;
} CK_RC5_MAC_GENERAL_PARAMS;

/* pInitVector is an output: the module writes the generated 8-byte IV there, and no field states
   the room. The password and the salt are inputs with explicit lengths, so neither needs a
   terminating zero. */
typedef struct CK_PBE_PARAMS {
  CK_CHAR_PTR pInitVector;
  CK_CHAR_PTR pPassword;
  CK_ULONG ulPasswordLen;
  CK_CHAR_PTR pSalt;
  CK_ULONG ulSaltLen;
  CK_ULONG ulIteration;
} CK_PBE_PARAMS;

/* Parameters of mechanisms that later versions of the standard defined. */
typedef CK_ULONG CK_RSA_PKCS_MGF_TYPE;
typedef CK_ULONG CK_RSA_PKCS_OAEP_SOURCE_TYPE;
typedef CK_ULONG CK_EC_KDF_TYPE;

/* The salt length is in bytes. The hash and the mask generation function are chosen separately and
   have to be set as a pair: CKM_SHA256 goes with CKG_MGF1_SHA256, usually with an sLen of 32, the
   length of that digest. */
typedef struct CK_RSA_PKCS_PSS_PARAMS {
  CK_MECHANISM_TYPE hashAlg;
  CK_RSA_PKCS_MGF_TYPE mgf;
  CK_ULONG sLen;
} CK_RSA_PKCS_PSS_PARAMS;

/* The optional label is passed with source set to CKZ_DATA_SPECIFIED. An absent label is a null
   pSourceData with length 0, while source keeps that value. */
typedef struct CK_RSA_PKCS_OAEP_PARAMS {
  CK_MECHANISM_TYPE hashAlg;
  CK_RSA_PKCS_MGF_TYPE mgf;
  CK_RSA_PKCS_OAEP_SOURCE_TYPE source;
  CK_VOID_PTR pSourceData;
  CK_ULONG ulSourceDataLen;
} CK_RSA_PKCS_OAEP_PARAMS;

/* The layout that carries the IV's length in bits as well (ulIvBits). */
typedef struct CK_GCM_PARAMS {
  /* The IV's length is stated twice and the two must agree: an IV of 12 bytes has ulIvLen 12 and
     ulIvBits 96. */
  CK_BYTE_PTR pIv;
  CK_ULONG ulIvLen;
  CK_ULONG ulIvBits;
  CK_BYTE_PTR pAAD;
  CK_ULONG ulAADLen;
  /* In bits, unlike the AAD length just before it: a 16-byte tag is 128. The ciphertext that GCM
     returns includes the tag, so an output buffer needs ulTagBits / 8 bytes beyond the plaintext. */
  CK_ULONG ulTagBits;
} CK_GCM_PARAMS;

/* cb is the whole initial counter block. Its low ulCounterBits bits are the part that counts up,
   and the bits above them stay fixed as the nonce. */
typedef struct CK_AES_CTR_PARAMS {
  CK_ULONG ulCounterBits;
  CK_BYTE cb[16];
} CK_AES_CTR_PARAMS;

/* Each length precedes its pointer, the reverse of most structures here, so positional
   initialisers are easy to get wrong. With CKD_NULL there is no shared data: length 0 and a null
   pointer. pPublicData is the other party's public value, not the caller's own. */
typedef struct CK_ECDH1_DERIVE_PARAMS {
  CK_EC_KDF_TYPE kdf;
  CK_ULONG ulSharedDataLen;
  CK_BYTE_PTR pSharedData;
  CK_ULONG ulPublicDataLen;
  CK_BYTE_PTR pPublicData;
} CK_ECDH1_DERIVE_PARAMS;

/* CKM_EDDSA: prehash flag and context (Ed25519ctx, Ed25519ph, Ed448, Ed448ph). */
typedef struct CK_EDDSA_PARAMS {
  /* The single byte in front puts ulContextDataLen at offset 1 when packed and at offset 8 on
     x86_64. Clear the structure before filling it, so that the natural layout's padding holds no
     stray bytes. */
  CK_BBOOL phFlag;
  CK_ULONG ulContextDataLen;
  CK_BYTE_PTR pContextData;
} CK_EDDSA_PARAMS;

/* The nonce length is in bytes here, while CK_CHACHA20_PARAMS wants bits. The same 12-byte nonce
   is 12 in this structure and 96 in that one. */
typedef struct CK_SALSA20_CHACHA20_POLY1305_PARAMS {
  CK_BYTE_PTR pNonce;
  CK_ULONG ulNonceLen;
  CK_BYTE_PTR pAAD;
  CK_ULONG ulAADLen;
} CK_SALSA20_CHACHA20_POLY1305_PARAMS;

/* Both sizes are in bits, although the pointers lead to whole bytes. A 4-byte block counter is
   given as 32. */
typedef struct CK_CHACHA20_PARAMS {
  CK_BYTE_PTR pBlockCounter;
  CK_ULONG blockCounterBits;
  CK_BYTE_PTR pNonce;
  CK_ULONG ulNonceBits;
} CK_CHACHA20_PARAMS;

/* The two flags select the extract and expand steps, and both may be set. ulSaltType decides where
   the salt comes from: either pSalt with ulSaltLen, or the key object hSaltKey, so filling in one
   of them without the matching type has no effect. */
typedef struct CK_HKDF_PARAMS {
  CK_BBOOL bExtract;
  CK_BBOOL bExpand;
  CK_MECHANISM_TYPE prfHashMechanism;
  CK_ULONG ulSaltType;
  CK_BYTE_PTR pSalt;
  CK_ULONG ulSaltLen;
  CK_OBJECT_HANDLE hSaltKey;
  CK_BYTE_PTR pInfo;
  CK_ULONG ulInfoLen;
} CK_HKDF_PARAMS;

/* CCM encodes the message length in its first block, so the length must be known before the
   operation starts. It counts the plaintext without the MAC. ulMACLen is in bytes, unlike GCM's
   ulTagBits: a 16-byte MAC is 16 here and 128 there. */
typedef struct CK_CCM_PARAMS {
  CK_ULONG ulDataLen;
  CK_BYTE_PTR pNonce;
  CK_ULONG ulNonceLen;
  CK_BYTE_PTR pAAD;
  CK_ULONG ulAADLen;
  CK_ULONG ulMACLen;
} CK_CCM_PARAMS;

/* Derivation from data: concatenation, XOR and encryption of the data. */
typedef struct CK_KEY_DERIVATION_STRING_DATA {
  CK_BYTE_PTR pData;
  CK_ULONG ulLen;
} CK_KEY_DERIVATION_STRING_DATA;

/* The IV is stored inline and the data by pointer. The data are encrypted with the base key to
   give the new key's bytes, so their length has to be a multiple of the 8-byte block. */
typedef struct CK_DES_CBC_ENCRYPT_DATA_PARAMS {
  CK_BYTE iv[8];
  CK_BYTE_PTR pData;
  CK_ULONG length;
} CK_DES_CBC_ENCRYPT_DATA_PARAMS;

/* Also the layout of the Camellia, ARIA and SEED CBC_ENCRYPT_DATA parameters. */
typedef struct CK_AES_CBC_ENCRYPT_DATA_PARAMS {
  CK_BYTE iv[16];
  CK_BYTE_PTR pData;
  CK_ULONG length;
} CK_AES_CBC_ENCRYPT_DATA_PARAMS;

/* PBKDF2, the form whose password length is a value, not a pointer. */
typedef CK_ULONG CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE;
typedef CK_ULONG CK_PKCS5_PBKD2_PSEUDO_RANDOM_FUNCTION_TYPE;
/* The salt, the PRF's data and the password are three separate blocks, and each must stay
   allocated during the call. The password's length is explicit, so it needs no terminating zero. */
typedef struct CK_PKCS5_PBKD2_PARAMS2 {
  CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE saltSource;
  CK_VOID_PTR pSaltSourceData;
  CK_ULONG ulSaltSourceDataLen;
  CK_ULONG iterations;
  CK_PKCS5_PBKD2_PSEUDO_RANDOM_FUNCTION_TYPE prf;
  CK_VOID_PTR pPrfData;
  CK_ULONG ulPrfDataLen;
  CK_UTF8CHAR_PTR pPassword;
  /* A pointer has the same size as this number on both targets, so the two forms of the structure
     have equal sizes and ulParameterLen cannot tell a module which one it was given. */
  CK_ULONG ulPasswordLen;
} CK_PKCS5_PBKD2_PARAMS2;

/* SSL 3.0 and TLS key derivation. */
typedef struct CK_SSL3_RANDOM_DATA {
  /* The structures below embed this one by value, but the random bytes themselves stay behind the
     pointers and must live as long as the outer structure is in use. */
  CK_BYTE_PTR pClientRandom;
  CK_ULONG ulClientRandomLen;
  CK_BYTE_PTR pServerRandom;
  CK_ULONG ulServerRandomLen;
} CK_SSL3_RANDOM_DATA;

/* pVersion is an output: the module stores there the protocol version it finds in the premaster
   secret. */
typedef struct CK_SSL3_MASTER_KEY_DERIVE_PARAMS {
  CK_SSL3_RANDOM_DATA RandomInfo;
  CK_VERSION_PTR pVersion;
} CK_SSL3_MASTER_KEY_DERIVE_PARAMS;

/* Filled in by the module. One derivation creates up to four keys, more than the single phKey of
   C_DeriveKey can return, so their handles come back here. */
typedef struct CK_SSL3_KEY_MAT_OUT {
  CK_OBJECT_HANDLE hClientMacSecret;
  CK_OBJECT_HANDLE hServerMacSecret;
  CK_OBJECT_HANDLE hClientKey;
  CK_OBJECT_HANDLE hServerKey;
  /* The caller provides both IV buffers and the module writes into them. Each needs ulIVSizeInBits
     / 8 bytes: 128 bits call for 16 bytes for the client and 16 for the server. */
  CK_BYTE_PTR pIVClient;
  CK_BYTE_PTR pIVServer;
} CK_SSL3_KEY_MAT_OUT;
typedef CK_SSL3_KEY_MAT_OUT* CK_SSL3_KEY_MAT_OUT_PTR;

/* The three sizes are in bits, so a 20-byte MAC secret is given as 160. */
typedef struct CK_SSL3_KEY_MAT_PARAMS {
  CK_ULONG ulMacSizeInBits;
  CK_ULONG ulKeySizeInBits;
  CK_ULONG ulIVSizeInBits;
  CK_BBOOL bIsExport;
  CK_SSL3_RANDOM_DATA RandomInfo;
  /* Although it hangs off an input parameter, this is where the results arrive. The structure must
     still be allocated when C_DeriveKey returns, and the handles must be read from it before it is
     released. */
  CK_SSL3_KEY_MAT_OUT_PTR pReturnedKeyMaterial;
} CK_SSL3_KEY_MAT_PARAMS;

typedef struct CK_TLS12_MASTER_KEY_DERIVE_PARAMS {
  CK_SSL3_RANDOM_DATA RandomInfo;
  CK_VERSION_PTR pVersion;
  CK_MECHANISM_TYPE prfHashMechanism;
} CK_TLS12_MASTER_KEY_DERIVE_PARAMS;

/* Begins exactly like CK_SSL3_KEY_MAT_PARAMS and adds the PRF's hash at the end, so code that
   fills the common fields keeps the same order for both. */
typedef struct CK_TLS12_KEY_MAT_PARAMS {
  CK_ULONG ulMacSizeInBits;
  CK_ULONG ulKeySizeInBits;
  CK_ULONG ulIVSizeInBits;
  CK_BBOOL bIsExport;
  CK_SSL3_RANDOM_DATA RandomInfo;
  CK_SSL3_KEY_MAT_OUT_PTR pReturnedKeyMaterial;
  CK_MECHANISM_TYPE prfHashMechanism;
} CK_TLS12_KEY_MAT_PARAMS;

typedef struct CK_TLS_MAC_PARAMS {
  CK_MECHANISM_TYPE prfHashMechanism;
  CK_ULONG ulMacLength;
  CK_ULONG ulServerOrClient;
} CK_TLS_MAC_PARAMS;

/* The label has an explicit length and needs no terminating zero. Context data are optional: a
   null pointer with length 0 leaves them out. */
typedef struct CK_TLS_KDF_PARAMS {
  CK_MECHANISM_TYPE prfMechanism;
  CK_BYTE_PTR pLabel;
  CK_ULONG ulLabelLength;
  CK_SSL3_RANDOM_DATA RandomInfo;
  CK_BYTE_PTR pContextData;
  CK_ULONG ulContextDataLength;
} CK_TLS_KDF_PARAMS;

/* NIST SP 800-108 key derivation in counter, feedback and double-pipeline mode. */
typedef CK_MECHANISM_TYPE CK_SP800_108_PRF_TYPE;
typedef CK_ULONG CK_PRF_DATA_TYPE;
/* Same shape as CK_ATTRIBUTE, but type decides what pValue leads to: a counter format, a length
   format or plain bytes. ulValueLen has to be the size of that item. The order of the array
   matters, since the items are fed to the PRF in sequence. */
typedef struct CK_PRF_DATA_PARAM {
  CK_PRF_DATA_TYPE type;
  CK_VOID_PTR pValue;
  CK_ULONG ulValueLen;
} CK_PRF_DATA_PARAM;
typedef CK_PRF_DATA_PARAM* CK_PRF_DATA_PARAM_PTR;

/* Describes how the iteration counter is written into the PRF input. A width of 32 bits with
   bLittleEndian false gives 00 00 00 01 for the first round. */
typedef struct CK_SP800_108_COUNTER_FORMAT {
  CK_BBOOL bLittleEndian;
  CK_ULONG ulWidthInBits;
} CK_SP800_108_COUNTER_FORMAT;

typedef CK_ULONG CK_SP800_108_DKM_LENGTH_METHOD;
typedef struct CK_SP800_108_DKM_LENGTH_FORMAT {
  CK_SP800_108_DKM_LENGTH_METHOD dkmLengthMethod;
  CK_BBOOL bLittleEndian;
  CK_ULONG ulWidthInBits;
} CK_SP800_108_DKM_LENGTH_FORMAT;

/* Describes one further key from the same derivation: its own template going in, and phKey as the
   place where the module writes its handle. */
typedef struct CK_DERIVED_KEY {
  CK_ATTRIBUTE_PTR pTemplate;
  CK_ULONG ulAttributeCount;
  CK_OBJECT_HANDLE_PTR phKey;
} CK_DERIVED_KEY;
typedef CK_DERIVED_KEY* CK_DERIVED_KEY_PTR;

/* Both counts give array elements, not bytes. The main key is still returned through the phKey
   argument of C_DeriveKey, so ulAdditionalDerivedKeys does not include it and is 0 when one key is
   wanted. */
typedef struct CK_SP800_108_KDF_PARAMS {
  CK_SP800_108_PRF_TYPE prfType;
  CK_ULONG ulNumberOfDataParams;
  CK_PRF_DATA_PARAM_PTR pDataParams;
  CK_ULONG ulAdditionalDerivedKeys;
  CK_DERIVED_KEY_PTR pAdditionalDerivedKeys;
} CK_SP800_108_KDF_PARAMS;

/* The IV fields come before the additional keys, so this is not the counter-mode structure with a
   tail. A cast between the two would read the IV length as a key count. */
typedef struct CK_SP800_108_FEEDBACK_KDF_PARAMS {
  CK_SP800_108_PRF_TYPE prfType;
  CK_ULONG ulNumberOfDataParams;
  CK_PRF_DATA_PARAM_PTR pDataParams;
  CK_ULONG ulIVLen;
  CK_BYTE_PTR pIV;
  CK_ULONG ulAdditionalDerivedKeys;
  CK_DERIVED_KEY_PTR pAdditionalDerivedKeys;
} CK_SP800_108_FEEDBACK_KDF_PARAMS;

/* Initialisation arguments and callbacks. */
typedef CK_RV(CK_CALL* CK_CREATEMUTEX)(CK_VOID_PTR_PTR ppMutex);
typedef CK_RV(CK_CALL* CK_DESTROYMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL* CK_LOCKMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL* CK_UNLOCKMUTEX)(CK_VOID_PTR pMutex);
/* A function passed here must be declared with CK_CALL. pApplication is the pointer handed to
   C_OpenSession, given back unchanged, so what it points to has to live as long as the session. */
typedef CK_RV(CK_CALL* CK_NOTIFY)(CK_SESSION_HANDLE hSession, CK_NOTIFICATION event, CK_VOID_PTR pApplication);

/* The four mutex callbacks are supplied together or left null together. With null callbacks,
   CKF_OS_LOCKING_OK in flags lets the module use the system's own locks for calls from several
   threads. */
typedef struct CK_C_INITIALIZE_ARGS {
  CK_CREATEMUTEX CreateMutex;
  CK_DESTROYMUTEX DestroyMutex;
  CK_LOCKMUTEX LockMutex;
  CK_UNLOCKMUTEX UnlockMutex;
  CK_FLAGS flags;
  CK_VOID_PTR pReserved;
} CK_C_INITIALIZE_ARGS;
typedef CK_C_INITIALIZE_ARGS* CK_C_INITIALIZE_ARGS_PTR;

/* Declared ahead of its body because the types refer to each other: C_GetFunctionList takes a
   pointer to a list pointer, and its own function pointer type is a member of the list. */
struct CK_FUNCTION_LIST;
typedef struct CK_FUNCTION_LIST* CK_FUNCTION_LIST_PTR;
typedef CK_FUNCTION_LIST_PTR* CK_FUNCTION_LIST_PTR_PTR;

/*
 * The 68 functions of the function list, in the standard's order, each with
 * its parameter list. X(name, parameters) is expanded once for the structure
 * and may be expanded again by modules that implement or forward the list.
 */
#define CK_FUNCTIONS(X)                                                                                              \
  X(C_Initialize, (CK_VOID_PTR pInitArgs))                                                                           \
  X(C_Finalize, (CK_VOID_PTR pReserved))                                                                             \
  X(C_GetInfo, (CK_INFO_PTR pInfo))                                                                                  \
  X(C_GetFunctionList, (CK_FUNCTION_LIST_PTR_PTR ppFunctionList))                                                    \
  X(C_GetSlotList, (CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount))                         \
  X(C_GetSlotInfo, (CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo))                                                      \
  X(C_GetTokenInfo, (CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo))                                                    \
  X(C_GetMechanismList, (CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount))            \
  X(C_GetMechanismInfo, (CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo))                    \
  X(C_InitToken, (CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel))               \
  X(C_InitPIN, (CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen))                                \
  X(C_SetPIN, (CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,      \
               CK_ULONG ulNewLen))                                                                                   \
  X(C_OpenSession, (CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,                   \
                    CK_SESSION_HANDLE_PTR phSession))                                                                \
  X(C_CloseSession, (CK_SESSION_HANDLE hSession))                                                                    \
  X(C_CloseAllSessions, (CK_SLOT_ID slotID))                                                                         \
  X(C_GetSessionInfo, (CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo))                                       \
  X(C_GetOperationState,                                                                                             \
    (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG_PTR pulOperationStateLen))                    \
  X(C_SetOperationState, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen,     \
                          CK_OBJECT_HANDLE hEncryptionKey, CK_OBJECT_HANDLE hAuthenticationKey))                     \
  X(C_Login, (CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen))           \
  X(C_Logout, (CK_SESSION_HANDLE hSession))                                                                          \
  X(C_CreateObject,                                                                                                  \
    (CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phObject))       \
  X(C_CopyObject, (CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,                 \
                   CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phNewObject))                                              \
  X(C_DestroyObject, (CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject))                                         \
  X(C_GetObjectSize, (CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize))                   \
  X(C_GetAttributeValue,                                                                                             \
    (CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount))            \
  X(C_SetAttributeValue,                                                                                             \
    (CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount))            \
  X(C_FindObjectsInit, (CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount))                   \
  X(C_FindObjects, (CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,            \
                    CK_ULONG_PTR pulObjectCount))                                                                    \
  X(C_FindObjectsFinal, (CK_SESSION_HANDLE hSession))                                                                \
  X(C_EncryptInit, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey))                 \
  X(C_Encrypt, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pEncryptedData,       \
                CK_ULONG_PTR pulEncryptedDataLen))                                                                   \
  X(C_EncryptUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart, \
                      CK_ULONG_PTR pulEncryptedPartLen))                                                             \
  X(C_EncryptFinal,                                                                                                  \
    (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart, CK_ULONG_PTR pulLastEncryptedPartLen))              \
  X(C_DecryptInit, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey))                 \
  X(C_Decrypt, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,                 \
                CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen))                                                         \
  X(C_DecryptUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,           \
                      CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen))                                                   \
  X(C_DecryptFinal, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart, CK_ULONG_PTR pulLastPartLen))                \
  X(C_DigestInit, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism))                                         \
  X(C_Digest, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,               \
               CK_ULONG_PTR pulDigestLen))                                                                           \
  X(C_DigestUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen))                             \
  X(C_DigestKey, (CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey))                                                \
  X(C_DigestFinal, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen))                     \
  X(C_SignInit, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey))                    \
  X(C_Sign, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,              \
             CK_ULONG_PTR pulSignatureLen))                                                                          \
  X(C_SignUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen))                               \
  X(C_SignFinal, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen))                 \
  X(C_SignRecoverInit, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey))             \
  X(C_SignRecover, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,       \
                    CK_ULONG_PTR pulSignatureLen))                                                                   \
  X(C_VerifyInit, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey))                  \
  X(C_Verify, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,            \
               CK_ULONG ulSignatureLen))                                                                             \
  X(C_VerifyUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen))                             \
  X(C_VerifyFinal, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen))                    \
  X(C_VerifyRecoverInit, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey))           \
  X(C_VerifyRecover, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen,                   \
                      CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen))                                                   \
  X(C_DigestEncryptUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,                       \
                            CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen))                           \
  X(C_DecryptDigestUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,     \
                            CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen))                                             \
  X(C_SignEncryptUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,                         \
                          CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen))                             \
  X(C_DecryptVerifyUpdate, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,     \
                            CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen))                                             \
  X(C_GenerateKey, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pTemplate,             \
                    CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey))                                                   \
  X(C_GenerateKeyPair,                                                                                               \
    (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pPublicKeyTemplate,                   \
     CK_ULONG ulPublicKeyAttributeCount, CK_ATTRIBUTE_PTR pPrivateKeyTemplate, CK_ULONG ulPrivateKeyAttributeCount,  \
     CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey))                                           \
  X(C_WrapKey, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hWrappingKey,              \
                CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen))                      \
  X(C_UnwrapKey, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hUnwrappingKey,          \
                  CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,                     \
                  CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey))                                            \
  X(C_DeriveKey, (CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hBaseKey,                \
                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey))                \
  X(C_SeedRandom, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen))                               \
  X(C_GenerateRandom, (CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen))                   \
  X(C_GetFunctionStatus, (CK_SESSION_HANDLE hSession))                                                               \
  X(C_CancelFunction, (CK_SESSION_HANDLE hSession))                                                                  \
  X(C_WaitForSlotEvent, (CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved))

/* One pointer type per function: CK_C_Initialize, CK_C_Sign, ... */
#define CK_DECLARE_FUNCTION_TYPE(name, params) typedef CK_RV(CK_CALL* CK_##name) params;
/* The entry for C_Finalize becomes typedef CK_RV(CK_CALL* CK_C_Finalize)(CK_VOID_PTR pReserved).
   The parameter list brings its own parentheses, which keep its commas from being taken as
   separators of macro arguments. */
CK_FUNCTIONS(CK_DECLARE_FUNCTION_TYPE)
#undef CK_DECLARE_FUNCTION_TYPE

typedef struct CK_FUNCTION_LIST {
  /* The version has to stay first. The pointers start at offset 2 when packed, so they are
     unaligned on Windows, and at offset 8 on x86_64. C_GetInfo, the third of them, is thus at 2 +
     2 * 4 = 10 or at 8 + 2 * 8 = 24. */
  CK_VERSION version;
/* The member needs just the name, but the macro must still accept params because each entry passes
   two arguments. For C_Sign it yields CK_C_Sign C_Sign. */
#define CK_DECLARE_FUNCTION_ENTRY(name, params) CK_##name name;
  /* The order of the entries is the binary interface: the bridge and a module agree on positions,
     not on names. Moving, removing or inserting an entry would make each later call land in a
     different function. */
  CK_FUNCTIONS(CK_DECLARE_FUNCTION_ENTRY)
#undef CK_DECLARE_FUNCTION_ENTRY
} CK_FUNCTION_LIST;

#if defined(_WIN32)
#pragma pack(pop)
#endif

/* Return values. */
#define CKR_OK 0x00UL
#define CKR_CANCEL 0x01UL
#define CKR_HOST_MEMORY 0x02UL
#define CKR_SLOT_ID_INVALID 0x03UL
#define CKR_GENERAL_ERROR 0x05UL
#define CKR_FUNCTION_FAILED 0x06UL
#define CKR_ARGUMENTS_BAD 0x07UL
/* What C_WaitForSlotEvent returns under CKF_DONT_BLOCK when nothing has happened. It is an
   ordinary answer to polling, not a failure of the module. */
#define CKR_NO_EVENT 0x08UL
#define CKR_NEED_TO_CREATE_THREADS 0x09UL
#define CKR_CANT_LOCK 0x0AUL
#define CKR_ATTRIBUTE_READ_ONLY 0x10UL
/* C_GetAttributeValue may return this, or CKR_ATTRIBUTE_TYPE_INVALID, after it has filled in the
   other entries of the template. The entry at fault is the one whose ulValueLen is
   CK_UNAVAILABLE_INFORMATION. */
#define CKR_ATTRIBUTE_SENSITIVE 0x11UL
#define CKR_ATTRIBUTE_TYPE_INVALID 0x12UL
#define CKR_ATTRIBUTE_VALUE_INVALID 0x13UL
#define CKR_DATA_INVALID 0x20UL
#define CKR_DATA_LEN_RANGE 0x21UL
#define CKR_DEVICE_ERROR 0x30UL
#define CKR_DEVICE_MEMORY 0x31UL
#define CKR_DEVICE_REMOVED 0x32UL
#define CKR_ENCRYPTED_DATA_INVALID 0x40UL
#define CKR_ENCRYPTED_DATA_LEN_RANGE 0x41UL
#define CKR_FUNCTION_CANCELED 0x50UL
#define CKR_FUNCTION_NOT_PARALLEL 0x51UL
#define CKR_FUNCTION_NOT_SUPPORTED 0x54UL
#define CKR_KEY_HANDLE_INVALID 0x60UL
#define CKR_KEY_SIZE_RANGE 0x62UL
#define CKR_KEY_TYPE_INCONSISTENT 0x63UL
#define CKR_KEY_NOT_NEEDED 0x64UL
#define CKR_KEY_CHANGED 0x65UL
#define CKR_KEY_NEEDED 0x66UL
#define CKR_KEY_INDIGESTIBLE 0x67UL
#define CKR_KEY_FUNCTION_NOT_PERMITTED 0x68UL
#define CKR_KEY_NOT_WRAPPABLE 0x69UL
#define CKR_KEY_UNEXTRACTABLE 0x6AUL
#define CKR_MECHANISM_INVALID 0x70UL
#define CKR_MECHANISM_PARAM_INVALID 0x71UL
#define CKR_OBJECT_HANDLE_INVALID 0x82UL
#define CKR_OPERATION_ACTIVE 0x90UL
#define CKR_OPERATION_NOT_INITIALIZED 0x91UL
#define CKR_PIN_INCORRECT 0xA0UL
#define CKR_PIN_INVALID 0xA1UL
#define CKR_PIN_LEN_RANGE 0xA2UL
#define CKR_PIN_EXPIRED 0xA3UL
#define CKR_PIN_LOCKED 0xA4UL
#define CKR_SESSION_CLOSED 0xB0UL
#define CKR_SESSION_COUNT 0xB1UL
#define CKR_SESSION_HANDLE_INVALID 0xB3UL
#define CKR_SESSION_PARALLEL_NOT_SUPPORTED 0xB4UL
#define CKR_SESSION_READ_ONLY 0xB5UL
#define CKR_SESSION_EXISTS 0xB6UL
#define CKR_SESSION_READ_ONLY_EXISTS 0xB7UL
#define CKR_SESSION_READ_WRITE_SO_EXISTS 0xB8UL
/* Says that the verification ran and the signature does not match. CKR_SIGNATURE_LEN_RANGE rejects
   a signature for its length alone, so code that reports a plain yes or no has to treat both as
   no. */
#define CKR_SIGNATURE_INVALID 0xC0UL
#define CKR_SIGNATURE_LEN_RANGE 0xC1UL
#define CKR_TEMPLATE_INCOMPLETE 0xD0UL
#define CKR_TEMPLATE_INCONSISTENT 0xD1UL
#define CKR_TOKEN_NOT_PRESENT 0xE0UL
#define CKR_TOKEN_NOT_RECOGNIZED 0xE1UL
#define CKR_TOKEN_WRITE_PROTECTED 0xE2UL
#define CKR_UNWRAPPING_KEY_HANDLE_INVALID 0xF0UL
#define CKR_UNWRAPPING_KEY_SIZE_RANGE 0xF1UL
#define CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT 0xF2UL
#define CKR_USER_ALREADY_LOGGED_IN 0x100UL
#define CKR_USER_NOT_LOGGED_IN 0x101UL
#define CKR_USER_PIN_NOT_INITIALIZED 0x102UL
#define CKR_USER_TYPE_INVALID 0x103UL
#define CKR_USER_ANOTHER_ALREADY_LOGGED_IN 0x104UL
#define CKR_USER_TOO_MANY_TYPES 0x105UL
#define CKR_WRAPPED_KEY_INVALID 0x110UL
#define CKR_WRAPPED_KEY_LEN_RANGE 0x112UL
#define CKR_WRAPPING_KEY_HANDLE_INVALID 0x113UL
#define CKR_WRAPPING_KEY_SIZE_RANGE 0x114UL
#define CKR_WRAPPING_KEY_TYPE_INCONSISTENT 0x115UL
#define CKR_RANDOM_SEED_NOT_SUPPORTED 0x120UL
#define CKR_RANDOM_NO_RNG 0x121UL
/* The module has stored the needed length in the caller's length argument, and the operation stays
   active. The call can be repeated with a larger buffer without a new Init call. */
#define CKR_BUFFER_TOO_SMALL 0x150UL
#define CKR_SAVED_STATE_INVALID 0x160UL
#define CKR_INFORMATION_SENSITIVE 0x170UL
#define CKR_STATE_UNSAVEABLE 0x180UL
#define CKR_CRYPTOKI_NOT_INITIALIZED 0x190UL
#define CKR_CRYPTOKI_ALREADY_INITIALIZED 0x191UL
#define CKR_MUTEX_BAD 0x1A0UL
#define CKR_MUTEX_NOT_LOCKED 0x1A1UL
/* Codes from here up have bit 31 set and become negative Java ints: jintFromRv turns 0x80000000
   into -2147483648. Compare them for equality or as unsigned values, not with less-than. */
#define CKR_VENDOR_DEFINED 0x80000000UL

/* Flags. */
#define CKF_TOKEN_PRESENT 0x1UL
#define CKF_REMOVABLE_DEVICE 0x2UL
#define CKF_HW_SLOT 0x4UL
/* The same bits return with other meanings from here on: 0x1 is CKF_TOKEN_PRESENT in CK_SLOT_INFO,
   CKF_RNG in CK_TOKEN_INFO and CKF_DONT_BLOCK for C_WaitForSlotEvent. The compiler cannot notice a
   flag tested against the wrong structure's field. */
#define CKF_RNG 0x1UL
#define CKF_WRITE_PROTECTED 0x2UL
#define CKF_LOGIN_REQUIRED 0x4UL
#define CKF_USER_PIN_INITIALIZED 0x8UL
#define CKF_RESTORE_KEY_NOT_NEEDED 0x20UL
#define CKF_CLOCK_ON_TOKEN 0x40UL
#define CKF_PROTECTED_AUTHENTICATION_PATH 0x100UL
#define CKF_DUAL_CRYPTO_OPERATIONS 0x200UL
#define CKF_TOKEN_INITIALIZED 0x400UL
#define CKF_RW_SESSION 0x2UL
/* C_OpenSession requires this bit in each call and otherwise answers
   CKR_SESSION_PARALLEL_NOT_SUPPORTED. A read-write session thus passes 0x2 | 0x4 = 0x6, a
   read-only one 0x4. */
#define CKF_SERIAL_SESSION 0x4UL
#define CKF_LIBRARY_CANT_CREATE_OS_THREADS 0x1UL
#define CKF_OS_LOCKING_OK 0x2UL
#define CKF_DONT_BLOCK 0x1UL

/* User types. */
#define CKU_SO 0UL
#define CKU_USER 1UL

/* Object classes, key types and the attributes that the tests and tools name. */
#define CKO_DATA 0x0UL
/* Zero is a real object class, as it is a real key type (CKK_RSA) and a real user type (CKU_SO).
   None of these can use 0 to mean that no value was set. */
#define CKO_CERTIFICATE 0x1UL
#define CKO_PUBLIC_KEY 0x2UL
#define CKO_PRIVATE_KEY 0x3UL
#define CKO_SECRET_KEY 0x4UL
#define CKK_RSA 0x0UL
#define CKK_DES3 0x15UL
#define CKK_GENERIC_SECRET 0x10UL

#define CKA_CLASS 0x0UL
#define CKA_TOKEN 0x1UL
#define CKA_PRIVATE 0x2UL
#define CKA_LABEL 0x3UL
#define CKA_APPLICATION 0x10UL
#define CKA_VALUE 0x11UL
#define CKA_KEY_TYPE 0x100UL
#define CKA_SENSITIVE 0x103UL
/* The value is a CK_DATE of 8 bytes, but it may also be empty. Check ulValueLen before reading the
   digits. */
#define CKA_START_DATE 0x110UL
#define CKA_END_DATE 0x111UL
#define CKA_MODULUS 0x120UL
/* The key's length in bytes, held in a CK_ULONG: a 256-bit AES key has the value 32, while
   ulValueLen is the size of the CK_ULONG itself. */
#define CKA_VALUE_LEN 0x161UL
/* Shares its number with CKA_EC_PARAMS, so a switch that lists both names as cases does not
   compile. */
#define CKA_ECDSA_PARAMS 0x180UL
#define CKA_EC_PARAMS 0x180UL
#define CKA_EC_POINT 0x181UL
#define CKA_KEY_GEN_MECHANISM 0x166UL
#define CKA_CHECK_VALUE 0x90UL
#define CKF_ARRAY_ATTRIBUTE 0x40000000UL
/* Works out to 0x40000600. The value is an array of CK_MECHANISM_TYPE, so the number of entries is
   ulValueLen / sizeof(CK_MECHANISM_TYPE): three mechanisms take 12 bytes on Windows and 24 on
   x86_64. */
#define CKA_ALLOWED_MECHANISMS (CKF_ARRAY_ATTRIBUTE | 0x600UL)
#define CKA_VENDOR_DEFINED 0x80000000UL

#define CKK_EC 0x3UL
#define CKK_AES 0x1FUL

/* Mechanisms that later versions of the standard defined. */
#define CKM_RSA_PKCS_OAEP 0x9UL
/* Signs a digest that the caller has already computed, whereas CKM_SHA256_RSA_PKCS_PSS hashes the
   data itself. Both take CK_RSA_PKCS_PSS_PARAMS, so passing raw data to this one is a mistake the
   parameter does not reveal. */
#define CKM_RSA_PKCS_PSS 0xDUL
#define CKM_SHA1_RSA_PKCS_PSS 0xEUL
#define CKM_SHA256_RSA_PKCS 0x40UL
#define CKM_SHA256_RSA_PKCS_PSS 0x43UL
#define CKM_SHA224 0x255UL
#define CKM_SHA256 0x250UL
#define CKM_SHA256_HMAC 0x251UL
#define CKM_SHA256_HMAC_GENERAL 0x252UL
#define CKM_SHA384 0x260UL
#define CKM_SHA512 0x270UL
#define CKM_EC_KEY_PAIR_GEN 0x1040UL
#define CKM_ECDSA 0x1041UL
#define CKM_ECDSA_SHA256 0x1044UL
#define CKM_ECDH1_DERIVE 0x1050UL
#define CKM_ECDH1_COFACTOR_DERIVE 0x1051UL
#define CKM_AES_KEY_GEN 0x1080UL
#define CKM_AES_ECB 0x1081UL
#define CKM_AES_CBC 0x1082UL
/* Pads the data up to the next full block and adds a whole block when they already fit: 20 bytes
   become 32, and 32 become 48. CKM_AES_CBC adds nothing and needs a multiple of 16. The parameter
   of both is the bare 16-byte IV. */
#define CKM_AES_CBC_PAD 0x1085UL
#define CKM_AES_CTR 0x1086UL
#define CKM_AES_GCM 0x1087UL
#define CKM_AES_CMAC_GENERAL 0x108BUL
#define CKM_AES_KEY_WRAP 0x2109UL
#define CKM_AES_KEY_WRAP_PAD 0x210AUL

/* Mask generation functions, OAEP sources and EC key derivation functions. */
#define CKG_MGF1_SHA1 0x1UL
#define CKG_MGF1_SHA256 0x2UL
#define CKG_MGF1_SHA384 0x3UL
#define CKG_MGF1_SHA512 0x4UL
/* The numbers do not follow the digest sizes: SHA-224 comes after SHA-512. Select the constant by
   name and do not compute it from the hash. */
#define CKG_MGF1_SHA224 0x5UL
#define CKZ_DATA_SPECIFIED 0x1UL
/* The choice of no derivation function is 1, not 0, so a zeroed CK_ECDH1_DERIVE_PARAMS does not
   select it and kdf has to be set explicitly. */
#define CKD_NULL 0x1UL
#define CKD_SHA1_KDF 0x2UL

#define CKM_VENDOR_DEFINED 0x80000000UL

#ifdef __cplusplus
}
#endif

#if defined(_WIN32) && defined(__cplusplus)
/* The packed 32-bit layout that Windows modules expect. */
static_assert(sizeof(CK_ULONG) == 4 && sizeof(void*) == 4, "32-bit Cryptoki");
static_assert(sizeof(CK_INFO) == 72, "CK_INFO");
static_assert(sizeof(CK_SLOT_INFO) == 104, "CK_SLOT_INFO");
static_assert(sizeof(CK_TOKEN_INFO) == 160, "CK_TOKEN_INFO");
static_assert(sizeof(CK_SESSION_INFO) == 16, "CK_SESSION_INFO");
static_assert(sizeof(CK_MECHANISM_INFO) == 12, "CK_MECHANISM_INFO");
static_assert(sizeof(CK_MECHANISM) == 12, "CK_MECHANISM");
/* Three 4-byte fields leave no gaps, so this size is the same with or without packing. Like the
   other checks on such structures, it guards the number and the width of the fields. */
static_assert(sizeof(CK_ATTRIBUTE) == 12, "CK_ATTRIBUTE");
static_assert(sizeof(CK_PBE_PARAMS) == 24, "CK_PBE_PARAMS");
static_assert(sizeof(CK_RC2_CBC_PARAMS) == 12, "CK_RC2_CBC_PARAMS");
static_assert(sizeof(CK_RC2_MAC_GENERAL_PARAMS) == 8, "CK_RC2_MAC_GENERAL_PARAMS");
static_assert(sizeof(CK_RC5_PARAMS) == 8, "CK_RC5_PARAMS");
static_assert(sizeof(CK_RC5_CBC_PARAMS) == 16, "CK_RC5_CBC_PARAMS");
static_assert(sizeof(CK_RC5_MAC_GENERAL_PARAMS) == 12, "CK_RC5_MAC_GENERAL_PARAMS");
static_assert(sizeof(CK_DATE) == 8, "CK_DATE");
static_assert(sizeof(CK_RSA_PKCS_PSS_PARAMS) == 12, "CK_RSA_PKCS_PSS_PARAMS");
static_assert(sizeof(CK_RSA_PKCS_OAEP_PARAMS) == 20, "CK_RSA_PKCS_OAEP_PARAMS");
static_assert(sizeof(CK_GCM_PARAMS) == 24, "CK_GCM_PARAMS");
static_assert(sizeof(CK_AES_CTR_PARAMS) == 20, "CK_AES_CTR_PARAMS");
static_assert(sizeof(CK_ECDH1_DERIVE_PARAMS) == 20, "CK_ECDH1_DERIVE_PARAMS");
/* One byte and two 4-byte fields give 9; with natural alignment it would be 12. An odd size like
   this one shows that the packing is in force. */
static_assert(sizeof(CK_EDDSA_PARAMS) == 9, "CK_EDDSA_PARAMS");
static_assert(sizeof(CK_SALSA20_CHACHA20_POLY1305_PARAMS) == 16, "CK_SALSA20_CHACHA20_POLY1305_PARAMS");
static_assert(sizeof(CK_CHACHA20_PARAMS) == 16, "CK_CHACHA20_PARAMS");
static_assert(sizeof(CK_HKDF_PARAMS) == 30, "CK_HKDF_PARAMS");
static_assert(sizeof(CK_CCM_PARAMS) == 24, "CK_CCM_PARAMS");
static_assert(sizeof(CK_KEY_DERIVATION_STRING_DATA) == 8, "CK_KEY_DERIVATION_STRING_DATA");
static_assert(sizeof(CK_DES_CBC_ENCRYPT_DATA_PARAMS) == 16, "CK_DES_CBC_ENCRYPT_DATA_PARAMS");
static_assert(sizeof(CK_AES_CBC_ENCRYPT_DATA_PARAMS) == 24, "CK_AES_CBC_ENCRYPT_DATA_PARAMS");
static_assert(sizeof(CK_PKCS5_PBKD2_PARAMS2) == 36, "CK_PKCS5_PBKD2_PARAMS2");
static_assert(sizeof(CK_SSL3_RANDOM_DATA) == 16, "CK_SSL3_RANDOM_DATA");
static_assert(sizeof(CK_SSL3_MASTER_KEY_DERIVE_PARAMS) == 20, "CK_SSL3_MASTER_KEY_DERIVE_PARAMS");
static_assert(sizeof(CK_SSL3_KEY_MAT_OUT) == 24, "CK_SSL3_KEY_MAT_OUT");
/* Three sizes (12), the export flag (1), the random data (16) and one pointer (4) make 33.
   Unpacked, the flag would take 4 bytes and the total would be 36. */
static_assert(sizeof(CK_SSL3_KEY_MAT_PARAMS) == 33, "CK_SSL3_KEY_MAT_PARAMS");
static_assert(sizeof(CK_TLS12_MASTER_KEY_DERIVE_PARAMS) == 24, "CK_TLS12_MASTER_KEY_DERIVE_PARAMS");
static_assert(sizeof(CK_TLS12_KEY_MAT_PARAMS) == 37, "CK_TLS12_KEY_MAT_PARAMS");
static_assert(sizeof(CK_TLS_MAC_PARAMS) == 12, "CK_TLS_MAC_PARAMS");
static_assert(sizeof(CK_TLS_KDF_PARAMS) == 36, "CK_TLS_KDF_PARAMS");
static_assert(sizeof(CK_PRF_DATA_PARAM) == 12, "CK_PRF_DATA_PARAM");
static_assert(sizeof(CK_SP800_108_COUNTER_FORMAT) == 5, "CK_SP800_108_COUNTER_FORMAT");
static_assert(sizeof(CK_SP800_108_DKM_LENGTH_FORMAT) == 9, "CK_SP800_108_DKM_LENGTH_FORMAT");
static_assert(sizeof(CK_DERIVED_KEY) == 12, "CK_DERIVED_KEY");
static_assert(sizeof(CK_SP800_108_KDF_PARAMS) == 20, "CK_SP800_108_KDF_PARAMS");
/* Seven 4-byte fields, two more than the 20 bytes of CK_SP800_108_KDF_PARAMS. A structure added to
   this header needs its own line here, with the size worked out from the packed fields. */
static_assert(sizeof(CK_SP800_108_FEEDBACK_KDF_PARAMS) == 28, "CK_SP800_108_FEEDBACK_KDF_PARAMS");
#endif

#endif /* OSTREL_CRYPTOKI_H */
