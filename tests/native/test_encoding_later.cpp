// The mechanisms and attributes that later versions of the standard defined,
// in rows beside the v2.01 tables: their kinds, the exact bytes of each new
// parameter structure (interior pointers, lengths, the data behind), the
// refusals, and the int[] kind of CKA_ALLOWED_MECHANISMS through the mock.
// Offsets are computed from sizeof and offsetof of our layout.
#include <cstddef>
#include <cstring>
#include <map>

#include "../../src/encoding/encoding_detail.h"
#include "encoding.h"
#include "jvm.h"
#include "test_encoding_support.h"

namespace {

// These are jint because they are passed as Java int arguments. Each one here is below 0x80000000,
// so none turns negative on the way; the tests that need the sign bit build such values with an
// explicit cast.
constexpr jint kRsaPkcsPss = 0xD;
constexpr jint kRsaPkcsOaep = 0x9;
constexpr jint kAesCbc = 0x1082;
constexpr jint kAesCtr = 0x1086;
constexpr jint kAesGcm = 0x1087;
constexpr jint kAesKeyWrap = 0x2109;
constexpr jint kEcdh1Derive = 0x1050;
constexpr jint kSha256 = 0x250;
constexpr jint kSha256HmacGeneral = 0x252;
constexpr jint kAllowedMechanisms = 0x40000600;

jobject pss(jint hash, jint mgf, jint salt) {
  return newHost(CLASS_RSA_PKCS_PSS, "(III)V", hash, mgf, salt);
}
jobject oaep(jint hash, jint mgf, jint source, jobject data) {
  return newHost(CLASS_RSA_PKCS_OAEP, "(III[B)V", hash, mgf, source, data);
}
// There is no argument for the length of the iv in bits. The encoder derives it from the array,
// which the tests check as ulIvBits.
jobject gcm(jobject iv, jobject aad, jint tagBits) {
  return newHost(CLASS_GCM, "([B[BI)V", iv, aad, tagBits);
}
jobject ctr(jint bits, jobject block) {
  return newHost(CLASS_AES_CTR, "(I[B)V", bits, block);
}
// Either array may be null here. The encoder accepts a missing shared value but refuses a missing
// public value.
jobject ecdh(jint kdf, jobject shared, jobject pub) {
  return newHost(CLASS_ECDH1_DERIVE, "(I[B[B)V", kdf, shared, pub);
}

// Tests through the Java methods against the recording mock.
class ThroughTheMock : public BridgeTest {
 protected:
  // This override replaces the base SetUp, so the base version has to be called explicitly before
  // the chain is built.
  void SetUp() override {
    BridgeTest::SetUp();
    chain = mockChain(1, 2, 3);
  }
  // Empty until SetUp fills it. GoogleTest builds a new fixture object for each test, so no handle
  // is carried over from one test to the next.
  MockChain chain{};
};

class Later : public BridgeTest {
 protected:
  // Sizes the block from the parameter, as every caller does, and encodes.
  int encode(GuardedBlock& block, jint type, jobject parameter) {
    // The capacity passed on is the size the test gave the block earlier, taken from
    // encodedMechanismSize. Because sizing and encoding are separate steps, a test can change the
    // parameter in between. The result is 1 when the block was filled and 0 when the parameter was
    // refused with an exception pending.
    return encodeMechanism(env, type, parameter, block.data, block.size);
  }
};

// ---------------------------------------------------------------------------
// The tables

TEST_F(Later, EveryLaterTypeHasItsKindAndNoV201TypeChanged) {
  // The lookup has to return the kind that the row itself states. If an earlier table answered
  // first for the same type with another kind, this comparison would fail and print the type in
  // hex.
  for (const LaterMechanism& row : laterMechanisms()) {
    EXPECT_EQ(row.kind, mechanismParamKind(row.type)) << std::hex << row.type;
  }
  for (const LaterAttribute& row : laterAttributes()) {
    EXPECT_EQ(row.kind, attributeValueKind(row.type)) << std::hex << row.type;
  }
  // Nothing beyond the listed rows joined the tables.
  int mechanisms = 0;
  int attributes = 0;
  // The loops above walk the listed rows and so cannot notice one too many; these counts can.
  // Adding or removing a row below 0x10000 means changing the matching number below.
  for (CK_ULONG t = 0; t < 0x10000; t++) {
    if (isLaterMechanism(t)) mechanisms++;
    if (isLaterAttribute(t)) attributes++;
  }
  EXPECT_EQ(142, mechanisms);
  EXPECT_EQ(25, attributes);  // and CKA_ALLOWED_MECHANISMS above 0x10000
  EXPECT_EQ(VALUE_INT_ARRAY, attributeValueKind(0x40000600));
  // v2.01 rows that share a value with a later name keep their v2.01 kind.
  EXPECT_EQ(PARAM_NONE, mechanismParamKind(0x1040));  // ECDSA_KEY_PAIR_GEN = EC_KEY_PAIR_GEN
  EXPECT_EQ(PARAM_NONE, mechanismParamKind(0x350));   // GENERIC_SECRET_KEY_GEN
  EXPECT_EQ(VALUE_BOOL, attributeValueKind(0x163));   // CKA_LOCAL
  // Types defined later but in neither table, and vendor types.
  for (CK_ULONG t : {0x7UL, 0x8UL, 0x108EUL, 0x4001UL, 0x80000000UL}) {
    // Unknown is a kind of its own and differs from PARAM_NONE, which stands for a known mechanism
    // that takes no parameter.
    EXPECT_EQ(PARAM_UNKNOWN, mechanismParamKind(t)) << std::hex << t;
  }
  for (CK_ULONG t : {0x200UL, 0x40000211UL, 0x182UL, 0x80000000UL}) {
    EXPECT_EQ(VALUE_UNKNOWN, attributeValueKind(t)) << std::hex << t;
  }
}

// ---------------------------------------------------------------------------
// The structures, byte for byte

TEST_F(Later, PssIsThreeUlongsInline) {
  // The salt length has its top bit set, so as a jint it is negative. With an 8-byte CK_ULONG,
  // sign extension would produce 0xFFFFFFFF80000020 instead of 0x80000020, and the check on sLen
  // below tells the two apart.
  jobject parameter = pss(kSha256, 2, static_cast<jint>(0x80000020u));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  // The computed size covers the CK_MECHANISM header as well as the parameter structure. This is
  // an ASSERT because the reads that follow rely on the block being this large.
  ASSERT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_RSA_PKCS_PSS_PARAMS), block.size);
  ASSERT_EQ(1, encode(block, kRsaPkcsPss, parameter));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(block.area(), block.mechanism()->pParameter);
  EXPECT_EQ(sizeof(CK_RSA_PKCS_PSS_PARAMS), block.mechanism()->ulParameterLen);
  CK_RSA_PKCS_PSS_PARAMS p = block.read<CK_RSA_PKCS_PSS_PARAMS>(block.area());
  EXPECT_EQ(CK_ULONG{0x250}, p.hashAlg);
  EXPECT_EQ(CK_ULONG{2}, p.mgf);
  EXPECT_EQ(CK_ULONG{0x80000020u}, p.sLen);  // zero-extended
  EXPECT_TRUE(block.guardIntact());
}

// The block holds three parts in order: the mechanism, the parameter structure, and the label
// bytes that the structure points to.
TEST_F(Later, OaepPointsAtItsSourceDataBehindTheStructure) {
  const Bytes label = {'l', 'a', 'b', 'e', 'l'};
  jobject parameter = oaep(kSha256, 2, 1, jbytes(label));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  // Offset of the first byte behind the structure, counted from the start of the block. The five
  // label bytes occupy start to start + 4.
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_RSA_PKCS_OAEP_PARAMS);
  ASSERT_EQ(start + label.size(), block.size);
  ASSERT_EQ(1, encode(block, kRsaPkcsOaep, parameter));
  // The parameter length counts the structure alone. The label behind it belongs to the block size
  // but is reported through ulSourceDataLen.
  EXPECT_EQ(sizeof(CK_RSA_PKCS_OAEP_PARAMS), block.mechanism()->ulParameterLen);
  CK_RSA_PKCS_OAEP_PARAMS p = block.read<CK_RSA_PKCS_OAEP_PARAMS>(block.area());
  EXPECT_EQ(CK_ULONG{0x250}, p.hashAlg);
  EXPECT_EQ(CK_ULONG{2}, p.mgf);
  EXPECT_EQ(CK_ULONG{1}, p.source);
  // The address of the block differs from run to run, so interior pointers are compared as offsets
  // into it.
  EXPECT_EQ(start, block.offsetOf(p.pSourceData));
  EXPECT_EQ(label.size(), p.ulSourceDataLen);
  EXPECT_EQ(label, block.bytesAt(p.pSourceData, label.size()));
  EXPECT_TRUE(block.guardIntact());

  // No label: a null pointer and length 0.
  jobject bare = oaep(kSha256, 2, 0, nullptr);
  GuardedBlock empty(encodedMechanismSize(env, bare));
  ASSERT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_RSA_PKCS_OAEP_PARAMS), empty.size);
  ASSERT_EQ(1, encode(empty, kRsaPkcsOaep, bare));
  CK_RSA_PKCS_OAEP_PARAMS q = empty.read<CK_RSA_PKCS_OAEP_PARAMS>(empty.area());
  EXPECT_EQ(nullptr, q.pSourceData);
  EXPECT_EQ(0u, q.ulSourceDataLen);
  EXPECT_TRUE(empty.guardIntact());
}

TEST_F(Later, GcmCarriesIvBytesAndBitsThenTheAdditionalData) {
  const Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes aad = {0xA0, 0xA1, 0xA2};
  jobject parameter = gcm(jbytes(iv), jbytes(aad), 96);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_GCM_PARAMS);
  // 12 iv bytes and 3 additional bytes make 15. Nothing is padded between or after them, since
  // byte data needs no alignment.
  ASSERT_EQ(start + 15, block.size);
  ASSERT_EQ(1, encode(block, kAesGcm, parameter));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(sizeof(CK_GCM_PARAMS), block.mechanism()->ulParameterLen);
  CK_GCM_PARAMS p = block.read<CK_GCM_PARAMS>(block.area());
  EXPECT_EQ(start, block.offsetOf(p.pIv));
  EXPECT_EQ(12u, p.ulIvLen);
  // 12 bytes times 8 gives 96 bits. The tag length in this block is also 96, so it is the later
  // cases with 128 and 120 that tell the two fields apart.
  EXPECT_EQ(96u, p.ulIvBits);
  EXPECT_EQ(start + 12, block.offsetOf(p.pAAD));
  EXPECT_EQ(3u, p.ulAADLen);
  EXPECT_EQ(96u, p.ulTagBits);
  EXPECT_EQ(iv, block.bytesAt(p.pIv, 12));
  EXPECT_EQ(aad, block.bytesAt(p.pAAD, 3));
  EXPECT_TRUE(block.guardIntact());

  jobject noAad = gcm(jbytes(iv), nullptr, 128);
  GuardedBlock bare(encodedMechanismSize(env, noAad));
  // Additional data is optional: a null array leaves a null pointer and length 0 without a
  // refusal, whereas a null iv is refused.
  ASSERT_EQ(1, encode(bare, kAesGcm, noAad));
  CK_GCM_PARAMS q = bare.read<CK_GCM_PARAMS>(bare.area());
  EXPECT_EQ(nullptr, q.pAAD);
  EXPECT_EQ(0u, q.ulAADLen);
  EXPECT_EQ(128u, q.ulTagBits);
  EXPECT_TRUE(bare.guardIntact());
}

TEST_F(Later, CtrHoldsTheCounterBlockInline) {
  Bytes cb(16);
  // The bytes run from 0xF0 to 0xFF and are all different, so a shifted, reversed or shortened
  // copy would show up in the comparison.
  for (size_t i = 0; i < cb.size(); i++) cb[i] = static_cast<unsigned char>(0xF0 + i);
  jobject parameter = ctr(128, jbytes(cb));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  // The counter block is an array member of the structure, so the size has no extra part for data
  // behind it and there is no interior pointer to check.
  ASSERT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_AES_CTR_PARAMS), block.size);
  ASSERT_EQ(1, encode(block, kAesCtr, parameter));
  EXPECT_EQ(sizeof(CK_AES_CTR_PARAMS), block.mechanism()->ulParameterLen);
  CK_AES_CTR_PARAMS p = block.read<CK_AES_CTR_PARAMS>(block.area());
  EXPECT_EQ(128u, p.ulCounterBits);
  EXPECT_EQ(cb, Bytes(p.cb, p.cb + 16));
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Later, EcdhPlacesSharedDataThenThePublicValue) {
  const Bytes shared = {0x51, 0x52};
  // The parentheses matter: this is 65 bytes of value 0x04, while braces would make a vector of
  // just the two bytes 65 and 4.
  Bytes point(65, 0x04);
  jobject parameter = ecdh(1, jbytes(shared), jbytes(point));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_ECDH1_DERIVE_PARAMS);
  // 2 shared bytes plus 65 public bytes make 67. The public value therefore begins at start + 2,
  // directly behind the shared data.
  ASSERT_EQ(start + 67, block.size);
  ASSERT_EQ(1, encode(block, kEcdh1Derive, parameter));
  EXPECT_EQ(sizeof(CK_ECDH1_DERIVE_PARAMS), block.mechanism()->ulParameterLen);
  CK_ECDH1_DERIVE_PARAMS p = block.read<CK_ECDH1_DERIVE_PARAMS>(block.area());
  EXPECT_EQ(1u, p.kdf);
  EXPECT_EQ(start, block.offsetOf(p.pSharedData));
  EXPECT_EQ(2u, p.ulSharedDataLen);
  EXPECT_EQ(start + 2, block.offsetOf(p.pPublicData));
  EXPECT_EQ(65u, p.ulPublicDataLen);
  EXPECT_EQ(shared, block.bytesAt(p.pSharedData, 2));
  EXPECT_EQ(point, block.bytesAt(p.pPublicData, 65));
  EXPECT_TRUE(block.guardIntact());

  jobject noShared = ecdh(1, nullptr, jbytes(point));
  GuardedBlock bare(encodedMechanismSize(env, noShared));
  ASSERT_EQ(1, encode(bare, kEcdh1Derive, noShared));
  CK_ECDH1_DERIVE_PARAMS q = bare.read<CK_ECDH1_DERIVE_PARAMS>(bare.area());
  EXPECT_EQ(nullptr, q.pSharedData);
  EXPECT_EQ(0u, q.ulSharedDataLen);
  // With no shared data, the public value moves up to the first byte behind the structure instead
  // of leaving a gap.
  EXPECT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_ECDH1_DERIVE_PARAMS), bare.offsetOf(q.pPublicData));
  EXPECT_TRUE(bare.guardIntact());
}

TEST_F(Later, ExistingKindsServeTheLaterMechanisms) {
  // AES-CBC: the iv as for DES; AES key wrap: an optional iv; HMAC_GENERAL: an Integer.
  const Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  GuardedBlock cbc(encodedMechanismSize(env, jbytes(iv)));
  ASSERT_EQ(1, encode(cbc, kAesCbc, jbytes(iv)));
  // A plain byte[] has no structure around it: pParameter leads straight to the 16 iv bytes and
  // the length is the array length.
  EXPECT_EQ(16u, cbc.mechanism()->ulParameterLen);
  EXPECT_EQ(iv, cbc.bytesAt(cbc.area(), 16));

  GuardedBlock wrap(encodedMechanismSize(env, nullptr));
  // Null is accepted here because the iv is optional for this kind. The same null is refused for
  // mechanisms whose parameter is required, such as PSS.
  ASSERT_EQ(1, encode(wrap, kAesKeyWrap, nullptr));
  EXPECT_EQ(nullptr, wrap.mechanism()->pParameter);
  EXPECT_EQ(0u, wrap.mechanism()->ulParameterLen);
  const Bytes wrapIv = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
  GuardedBlock wrapWithIv(encodedMechanismSize(env, jbytes(wrapIv)));
  ASSERT_EQ(1, encode(wrapWithIv, kAesKeyWrap, jbytes(wrapIv)));
  EXPECT_EQ(8u, wrapWithIv.mechanism()->ulParameterLen);
  EXPECT_EQ(wrapIv, wrapWithIv.bytesAt(wrapWithIv.area(), 8));

  GuardedBlock mac(encodedMechanismSize(env, jboxInt(16)));
  ASSERT_EQ(1, encode(mac, kSha256HmacGeneral, jboxInt(16)));
  // The Integer is widened to one CK_ULONG, so the length follows the native type and not the 4
  // bytes of a Java int.
  EXPECT_EQ(sizeof(CK_ULONG), mac.mechanism()->ulParameterLen);
  EXPECT_EQ(CK_ULONG{16}, mac.read<CK_ULONG>(mac.area()));

  GuardedBlock digest(encodedMechanismSize(env, nullptr));
  ASSERT_EQ(1, encode(digest, kSha256, nullptr));
  EXPECT_EQ(nullptr, digest.mechanism()->pParameter);
  EXPECT_NOTHING_RAISED();
}

// ---------------------------------------------------------------------------
// Refusals: the mismatch code or a message, never a write past the block

TEST_F(Later, BadParametersAreRefusedBeforeTheModuleSeesThem) {
  struct Case {
    const char* name;
    jint type;
    jobject parameter;
  };
  // The cases cover wrong lengths on both sides of 16, missing required arrays, negative numbers,
  // objects of the wrong class, and a parameter where none is allowed. They all have to end in the
  // same code.
  const Case cases[] = {
      {"CTR counter block of 15 bytes", kAesCtr, ctr(128, jbytesOfLength(15))},
      {"CTR counter block of 17 bytes", kAesCtr, ctr(128, jbytesOfLength(17))},
      {"CTR without counter block", kAesCtr, ctr(128, nullptr)},
      {"CTR negative counter bits", kAesCtr, ctr(-1, jbytesOfLength(16))},
      {"GCM negative tag length", kAesGcm, gcm(jbytesOfLength(12), nullptr, -8)},
      {"GCM without iv", kAesGcm, gcm(nullptr, jbytesOfLength(4), 128)},
      {"ECDH without public value", kEcdh1Derive, ecdh(1, nullptr, nullptr)},
      {"GCM given a byte[]", kAesGcm, jbytesOfLength(12)},
      {"PSS given an OAEP parameter", kRsaPkcsPss, oaep(kSha256, 2, 1, nullptr)},
      {"PSS without parameter", kRsaPkcsPss, nullptr},
      {"OAEP given an Integer", kRsaPkcsOaep, jboxInt(1)},
      {"CTR given a GCM parameter", kAesCtr, gcm(jbytesOfLength(12), nullptr, 128)},
      {"key wrap iv of another class", kAesKeyWrap, jboxInt(8)},
      {"digest with a parameter", kSha256, jbytesOfLength(1)},
      {"derivation by encryption without its data", 0x1104, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sizing is not told the mechanism type, so it has to return a size even for an object that
    // does not fit the mechanism. The match between type and class is decided in the encoding
    // step.
    GuardedBlock block(encodedMechanismSize(env, c.parameter));
    // Both signals are checked: the 0 tells the native caller to stop, and the pending exception
    // carries the reason to Java.
    EXPECT_EQ(0, encode(block, c.type, c.parameter));
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact());
  }
  // The kinds the bridge still does not encode are refused by message.
  GuardedBlock block(encodedMechanismSize(env, nullptr));
  // The parameter is null, so the refusal comes from the type itself and not from a mismatched
  // object.
  EXPECT_EQ(0, encode(block, 0x1011 /* CKM_KEA_KEY_DERIVE */, nullptr));
  EXPECT_RAISED_MESSAGE("parameter encoding not yet implemented!");
}

TEST_F(Later, ArraysThatGrewAfterSizingAreRefusedWithoutWritingBeyond) {
  struct Case {
    const char* name;
    jint type;
    jobject parameter;
    // Name of the Java field whose array is swapped; it has to match the field in the host class
    // exactly.
    const char* field;
  };
  const Case cases[] = {
      {"GCM iv", kAesGcm, gcm(jbytesOfLength(12), nullptr, 128), "iv"},
      {"GCM additional data", kAesGcm, gcm(jbytesOfLength(12), jbytesOfLength(4), 128), "aad"},
      {"OAEP source data", kRsaPkcsOaep, oaep(kSha256, 2, 1, jbytesOfLength(4)), "sourceData"},
      {"ECDH public value", kEcdh1Derive, ecdh(1, nullptr, jbytesOfLength(65)), "publicData"},
      {"ECDH shared data", kEcdh1Derive, ecdh(1, jbytesOfLength(2), jbytesOfLength(65)), "sharedData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedBlock block(encodedMechanismSize(env, c.parameter));
    // The block was sized for the old array, and the field now holds 200 bytes. For the OAEP case
    // there is room for 4 data bytes, so an encoder that trusted the earlier size would write 196
    // bytes too far. It has to measure the array it really copies against the capacity it was
    // given.
    setObjectField(c.parameter, c.field, "[B", jbytesOfLength(200));
    EXPECT_EQ(0, encode(block, c.type, c.parameter));
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact());
  }
}

// ---------------------------------------------------------------------------
// Through the Java methods: the module receives the structure

TEST_F(ThroughTheMock, GcmAndEcdhReachTheModuleAsTheirStructures) {
  const char* kKey = "Lcom/ostrel/pkcs11/nat/NativePKCS11Object;";
  // Builds the descriptor from an int, an Object and the key object, returning void. The first
  // literal is turned into a std::string because two char pointers cannot be joined with +.
  std::string initSignature = std::string("(ILjava/lang/Object;") + kKey + ")V";
  jobject parameter = gcm(jbytesOfLength(12, 0x11), jbytesOfLength(5, 0x22), 120);
  jenv()->CallVoidMethod(chain.session, methodOf(chain.session, "encryptInit", initSignature.c_str()), kAesGcm,
                         parameter, chain.object);
  EXPECT_NOTHING_RAISED();
  const MockMechanism& m = mockLastCall("C_EncryptInit").mechanism;
  EXPECT_EQ(CK_MECHANISM_TYPE{0x1087}, m.type);
  // The recorded offset shows that the parameter structure sits directly behind the mechanism in
  // the same block.
  EXPECT_EQ(static_cast<std::ptrdiff_t>(sizeof(CK_MECHANISM)), m.paramOffset);
  ASSERT_EQ(sizeof(CK_GCM_PARAMS), m.paramLength);
  CK_GCM_PARAMS p;
  // The recorded parameter is a run of bytes, so it is copied into a real structure before its
  // fields are read. The pointers in the copy are the values from the time of the call; the test
  // subtracts them or compares them with null but does not follow them.
  std::memcpy(&p, m.param.data(), sizeof p);
  EXPECT_EQ(12u, p.ulIvLen);
  EXPECT_EQ(96u, p.ulIvBits);
  EXPECT_EQ(5u, p.ulAADLen);
  EXPECT_EQ(120u, p.ulTagBits);
  EXPECT_EQ(12, p.pAAD - p.pIv);  // the iv, then the additional data, in one block

  std::string deriveSignature = std::string("(ILjava/lang/Object;") + kKey + "[I[Ljava/lang/Object;)" + kKey;
  // The last two arguments are the attribute types and values. Passing null for both means
  // deriving without a template, which has to work without an exception.
  jenv()->CallObjectMethod(chain.session, methodOf(chain.session, "deriveKey", deriveSignature.c_str()), kEcdh1Derive,
                           ecdh(1, nullptr, jbytesOfLength(65, 0x04)), chain.object, nullptr, nullptr);
  EXPECT_NOTHING_RAISED();
  const MockMechanism& d = mockLastCall("C_DeriveKey").mechanism;
  EXPECT_EQ(CK_MECHANISM_TYPE{0x1050}, d.type);
  ASSERT_EQ(sizeof(CK_ECDH1_DERIVE_PARAMS), d.paramLength);
  CK_ECDH1_DERIVE_PARAMS e;
  std::memcpy(&e, d.param.data(), sizeof e);
  EXPECT_EQ(1u, e.kdf);
  EXPECT_EQ(nullptr, e.pSharedData);
  EXPECT_EQ(65u, e.ulPublicDataLen);
  EXPECT_NE(nullptr, e.pPublicData);
}

// ---------------------------------------------------------------------------
// CKA_ALLOWED_MECHANISMS: an int[] of types, one CK_ULONG each

TEST_F(ThroughTheMock, AllowedMechanismsWrittenAsUlongsZeroExtended) {
  jobject types = jints({kAllowedMechanisms, 0x1 /* CKA_TOKEN */});
  // The values run parallel to the types, so the int[] belongs to the first type and the Boolean
  // to the second. The second mechanism type has its top bit set to show that elements are not
  // sign-extended.
  jobject values = jobjects({jints({0x1082, static_cast<jint>(0x80000001u)}), jboxBool(false)});
  jenv()->CallVoidMethod(chain.object, methodOf(chain.object, "setAttributeValues", "([I[Ljava/lang/Object;)V"),
                         types, values);
  EXPECT_NOTHING_RAISED();
  const MockTemplate& sent = mockLastCall("C_SetAttributeValue").templates[0];
  ASSERT_EQ(2u, sent.count);
  EXPECT_EQ(CK_ATTRIBUTE_TYPE{0x40000600}, sent.entries[0].type);
  // Two elements of one CK_ULONG each: 16 bytes where CK_ULONG has 8 bytes, although the Java
  // array holds only 8 bytes of ints.
  ASSERT_EQ(2 * sizeof(CK_ULONG), sent.entries[0].length);
  CK_ULONG got[2];
  std::memcpy(got, sent.entries[0].value.data(), sizeof got);
  EXPECT_EQ(CK_ULONG{0x1082}, got[0]);
  EXPECT_EQ(CK_ULONG{0x80000001u}, got[1]);
  // The next value starts aligned behind the array.
  EXPECT_EQ(sent.entries[0].valueOffset + static_cast<std::ptrdiff_t>(2 * sizeof(CK_ULONG)),
            sent.entries[1].valueOffset);

  // Another class for the array kind, or an int[] for another kind: the mismatch code.
  jenv()->CallVoidMethod(chain.object, methodOf(chain.object, "setAttributeValue", "(ILjava/lang/Object;)V"),
                         kAllowedMechanisms, jbytesOfLength(8));
  // Eight bytes would be a plausible length for native mechanism types, yet the byte[] is refused:
  // the class of the object decides, not its length.
  EXPECT_RAISED_CODE(CKR_ATTRIBUTE_VALUE_INVALID);
  jenv()->CallVoidMethod(chain.object, methodOf(chain.object, "setAttributeValue", "(ILjava/lang/Object;)V"),
                         0x0 /* CKA_CLASS */, jints({1}));
  EXPECT_RAISED_CODE(CKR_ATTRIBUTE_VALUE_INVALID);
}

TEST_F(ThroughTheMock, AllowedMechanismsReadBackAsIntArrayByKindOnly) {
  Bytes stored(3 * sizeof(CK_ULONG));
  // The mock holds the value as the module would return it, in native CK_ULONGs, so the bridge has
  // to divide the byte length by that size to get three elements.
  const CK_ULONG values[3] = {0x1087, 0x250, 0x80000010u};
  std::memcpy(stored.data(), values, sizeof values);
  mock().attributes[0x40000600] = stored;
  jobject got = jenv()->CallObjectMethod(
      chain.object, methodOf(chain.object, "getAttributeValue", "(I)Ljava/lang/Object;"), kAllowedMechanisms);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, got);
  // Each element is narrowed to 32 bits, so 0x80000010 comes back as a negative jint with the same
  // bits. This mirrors the zero extension on the way in.
  EXPECT_EQ((std::vector<jint>{0x1087, 0x250, static_cast<jint>(0x80000010u)}), intsOf(static_cast<jintArray>(got)));

  // A value of length 0 has to come back as an int[] with no elements. A null result would fail
  // the ASSERT below.
  mock().attributes[0x40000600] = {};
  jobject none = jenv()->CallObjectMethod(
      chain.object, methodOf(chain.object, "getAttributeValue", "(I)Ljava/lang/Object;"), kAllowedMechanisms);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, none);
  EXPECT_TRUE(intsOf(static_cast<jintArray>(none)).empty());

  // The int reader does not take the array kind.
  jenv()->CallIntMethod(chain.object, methodOf(chain.object, "getIntAttributeValue", "(I)I"), kAllowedMechanisms);
  // Only the exception is checked, because the int returned by a JNI call has no meaning while an
  // exception is pending.
  EXPECT_RAISED_CODE(CKR_ATTRIBUTE_TYPE_INVALID);
}

TEST_F(ThroughTheMock, EcAttributesInTheV201GapAreBytes) {
  const Bytes oid = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
  // The stored bytes must come back unchanged as a byte[]; the bridge does not interpret their
  // content.
  mock().attributes[0x180] = oid;
  jobject got = jenv()->CallObjectMethod(chain.object,
                                         methodOf(chain.object, "getAttributeValue", "(I)Ljava/lang/Object;"), 0x180);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(oid, bytesOf(static_cast<jbyteArray>(got)));
  jenv()->CallVoidMethod(chain.object, methodOf(chain.object, "setAttributeValue", "(ILjava/lang/Object;)V"), 0x181,
                         jbytes({0x04, 0x41}));
  EXPECT_NOTHING_RAISED();
  // Comparing the whole recorded value checks its length and its content together.
  EXPECT_EQ(Bytes({0x04, 0x41}), mockLastCall("C_SetAttributeValue").templates[0].entries[0].value);
}

}  // namespace
