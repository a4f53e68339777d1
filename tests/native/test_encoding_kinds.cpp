// The parameter kinds as descriptors: every row of the tables finds its
// kind's descriptor, each structure of the later kinds is laid out byte for
// byte as the standard defines it (pointers into the block, lengths, bit
// counts, inline arrays), bad parameters are refused without a write past
// the block, and what the module leaves behind is written back after
// deriveKey only where the kind says so. Offsets come from sizeof/offsetof.
#include <cstddef>
#include <cstring>

#include "../../src/encoding/encoding_detail.h"
#include "encoding.h"
#include "jvm.h"
#include "test_encoding_support.h"

namespace {

// Mechanism codes as jint, the type in which Java passes them. The code decides which parameter
// class is accepted and which structure is written, so a parameter of the right class under the
// wrong code is refused.
constexpr jint kEddsa = 0x1057;
constexpr jint kChaCha20 = 0x1226;
constexpr jint kChaCha20Poly1305 = 0x4021;
constexpr jint kHkdfDerive = 0x402A;
constexpr jint kAesCcm = 0x1088;
constexpr jint kConcatenateBaseAndData = 0x362;
constexpr jint kDes3CbcEncryptData = 0x1103;
constexpr jint kAesCbcEncryptData = 0x1105;
constexpr jint kCamelliaCbcEncryptData = 0x557;
constexpr jint kPbkdf2 = 0x3B0;
constexpr jint kTlsPreMaster = 0x374;
constexpr jint kSsl3MasterKeyDerive = 0x371;
constexpr jint kTls12MasterKeyDerive = 0x3E0;
constexpr jint kSsl3KeyAndMacDerive = 0x372;
constexpr jint kTls12KeyAndMacDerive = 0x3E1;
constexpr jint kTlsMac = 0x3E4;
constexpr jint kTlsKdf = 0x3E5;

// Written in descriptor form, with the leading L and the closing semicolon, so that it can be
// spliced into method signatures.
const char* const kKey = "Lcom/ostrel/pkcs11/nat/NativePKCS11Object;";

class Kinds : public BridgeTest {
 protected:
  // Returns 1 when the mechanism was written, or 0 with an exception pending when the parameter
  // was refused. The size passed is the limit that encoding must respect.
  int encode(GuardedBlock& block, jint type, jobject parameter) {
    return encodeMechanism(env, type, parameter, block.data, block.size);
  }
  // Encodes into a block sized from the parameter, as every caller does.
  void encodeOk(GuardedBlock& block, jint type, jobject parameter) {
    // ASSERT leaves only this helper and not the test that called it, so a test goes on to read
    // the block even after a failed encoding.
    ASSERT_EQ(1, encode(block, type, parameter));
    EXPECT_NOTHING_RAISED();
    // The structure must lie at the block's parameter area, directly behind the CK_MECHANISM. The
    // offsets that the tests compute as sizeof(CK_MECHANISM) plus the structure size rest on this.
    EXPECT_EQ(block.area(), block.mechanism()->pParameter);
  }
};

jobject eddsa(bool prehash, jobject context) {
  return newHost(CLASS_EDDSA, "(Z[B)V", static_cast<jboolean>(prehash), context);
}
jobject hkdf(bool extract, bool expand, jint prf, jint saltType, jobject salt, jobject saltKey, jobject info) {
  std::string signature = std::string("(ZZII[B") + kKey + "[B)V";
  return newHost(CLASS_HKDF, signature.c_str(), static_cast<jboolean>(extract), static_cast<jboolean>(expand), prf,
                 saltType, salt, saltKey, info);
}
// tls12 must agree with cls: the TLS 1.2 class takes one more int at the end, the PRF hash
// mechanism, here 0x250. The sizes are in bits, and the export flag is false in both forms.
jobject keyMat(const char* cls, jint macBits, jint keyBits, jint ivBits, jobject client, jobject server,
               bool tls12 = false) {
  if (tls12) {
    return newHost(cls, "(IIIZ[B[BI)V", macBits, keyBits, ivBits, JNI_FALSE, client, server, 0x250);
  }
  return newHost(cls, "(IIIZ[B[B)V", macBits, keyBits, ivBits, JNI_FALSE, client, server);
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

TEST_F(Kinds, EveryMechanismRowFindsTheDescriptorOfItsKind) {
  int rows = 0;
  for (CK_MECHANISM_TYPE t = 0; t < 0x10000; t++) {
    ParamKind kind = mechanismParamKind(t);
    if (kind == PARAM_UNKNOWN) continue;
    rows++;
    // The descriptor names its own kind, so a table whose entries are out of step with the enum
    // fails here.
    EXPECT_EQ(kind, paramKindDescriptor(kind).kind) << std::hex << t;
  }
  // Keeps the loop from passing without checking anything, as it would if the lookup answered
  // PARAM_UNKNOWN for every code.
  EXPECT_GT(rows, 270);
  // A kind outside the table answers as PARAM_UNKNOWN.
  EXPECT_EQ(PARAM_UNKNOWN, paramKindDescriptor(static_cast<ParamKind>(31)).kind);
  EXPECT_EQ(PARAM_UNKNOWN, paramKindDescriptor(static_cast<ParamKind>(1000)).kind);
  // Only the kinds whose mechanisms define an output write anything back.
  for (uint32_t k = 0; k < kParamKindLimit; k++) {
    const ParamKindDescriptor& d = paramKindDescriptor(static_cast<ParamKind>(k));
    // The comparison works both ways: a listed kind without a writeBack fails, and so does an
    // unlisted kind with one. A new kind with an output has to be added here.
    bool writes = k == PARAM_PBE || k == PARAM_IV24 || k == PARAM_SSL3_MASTER_KEY_DERIVE ||
                  k == PARAM_SSL3_KEY_AND_MAC_DERIVE || k == PARAM_TLS12_MASTER_KEY_DERIVE ||
                  k == PARAM_TLS12_KEY_MAT;
    EXPECT_EQ(writes, d.writeBack != nullptr) << k;
  }
}

TEST_F(Kinds, AClassSeenBeforeIsSizedAsAtFirst) {
  jobject parameter = newHost(CLASS_CHACHA20_POLY1305, "([B[B)V", jbytesOfLength(12), jbytesOfLength(7));
  // The structure plus the bytes its pointers refer to: 12 of nonce and 7 of additional data make
  // 19.
  const size_t expected = sizeof(CK_SALSA20_CHACHA20_POLY1305_PARAMS) + 19;
  // The first call and the repeated ones must agree, so anything remembered about a class may not
  // change its size.
  for (int i = 0; i < 3; i++) EXPECT_EQ(expected, encodedSize(env, parameter));
  // Interleaved with other classes, each keeps its own rule.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(5u, encodedSize(env, jbytesOfLength(5)));
    // Sizing sees the parameter object but not the mechanism code, so an Integer counts as a
    // CK_ULONG whatever is encoded from it later.
    EXPECT_EQ(sizeof(CK_ULONG), encodedSize(env, jboxInt(1)));
    EXPECT_EQ(expected, encodedSize(env, parameter));
  }
  EXPECT_NOTHING_RAISED();
}

// ---------------------------------------------------------------------------
// The structures, byte for byte

TEST_F(Kinds, EddsaCarriesFlagAndContextOrNothingForPureEddsa) {
  const Bytes context = {'f', 'o', 'o'};
  jobject parameter = eddsa(true, jbytes(context));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_EDDSA_PARAMS);
  // Only the three context bytes follow the structure, without a terminator or padding.
  ASSERT_EQ(start + 3, block.size);
  encodeOk(block, kEddsa, parameter);
  // The length covers the structure alone. The bytes behind it are reached through its pointers
  // and are not counted.
  EXPECT_EQ(sizeof(CK_EDDSA_PARAMS), block.mechanism()->ulParameterLen);
  CK_EDDSA_PARAMS p = block.read<CK_EDDSA_PARAMS>(block.area());
  EXPECT_EQ(CK_TRUE, p.phFlag);
  EXPECT_EQ(3u, p.ulContextDataLen);
  EXPECT_EQ(start, block.offsetOf(p.pContextData));
  EXPECT_EQ(context, block.bytesAt(p.pContextData, 3));
  // The guard is looked at after encoding, so a write past the computed size is noticed even when
  // every field is right.
  EXPECT_TRUE(block.guardIntact());

  // Without a parameter the block holds just the mechanism, with a null pointer and length 0. That
  // is a valid form for this mechanism, whereas HKDF without a parameter is refused further below.
  GuardedBlock none(encodedMechanismSize(env, nullptr));
  ASSERT_EQ(1, encode(none, kEddsa, nullptr));
  EXPECT_EQ(nullptr, none.mechanism()->pParameter);
  EXPECT_EQ(0u, none.mechanism()->ulParameterLen);

  jobject noContext = eddsa(false, nullptr);
  GuardedBlock bare(encodedMechanismSize(env, noContext));
  encodeOk(bare, kEddsa, noContext);
  CK_EDDSA_PARAMS q = bare.read<CK_EDDSA_PARAMS>(bare.area());
  EXPECT_EQ(CK_FALSE, q.phFlag);
  // A missing context must give a null pointer with length 0, and not a pointer to the end of the
  // block.
  EXPECT_EQ(nullptr, q.pContextData);
  EXPECT_EQ(0u, q.ulContextDataLen);
}

TEST_F(Kinds, ChaChaParametersPointBehindTheStructureWithLengthsOrBits) {
  const Bytes nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes aad = {0xA1, 0xA2};
  jobject aead = newHost(CLASS_CHACHA20_POLY1305, "([B[B)V", jbytes(nonce), jbytes(aad));
  GuardedBlock block(encodedMechanismSize(env, aead));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_SALSA20_CHACHA20_POLY1305_PARAMS);
  encodeOk(block, kChaCha20Poly1305, aead);
  CK_SALSA20_CHACHA20_POLY1305_PARAMS a = block.read<CK_SALSA20_CHACHA20_POLY1305_PARAMS>(block.area());
  // The arrays follow the structure in field order without gaps: the nonce at start, the
  // additional data 12 bytes later.
  EXPECT_EQ(start, block.offsetOf(a.pNonce));
  EXPECT_EQ(12u, a.ulNonceLen);
  EXPECT_EQ(start + 12, block.offsetOf(a.pAAD));
  EXPECT_EQ(2u, a.ulAADLen);
  EXPECT_EQ(nonce, block.bytesAt(a.pNonce, 12));
  EXPECT_TRUE(block.guardIntact());

  const Bytes counter = {1, 0, 0, 0};
  jobject stream = newHost(CLASS_CHACHA20, "([B[B)V", jbytes(counter), jbytes(nonce));
  GuardedBlock raw(encodedMechanismSize(env, stream));
  // Four counter bytes and twelve nonce bytes make the 16 behind the structure.
  ASSERT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_CHACHA20_PARAMS) + 16, raw.size);
  encodeOk(raw, kChaCha20, stream);
  CK_CHACHA20_PARAMS c = raw.read<CK_CHACHA20_PARAMS>(raw.area());
  // This structure counts in bits where the one above counts in bytes: 4 x 8 = 32 for the counter
  // and 12 x 8 = 96 for the same nonce.
  EXPECT_EQ(32u, c.blockCounterBits);
  EXPECT_EQ(96u, c.ulNonceBits);
  EXPECT_EQ(counter, raw.bytesAt(c.pBlockCounter, 4));
  EXPECT_EQ(nonce, raw.bytesAt(c.pNonce, 12));
  EXPECT_TRUE(raw.guardIntact());
}

TEST_F(Kinds, HkdfHoldsFlagsHashSaltKeyHandleAndInfo) {
  // The salt key goes into the structure as its handle, 0x77, and takes no room behind it.
  jobject key = newNativeObject(newSession(newSlot(nullptr, 1), 2), 0x77);
  const Bytes info = {'i', 'n', 'f', 'o'};
  jobject parameter = hkdf(true, false, 0x250, 4, nullptr, key, jbytes(info));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_HKDF_PARAMS);
  // Only the four info bytes add to the size: the salt is null, and the key is a number inside the
  // structure.
  ASSERT_EQ(start + 4, block.size);
  encodeOk(block, kHkdfDerive, parameter);
  CK_HKDF_PARAMS p = block.read<CK_HKDF_PARAMS>(block.area());
  EXPECT_EQ(CK_TRUE, p.bExtract);
  EXPECT_EQ(CK_FALSE, p.bExpand);
  EXPECT_EQ(CK_ULONG{0x250}, p.prfHashMechanism);
  EXPECT_EQ(CK_ULONG{4}, p.ulSaltType);
  EXPECT_EQ(nullptr, p.pSalt);
  EXPECT_EQ(0u, p.ulSaltLen);
  EXPECT_EQ(CK_OBJECT_HANDLE{0x77}, p.hSaltKey);
  EXPECT_EQ(start, block.offsetOf(p.pInfo));
  EXPECT_EQ(info, block.bytesAt(p.pInfo, 4));
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Kinds, CcmCarriesLengthsNonceAndData) {
  jobject parameter = newHost(CLASS_CCM, "(I[B[BI)V", 100, jbytesOfLength(13, 0x13), jbytesOfLength(3, 0x33), 16);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_CCM_PARAMS);
  // 13 nonce bytes and 3 of additional data make 16. The data length of 100 is only a number in
  // the structure, and no room is reserved for that data.
  ASSERT_EQ(start + 16, block.size);
  encodeOk(block, kAesCcm, parameter);
  CK_CCM_PARAMS p = block.read<CK_CCM_PARAMS>(block.area());
  EXPECT_EQ(100u, p.ulDataLen);
  EXPECT_EQ(start, block.offsetOf(p.pNonce));
  EXPECT_EQ(13u, p.ulNonceLen);
  EXPECT_EQ(start + 13, block.offsetOf(p.pAAD));
  EXPECT_EQ(3u, p.ulAADLen);
  EXPECT_EQ(16u, p.ulMACLen);
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Kinds, DerivationDataAndEncryptDataHoldTheirIvInline) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  jobject string = newHost(CLASS_KEY_DERIVATION_STRING, "([B)V", jbytes(data));
  GuardedBlock block(encodedMechanismSize(env, string));
  encodeOk(block, kConcatenateBaseAndData, string);
  // The derivation data sits behind the structure, so even with 16 bytes of it the parameter
  // length stays that of the structure.
  EXPECT_EQ(sizeof(CK_KEY_DERIVATION_STRING_DATA), block.mechanism()->ulParameterLen);
  CK_KEY_DERIVATION_STRING_DATA s = block.read<CK_KEY_DERIVATION_STRING_DATA>(block.area());
  EXPECT_EQ(16u, s.ulLen);
  EXPECT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_KEY_DERIVATION_STRING_DATA), block.offsetOf(s.pData));
  EXPECT_EQ(data, block.bytesAt(s.pData, 16));

  Bytes iv16(16, 0x61);
  jobject aes = newHost(CLASS_AES_CBC_ENCRYPT_DATA, "([B[B)V", jbytes(iv16), jbytes(data));
  // Both mechanisms take the same Java class and the same structure, so one parameter object
  // serves for both.
  for (jint type : {kAesCbcEncryptData, kCamelliaCbcEncryptData}) {
    GuardedBlock cbc(encodedMechanismSize(env, aes));
    encodeOk(cbc, type, aes);
    CK_AES_CBC_ENCRYPT_DATA_PARAMS a = cbc.read<CK_AES_CBC_ENCRYPT_DATA_PARAMS>(cbc.area());
    // The IV is part of the structure and is read from the copy itself. pData in that copy still
    // points into the block.
    EXPECT_EQ(iv16, Bytes(a.iv, a.iv + 16));
    EXPECT_EQ(16u, a.length);
    EXPECT_EQ(data, cbc.bytesAt(a.pData, 16));
    EXPECT_TRUE(cbc.guardIntact());
  }
  Bytes iv8(8, 0x62);
  jobject des = newHost(CLASS_DES_CBC_ENCRYPT_DATA, "([B[B)V", jbytes(iv8), jbytes(data));
  GuardedBlock cbc(encodedMechanismSize(env, des));
  encodeOk(cbc, kDes3CbcEncryptData, des);
  CK_DES_CBC_ENCRYPT_DATA_PARAMS d = cbc.read<CK_DES_CBC_ENCRYPT_DATA_PARAMS>(cbc.area());
  // The DES form has an inline IV of 8 bytes where the AES form has 16, so the two classes cannot
  // stand in for each other.
  EXPECT_EQ(iv8, Bytes(d.iv, d.iv + 8));
  EXPECT_EQ(data, cbc.bytesAt(d.pData, 16));
}

TEST_F(Kinds, Pbkdf2GivesThePasswordLengthAsValueOrThroughAPointer) {
  const Bytes salt = {'s', 'a', 'l', 't'};
  const Bytes password = {'p', 'w'};
  for (bool byPointer : {false, true}) {
    SCOPED_TRACE(byPointer ? "by pointer" : "as value");
    jobject parameter = newHost(CLASS_PKCS5_PBKD2, "(I[BII[B[BZ)V", 1, jbytes(salt), 1000, 4, nullptr,
                                jbytes(password), static_cast<jboolean>(byPointer));
    GuardedBlock block(encodedMechanismSize(env, parameter));
    // One CK_ULONG is reserved between the structure and the byte arrays in both variants, though
    // only the pointer variant uses it. The size is therefore the same for both: cell, then 4 salt
    // and 2 password bytes.
    const size_t cell = sizeof(CK_MECHANISM) + sizeof(CK_PKCS5_PBKD2_PARAMS2);
    const size_t start = cell + sizeof(CK_ULONG);
    ASSERT_EQ(start + 6, block.size);
    encodeOk(block, kPbkdf2, parameter);
    CK_PKCS5_PBKD2_PARAMS2 p = block.read<CK_PKCS5_PBKD2_PARAMS2>(block.area());
    EXPECT_EQ(1u, p.saltSource);
    EXPECT_EQ(start, block.offsetOf(p.pSaltSourceData));
    EXPECT_EQ(4u, p.ulSaltSourceDataLen);
    EXPECT_EQ(1000u, p.iterations);
    EXPECT_EQ(4u, p.prf);
    // The absent PRF data takes no room, so the password follows directly after the salt, at start
    // + 4.
    EXPECT_EQ(nullptr, p.pPrfData);
    EXPECT_EQ(start + 4, block.offsetOf(p.pPassword));
    EXPECT_EQ(password, block.bytesAt(p.pPassword, 2));
    if (byPointer) {
      // In this variant the length field holds the address of the reserved cell, and the length 2
      // is found there. The cast is needed because the field is declared as a number.
      EXPECT_EQ(block.data + cell, reinterpret_cast<unsigned char*>(p.ulPasswordLen));
      EXPECT_EQ(2u, block.read<CK_ULONG>(block.data + cell));
    } else {
      EXPECT_EQ(2u, p.ulPasswordLen);
    }
    EXPECT_TRUE(block.guardIntact());
  }
}

TEST_F(Kinds, TlsMacKdfAndPreMasterVersion) {
  jobject mac = newHost(CLASS_TLS_MAC, "(III)V", 0x250, 12, 2);
  GuardedBlock m(encodedMechanismSize(env, mac));
  encodeOk(m, kTlsMac, mac);
  CK_TLS_MAC_PARAMS t = m.read<CK_TLS_MAC_PARAMS>(m.area());
  EXPECT_EQ(CK_ULONG{0x250}, t.prfHashMechanism);
  EXPECT_EQ(12u, t.ulMacLength);
  EXPECT_EQ(2u, t.ulServerOrClient);

  // The label and the two randoms give 5 + 32 + 32 = 69 bytes behind the structure, and the null
  // context adds none.
  jobject kdf = newHost(CLASS_TLS_KDF, "(I[B[B[B[B)V", 0x378, jbytesOfLength(5, 'L'), jbytesOfLength(32, 0xC1),
                        jbytesOfLength(32, 0x5E), nullptr);
  GuardedBlock k(encodedMechanismSize(env, kdf));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_TLS_KDF_PARAMS);
  ASSERT_EQ(start + 69, k.size);
  encodeOk(k, kTlsKdf, kdf);
  CK_TLS_KDF_PARAMS d = k.read<CK_TLS_KDF_PARAMS>(k.area());
  EXPECT_EQ(CK_ULONG{0x378}, d.prfMechanism);
  EXPECT_EQ(start, k.offsetOf(d.pLabel));
  EXPECT_EQ(5u, d.ulLabelLength);
  EXPECT_EQ(start + 5, k.offsetOf(d.RandomInfo.pClientRandom));
  EXPECT_EQ(32u, d.RandomInfo.ulClientRandomLen);
  // The server random follows the label and the client random: 5 + 32 = 37.
  EXPECT_EQ(start + 37, k.offsetOf(d.RandomInfo.pServerRandom));
  EXPECT_EQ(Bytes(32, 0x5E), k.bytesAt(d.RandomInfo.pServerRandom, 32));
  EXPECT_EQ(nullptr, d.pContextData);
  EXPECT_TRUE(k.guardIntact());

  // The block is sized for an Integer, but the mechanism must report only the size of CK_VERSION.
  // 0x0303 splits into major 3 and minor 3.
  GuardedBlock v(encodedMechanismSize(env, jboxInt(0x0303)));
  encodeOk(v, kTlsPreMaster, jboxInt(0x0303));
  EXPECT_EQ(sizeof(CK_VERSION), v.mechanism()->ulParameterLen);
  CK_VERSION version = v.read<CK_VERSION>(v.area());
  EXPECT_EQ(3, version.major);
  EXPECT_EQ(3, version.minor);
}

TEST_F(Kinds, Sp800108ListsItsDataParametersWithFormatsThenBytes) {
  const char* kData = "Lcom/ostrel/pkcs11/PKCS11MechPar_PRF_DATA_PARAM;";
  jclass dataClass = jclassOf(CLASS_PRF_DATA_PARAM);
  auto factory = [&](const char* name, const char* signature) {
    return jenv()->GetStaticMethodID(dataClass, name, signature);
  };
  // The factories are static methods that return the class they belong to, so each signature ends
  // in its descriptor.
  std::string counterSignature = std::string("(ZI)") + kData;
  std::string dkmSignature = std::string("(IZI)") + kData;
  std::string bytesSignature = std::string("([B)") + kData;
  // The trailing 0 is data like the rest: six bytes have to arrive, and nothing may stop at the
  // zero.
  const Bytes fixed = {'l', 'a', 'b', 'e', 'l', 0};
  jobject counter =
      jenv()->CallStaticObjectMethod(dataClass, factory("counter", counterSignature.c_str()), JNI_TRUE, 16);
  ASSERT_FALSE(jenv()->ExceptionCheck());
  jobject bytes =
      jenv()->CallStaticObjectMethod(dataClass, factory("byteArray", bytesSignature.c_str()), jbytes(fixed));
  ASSERT_FALSE(jenv()->ExceptionCheck());
  jobject dkm =
      jenv()->CallStaticObjectMethod(dataClass, factory("dkmLength", dkmSignature.c_str()), 2, JNI_FALSE, 32);
  ASSERT_FALSE(jenv()->ExceptionCheck());
  jobject list = jobjects({counter, bytes, dkm}, "com/ostrel/pkcs11/PKCS11MechPar_PRF_DATA_PARAM");
  std::string signature = std::string("(I[") + kData + ")V";
  jobject parameter = newHost(CLASS_SP800_108_KDF, signature.c_str(), 0x251, list);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  // Three regions follow the structure: the array of entries, the format structures, then the raw
  // bytes. A byte-array entry needs no format, so three entries come with two formats and six
  // bytes. With the raw bytes last, their odd lengths cannot shift a structure.
  const size_t entriesAt = sizeof(CK_MECHANISM) + sizeof(CK_SP800_108_KDF_PARAMS);
  const size_t formatsAt = entriesAt + 3 * sizeof(CK_PRF_DATA_PARAM);
  const size_t bytesAt = formatsAt + sizeof(CK_SP800_108_COUNTER_FORMAT) + sizeof(CK_SP800_108_DKM_LENGTH_FORMAT);
  ASSERT_EQ(bytesAt + fixed.size(), block.size);
  encodeOk(block, 0x3AC, parameter);
  CK_SP800_108_KDF_PARAMS p = block.read<CK_SP800_108_KDF_PARAMS>(block.area());
  EXPECT_EQ(CK_ULONG{0x251}, p.prfType);
  EXPECT_EQ(3u, p.ulNumberOfDataParams);
  EXPECT_EQ(entriesAt, block.offsetOf(p.pDataParams));
  EXPECT_EQ(0u, p.ulAdditionalDerivedKeys);
  EXPECT_EQ(nullptr, p.pAdditionalDerivedKeys);
  CK_PRF_DATA_PARAM entries[3];
  // The pointer in the copied structure still refers to the block, so the entries have to be
  // fetched from there before their fields can be compared.
  std::memcpy(entries, p.pDataParams, sizeof entries);
  EXPECT_EQ(1u, entries[0].type);
  EXPECT_EQ(formatsAt, block.offsetOf(entries[0].pValue));
  EXPECT_EQ(sizeof(CK_SP800_108_COUNTER_FORMAT), entries[0].ulValueLen);
  CK_SP800_108_COUNTER_FORMAT c = block.read<CK_SP800_108_COUNTER_FORMAT>(entries[0].pValue);
  EXPECT_EQ(CK_TRUE, c.bLittleEndian);
  EXPECT_EQ(16u, c.ulWidthInBits);
  EXPECT_EQ(4u, entries[1].type);
  // This entry stands between the two others in the list, yet its value lies behind both formats.
  // List order and the order of the values in the block differ.
  EXPECT_EQ(bytesAt, block.offsetOf(entries[1].pValue));
  EXPECT_EQ(fixed, block.bytesAt(entries[1].pValue, fixed.size()));
  EXPECT_EQ(3u, entries[2].type);
  CK_SP800_108_DKM_LENGTH_FORMAT d = block.read<CK_SP800_108_DKM_LENGTH_FORMAT>(entries[2].pValue);
  EXPECT_EQ(2u, d.dkmLengthMethod);
  EXPECT_EQ(CK_FALSE, d.bLittleEndian);
  EXPECT_EQ(32u, d.ulWidthInBits);
  EXPECT_TRUE(block.guardIntact());

  // A null element, or a list that grew after sizing, is refused.
  jobject holed = newHost(CLASS_SP800_108_KDF, signature.c_str(), 0x251,
                          jobjects({counter, nullptr}, "com/ostrel/pkcs11/PKCS11MechPar_PRF_DATA_PARAM"));
  // Sizing has to get past the null element, since the refusal is expected from the encoding.
  GuardedBlock refused(encodedMechanismSize(env, holed));
  EXPECT_EQ(0, encode(refused, 0x3AC, holed));
  EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
  GuardedBlock grown(encodedMechanismSize(env, parameter));
  // Replaces the list of three by one of five once the block is sized, as a caller's other thread
  // could do between the two steps. Encoding must measure the list against the block and not trust
  // the earlier count.
  setObjectField(parameter, "dataParams", (std::string("[") + kData).c_str(),
                 jobjects({counter, bytes, dkm, bytes, dkm}, "com/ostrel/pkcs11/PKCS11MechPar_PRF_DATA_PARAM"));
  EXPECT_EQ(0, encode(grown, 0x3AC, parameter));
  EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
  EXPECT_TRUE(grown.guardIntact());
}

// ---------------------------------------------------------------------------
// The SSL 3.0 and TLS derivations: what the module writes, and the write-back

TEST_F(Kinds, MasterKeyDerivationWritesTheVersionBackAfterDeriveOnly) {
  struct Case {
    const char* cls;
    const char* signature;
    jint type;
  };
  const Case cases[] = {{CLASS_SSL3_MASTER_KEY_DERIVE, "([B[B)V", kSsl3MasterKeyDerive},
                        {CLASS_TLS12_MASTER_KEY_DERIVE, "([B[BI)V", kTls12MasterKeyDerive}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    // The SSL 3.0 signature names two arrays only, so the trailing 0x250 matters just for the TLS
    // 1.2 constructor.
    jobject parameter = newHost(c.cls, c.signature, jbytesOfLength(32, 0xC1), jbytesOfLength(32, 0x5E), 0x250);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    encodeOk(block, c.type, parameter);
    // pVersion is the first thing behind the structure, whichever of the two.
    const size_t structSize = block.mechanism()->ulParameterLen;
    CK_VERSION_PTR pVersion = nullptr;
    // pVersion is the last field of the SSL 3.0 structure, while in the TLS 1.2 one the hash
    // mechanism follows it. Where pointers and CK_ULONG take 8 bytes, that is 40 - 8 = 32 and 48 -
    // 8 - 8 = 32, the same offset in both.
    std::memcpy(&pVersion,
                block.area() + structSize - sizeof(CK_VERSION_PTR) -
                    (c.type == kTls12MasterKeyDerive ? sizeof(CK_MECHANISM_TYPE) : 0),
                sizeof pVersion);
    ASSERT_EQ(sizeof(CK_MECHANISM) + structSize, block.offsetOf(pVersion));
    // Plays the module's part by writing a version through the pointer it was given.
    pVersion->major = 3;
    pVersion->minor = 1;
    EXPECT_EQ(1, decodeMechanism(env, c.type, parameter, block.data));  // after an init: nothing
    // -1 is the field's value while no version has been written back.
    EXPECT_EQ(-1, intField(parameter, "version"));
    EXPECT_EQ(1, decodeMechanism(env, c.type, parameter, block.data, AFTER_DERIVE));
    EXPECT_NOTHING_RAISED();
    // The major number goes into the high byte: 3 and 1 give 0x0301.
    EXPECT_EQ(0x0301, intField(parameter, "version"));
    EXPECT_TRUE(block.guardIntact());
  }
}

TEST_F(Kinds, KeyMaterialDerivationReturnsFourHandlesAndTwoIvs) {
  for (bool tls12 : {false, true}) {
    SCOPED_TRACE(tls12 ? "TLS 1.2" : "SSL 3.0");
    const char* cls = tls12 ? CLASS_TLS12_KEY_MAT : CLASS_SSL3_KEY_MAT;
    jint type = tls12 ? kTls12KeyAndMacDerive : kSsl3KeyAndMacDerive;
    jobject parameter = keyMat(cls, 160, 128, 64, jbytesOfLength(32, 1), jbytesOfLength(32, 2), tls12);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    const size_t structSize = tls12 ? sizeof(CK_TLS12_KEY_MAT_PARAMS) : sizeof(CK_SSL3_KEY_MAT_PARAMS);
    // An IV of 64 bits is 8 bytes, so client and server IV take 16, and the two randoms take 64.
    // The output structure comes before them, directly behind the parameter structure.
    ASSERT_EQ(sizeof(CK_MECHANISM) + structSize + sizeof(CK_SSL3_KEY_MAT_OUT) + 16 + 64, block.size);
    encodeOk(block, type, parameter);
    CK_SSL3_KEY_MAT_PARAMS p = block.read<CK_SSL3_KEY_MAT_PARAMS>(block.area());  // the common prefix
    EXPECT_EQ(160u, p.ulMacSizeInBits);
    EXPECT_EQ(128u, p.ulKeySizeInBits);
    EXPECT_EQ(64u, p.ulIVSizeInBits);
    EXPECT_EQ(CK_FALSE, p.bIsExport);
    const size_t outAt = sizeof(CK_MECHANISM) + structSize;
    ASSERT_EQ(outAt, block.offsetOf(p.pReturnedKeyMaterial));
    // Encoding has already filled in the two IV pointers, because the module writes the IVs
    // through them. The room behind the output structure is shared out as client IV, server IV,
    // then the randoms.
    CK_SSL3_KEY_MAT_OUT out = block.read<CK_SSL3_KEY_MAT_OUT>(p.pReturnedKeyMaterial);
    EXPECT_EQ(outAt + sizeof(CK_SSL3_KEY_MAT_OUT), block.offsetOf(out.pIVClient));
    EXPECT_EQ(outAt + sizeof(CK_SSL3_KEY_MAT_OUT) + 8, block.offsetOf(out.pIVServer));
    EXPECT_EQ(outAt + sizeof(CK_SSL3_KEY_MAT_OUT) + 16, block.offsetOf(p.RandomInfo.pClientRandom));
    if (tls12) {
      EXPECT_EQ(CK_ULONG{0x250}, block.read<CK_TLS12_KEY_MAT_PARAMS>(block.area()).prfHashMechanism);
    }

    // What a module leaves: four handles, two IVs.
    out.hClientMacSecret = 11;
    out.hServerMacSecret = 12;
    out.hClientKey = 13;
    // A handle with the top bit set must come back as the negative jint with the same 32 bits, and
    // not be refused as too large.
    out.hServerKey = 0x80000014u;
    // The copy is put back whole, with the IV pointers it was read with, since the write-back
    // needs them to find the IVs.
    std::memcpy(p.pReturnedKeyMaterial, &out, sizeof out);
    std::memset(out.pIVClient, 0xC1, 8);
    std::memset(out.pIVServer, 0x5E, 8);
    ASSERT_EQ(1, decodeMechanism(env, type, parameter, block.data, AFTER_DERIVE));
    EXPECT_NOTHING_RAISED();
    EXPECT_EQ(11, intField(parameter, "clientMacSecret"));
    EXPECT_EQ(12, intField(parameter, "serverMacSecret"));
    EXPECT_EQ(13, intField(parameter, "clientKey"));
    EXPECT_EQ(static_cast<jint>(0x80000014u), intField(parameter, "serverKey"));
    EXPECT_EQ(Bytes(8, 0xC1), bytesOf(static_cast<jbyteArray>(objectField(parameter, "clientIv", "[B"))));
    EXPECT_EQ(Bytes(8, 0x5E), bytesOf(static_cast<jbyteArray>(objectField(parameter, "serverIv", "[B"))));
    EXPECT_TRUE(block.guardIntact());

    // A handle the module gave beyond 32 bits is never cut to another one.
    if (sizeof(CK_OBJECT_HANDLE) > 4) {
      // Cut to 32 bits this handle would be 13, the same as the valid client key above, so Java
      // would use a different object. The write-back has to fail instead.
      out.hClientKey = static_cast<CK_OBJECT_HANDLE>(0x100000000ULL + 13);
      std::memcpy(p.pReturnedKeyMaterial, &out, sizeof out);
      EXPECT_EQ(0, decodeMechanism(env, type, parameter, block.data, AFTER_DERIVE));
      // Fetches the exception so that it is not pending in the next round. Its code is not
      // checked.
      takeRaised();
    }
  }
}

// ---------------------------------------------------------------------------
// Refusals: the mismatch code, never a write past the block

TEST_F(Kinds, BadParametersOfTheLaterKindsAreRefused) {
  struct Case {
    const char* name;
    jint type;
    jobject parameter;
  };
  // The rows cover missing arrays, negative numbers, inline IVs of the wrong length, objects of
  // the wrong class and values out of range. An IV of 12 bits is no whole number of bytes, and
  // 0x10000 needs 17 bits where a version has 16.
  const Case cases[] = {
      {"ChaCha20-Poly1305 without nonce", kChaCha20Poly1305,
       newHost(CLASS_CHACHA20_POLY1305, "([B[B)V", nullptr, nullptr)},
      {"ChaCha20 without counter", kChaCha20, newHost(CLASS_CHACHA20, "([B[B)V", nullptr, jbytesOfLength(12))},
      {"CCM negative data length", kAesCcm, newHost(CLASS_CCM, "(I[B[BI)V", -1, jbytesOfLength(12), nullptr, 16)},
      {"CCM negative MAC length", kAesCcm, newHost(CLASS_CCM, "(I[B[BI)V", 0, jbytesOfLength(12), nullptr, -16)},
      {"AES encrypt-data iv of 15 bytes", kAesCbcEncryptData,
       newHost(CLASS_AES_CBC_ENCRYPT_DATA, "([B[B)V", jbytesOfLength(15), jbytesOfLength(16))},
      {"DES encrypt-data iv of 16 bytes", kDes3CbcEncryptData,
       newHost(CLASS_DES_CBC_ENCRYPT_DATA, "([B[B)V", jbytesOfLength(16), jbytesOfLength(8))},
      {"encrypt-data without data", kAesCbcEncryptData,
       newHost(CLASS_AES_CBC_ENCRYPT_DATA, "([B[B)V", jbytesOfLength(16), nullptr)},
      {"derivation string without data", kConcatenateBaseAndData,
       newHost(CLASS_KEY_DERIVATION_STRING, "([B)V", nullptr)},
      {"DES encrypt-data given the AES class", kDes3CbcEncryptData,
       newHost(CLASS_AES_CBC_ENCRYPT_DATA, "([B[B)V", jbytesOfLength(16), jbytesOfLength(16))},
      {"PBKDF2 negative iterations", kPbkdf2,
       newHost(CLASS_PKCS5_PBKD2, "(I[BII[B[B)V", 1, nullptr, -1, 4, nullptr, jbytesOfLength(2))},
      {"PBKDF2 without password", kPbkdf2,
       newHost(CLASS_PKCS5_PBKD2, "(I[BII[B[B)V", 1, nullptr, 1, 4, nullptr, nullptr)},
      {"key material IV of 12 bits", kSsl3KeyAndMacDerive,
       keyMat(CLASS_SSL3_KEY_MAT, 160, 128, 12, jbytesOfLength(32), jbytesOfLength(32))},
      {"key material IV of negative bits", kSsl3KeyAndMacDerive,
       keyMat(CLASS_SSL3_KEY_MAT, 160, 128, -8, jbytesOfLength(32), jbytesOfLength(32))},
      {"master key derivation without server random", kSsl3MasterKeyDerive,
       newHost(CLASS_SSL3_MASTER_KEY_DERIVE, "([B[B)V", jbytesOfLength(32), nullptr)},
      {"pre-master version beyond 16 bits", kTlsPreMaster, jboxInt(0x10000)},
      {"pre-master version given bytes", kTlsPreMaster, jbytesOfLength(2)},
      {"EdDSA given bytes", kEddsa, jbytesOfLength(3)},
      {"HKDF given a GCM parameter", kHkdfDerive, newHost(CLASS_GCM, "([B[BI)V", jbytesOfLength(12), nullptr, 128)},
      {"HKDF without parameter", kHkdfDerive, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sizing takes each of these parameters, null included, and the refusal is expected from the
    // encoding.
    GuardedBlock block(encodedMechanismSize(env, c.parameter));
    EXPECT_EQ(0, encode(block, c.type, c.parameter));
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact());
  }
}

TEST_F(Kinds, ArraysThatGrewAfterSizingAreRefusedWithoutWritingBeyond) {
  struct Case {
    const char* name;
    jint type;
    jobject parameter;
    // Name of the Java byte array field that is exchanged once the block has been sized.
    const char* field;
  };
  const Case cases[] = {
      {"EdDSA context", kEddsa, eddsa(false, jbytesOfLength(3)), "context"},
      {"ChaCha20-Poly1305 additional data", kChaCha20Poly1305,
       newHost(CLASS_CHACHA20_POLY1305, "([B[B)V", jbytesOfLength(12), jbytesOfLength(4)), "aad"},
      {"HKDF info", kHkdfDerive, hkdf(true, true, 0x250, 1, nullptr, nullptr, jbytesOfLength(4)), "info"},
      {"PBKDF2 password", kPbkdf2,
       newHost(CLASS_PKCS5_PBKD2, "(I[BII[B[B)V", 1, nullptr, 1, 4, nullptr, jbytesOfLength(2)), "password"},
      {"key material client random", kSsl3KeyAndMacDerive,
       keyMat(CLASS_SSL3_KEY_MAT, 160, 128, 64, jbytesOfLength(32), jbytesOfLength(32)), "clientRandom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedBlock block(encodedMechanismSize(env, c.parameter));
    // The block was sized for the short array and now meets 300 bytes: for the EdDSA context, 3
    // bytes were reserved. Encoding has to compare the current length with the room left before it
    // copies.
    setObjectField(c.parameter, c.field, "[B", jbytesOfLength(300));
    EXPECT_EQ(0, encode(block, c.type, c.parameter));
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact());
  }
}

// ---------------------------------------------------------------------------
// Through the Java methods

TEST_F(Kinds, SignInitHandsTheModuleTheEddsaContextAsGiven) {
  MockChain chain = mockChain(1, 2, 3);
  std::string signature = std::string("(ILjava/lang/Object;") + kKey + ")V";
  const Bytes context = {'f', 'o', 'o'};
  jenv()->CallVoidMethod(chain.session, methodOf(chain.session, "signInit", signature.c_str()), kEddsa,
                         eddsa(false, jbytes(context)), chain.object);
  EXPECT_NOTHING_RAISED();
  const MockMechanism& m = mockLastCall("C_SignInit").mechanism;
  EXPECT_EQ(CK_MECHANISM_TYPE{0x1057}, m.type);
  // The recorded parameter is the structure alone, so its fields can be checked here but not the
  // bytes its pointers refer to.
  ASSERT_EQ(sizeof(CK_EDDSA_PARAMS), m.paramLength);
  CK_EDDSA_PARAMS p;
  // Copied out because the record is a plain byte buffer, which need not be aligned for the
  // structure.
  std::memcpy(&p, m.param.data(), sizeof p);
  EXPECT_EQ(CK_FALSE, p.phFlag);
  EXPECT_EQ(3u, p.ulContextDataLen);
  EXPECT_NE(nullptr, p.pContextData);  // into the block, gone with the call (its bytes: the encoding tests)
}

TEST_F(Kinds, DeriveKeyWritesTheModulesKeyMaterialIntoTheParameter) {
  MockChain chain = mockChain(1, 2, 3);
  // An IV size of 0 bits is allowed and asks for keys without IVs, which is why the client IV
  // below is an empty array.
  jobject parameter = keyMat(CLASS_TLS12_KEY_MAT, 256, 128, 0, jbytesOfLength(32, 1), jbytesOfLength(32, 2), true);
  std::string signature = std::string("(ILjava/lang/Object;") + kKey + "[I[Ljava/lang/Object;)" + kKey;
  // The two nulls stand for the attribute types and values of the template, which may be absent.
  jenv()->CallObjectMethod(chain.session, methodOf(chain.session, "deriveKey", signature.c_str()),
                           kTls12KeyAndMacDerive, parameter, chain.object, nullptr, nullptr);
  EXPECT_NOTHING_RAISED();
  const MockMechanism& m = mockLastCall("C_DeriveKey").mechanism;
  EXPECT_EQ(CK_MECHANISM_TYPE{0x3E1}, m.type);
  ASSERT_EQ(sizeof(CK_TLS12_KEY_MAT_PARAMS), m.paramLength);
  CK_TLS12_KEY_MAT_PARAMS p;
  std::memcpy(&p, m.param.data(), sizeof p);
  EXPECT_EQ(256u, p.ulMacSizeInBits);
  EXPECT_EQ(0u, p.ulIVSizeInBits);
  EXPECT_EQ(CK_ULONG{0x250}, p.prfHashMechanism);
  // The module must be given a place for its output. The zero handle read back below relies on
  // that place holding zeros when the module writes nothing to it.
  EXPECT_NE(nullptr, p.pReturnedKeyMaterial);
  // The mock wrote nothing there: the handles read back as 0, the IVs empty.
  EXPECT_EQ(0, intField(parameter, "clientKey"));
  EXPECT_EQ(Bytes{}, bytesOf(static_cast<jbyteArray>(objectField(parameter, "clientIv", "[B"))));
}
