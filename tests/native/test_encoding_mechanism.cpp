// Mechanism encoding at the byte level: the table, the size estimate, the
// CK_MECHANISM block and its parameter structures, the refusals, and the
// write-back into the Java parameter. Offsets are computed from sizeof and
// offsetof of our layout.
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "../../src/encoding/encoding_detail.h"
#include "encoding.h"
#include "jvm.h"
#include "test_encoding_support.h"

namespace {

// The types are jint because encodeMechanism() receives them as Java ints. Each constant is picked
// to reach one parameter kind, and the table tests use CK_MECHANISM_TYPE literals instead.
constexpr jint kDesEcb = 0x121;
constexpr jint kDesCbc = 0x122;
constexpr jint kDesMacGeneral = 0x124;
constexpr jint kRc2Ecb = 0x101;
constexpr jint kRc2Cbc = 0x102;
constexpr jint kRc2MacGeneral = 0x104;
constexpr jint kRc5Ecb = 0x331;
constexpr jint kRc5Cbc = 0x332;
constexpr jint kRc5MacGeneral = 0x334;
constexpr jint kPbeMd5DesCbc = 0x3A1;
constexpr jint kSkipjackCbc64 = 0x1002;
constexpr jint kDhPkcsDerive = 0x21;
constexpr jint kConcatenateBaseAndKey = 0x360;
constexpr jint kExtractKeyFromKey = 0x365;

class Mechanism : public BridgeTest {
 protected:
  // Sizes the block from the parameter, as every caller does, and encodes.
  int encode(GuardedBlock& block, jint type, jobject parameter) {
    // Passes the size the block was constructed with, so the encoder is held to the earlier
    // estimate even when a test has altered the parameter in between.
    return encodeMechanism(env, type, parameter, block.data, block.size);
  }
};

jobject rc2(jint bits) {
  return newHost(CLASS_RC2, "(I)V", bits);
}
jobject rc2Cbc(jint bits, jobject iv) {
  return newHost(CLASS_RC2_CBC, "(I[B)V", bits, iv);
}
jobject rc2Genmac(jint bits, jint mac) {
  return newHost(CLASS_RC2_GENMAC, "(II)V", bits, mac);
}
jobject rc5(jint wordSize, jint rounds) {
  return newHost(CLASS_RC5, "(II)V", wordSize, rounds);
}
jobject rc5Cbc(jint wordSize, jint rounds, jobject iv) {
  return newHost(CLASS_RC5_CBC, "(II[B)V", wordSize, rounds, iv);
}
jobject rc5Genmac(jint wordSize, jint rounds, jint mac) {
  return newHost(CLASS_RC5_GENMAC, "(III)V", wordSize, rounds, mac);
}
jobject pbe(jobject iv, jobject password, jobject salt, jint iterations) {
  return newHost(CLASS_PBE, "([B[B[BI)V", iv, password, salt, iterations);
}
jobject keyObject(jint objectID) {
  return newNativeObject(newSession(newSlot(moduleAt(0), 1), 2), objectID);
}

// ---------------------------------------------------------------------------
// The table

TEST_F(Mechanism, KindsFollowTheTableWhateverTheOrderOfDuplicateRows) {
  struct Case {
    CK_MECHANISM_TYPE type;
    ParamKind kind;
  };
  // Several rows test that the lookup compares the full value. The low 32 bits of 0x100000122
  // equal 0x122, so a lookup that cut the type to 32 bits would answer PARAM_IV; likewise
  // 0x80000121 must not be taken for 0x121.
  const Case cases[] = {
      {0x122, PARAM_IV},
      {0x121, PARAM_NONE},
      {0x124, PARAM_MAC_GENERAL},
      {0x320, PARAM_NONE},
      {0x3A4, PARAM_PBE},
      {0x3A5, PARAM_PBE},
      {0x1002, PARAM_IV24},
      {0x3A8, PARAM_PBE},
      {0x365, PARAM_EXTRACT},
      {0x21, PARAM_BIG_INTEGER},
      {0x360, PARAM_OBJECT_HANDLE},
      {0x102, PARAM_RC2_CBC},
      {0x1011, PARAM_KEA_DERIVE},
      {0x371, PARAM_SSL3_MASTER_KEY_DERIVE},
      {0x362, PARAM_KEY_DERIVATION_STRING},
      {0x100A, PARAM_SKIPJACK_RELAYX},
      {0x7, PARAM_UNKNOWN},
      {0x80000000UL, PARAM_UNKNOWN},
      {0x80000121UL, PARAM_UNKNOWN},
      {0xFFFFFFFFUL, PARAM_UNKNOWN},
      {0x100000122UL, PARAM_UNKNOWN},  // beyond 32 bits: no Java int names it
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, mechanismParamKind(c.type)) << std::hex << c.type;
}

TEST_F(Mechanism, V201TableHolds138DistinctTypesWithTheirKinds) {
  // Distinct types per kind (the CAST5/CAST128 pairs counted once).
  const std::map<ParamKind, int> expected = {
      {PARAM_NONE, 60},
      {PARAM_MAC_GENERAL, 12},
      {PARAM_EXTRACT, 1},
      {PARAM_IV, 14},
      {PARAM_KEY_DERIVATION_STRING, 3},
      {PARAM_BIG_INTEGER, 1},
      {PARAM_OBJECT_HANDLE, 1},
      {PARAM_RC2, 2},
      {PARAM_RC2_CBC, 2},
      {PARAM_RC2_MAC_GENERAL, 1},
      {PARAM_RC5, 2},
      {PARAM_RC5_CBC, 2},
      {PARAM_RC5_MAC_GENERAL, 1},
      {PARAM_PBE, 13},
      {PARAM_IV24, 16},
      {PARAM_KEA_DERIVE, 1},
      {PARAM_KEY_WRAP_SET_OAEP, 1},
      {PARAM_SSL3_PRE_MASTER, 1},
      {PARAM_SKIPJACK_PRIVATE_WRAP, 1},
      {PARAM_SKIPJACK_RELAYX, 1},
      {PARAM_SSL3_MASTER_KEY_DERIVE, 1},
      {PARAM_SSL3_KEY_AND_MAC_DERIVE, 1},
  };
  // Kinds are counted by asking about each type number, so a type listed twice in the table counts
  // once. The map gets an entry only when a kind occurs, which lets the comparison below also
  // catch a kind that has vanished or newly appeared.
  std::map<ParamKind, int> found;
  int total = 0;
  for (CK_MECHANISM_TYPE t = 0; t < 0x10000; t++) {
    ParamKind kind = mechanismParamKind(t);
    // Without the second condition the rows of later versions would be added to the v2.01 counts.
    if (kind == PARAM_UNKNOWN || isLaterMechanism(t)) continue;  // the later rows: test_encoding_later
    found[kind]++;
    total++;
  }
  EXPECT_EQ(138, total);
  // The total alone would not notice a type that moved from one kind to another; comparing the
  // maps does, and a failure shows which kinds are affected.
  EXPECT_EQ(expected, found);
}

// ---------------------------------------------------------------------------
// Size estimate

TEST_F(Mechanism, EachValueIsSizedByItsOwnClassDerivedBeforeBase) {
  struct Case {
    const char* name;
    jobject value;
    size_t size;
  };
  // A BigInteger is sized from its bit length as bitLength / 8 + 1: 255 has 8 bits and gives 2, -1
  // has 0 bits and gives 1, 2^64 has 65 bits and gives 9. Strings count in JNI's modified UTF-8,
  // where U+00E9 and U+0000 take two bytes each, hence 4. An unrecognised class gives 0 without an
  // exception.
  const Case cases[] = {
      {"null", nullptr, 0},
      {"Boolean", jboxBool(true), sizeof(CK_BBOOL)},
      {"Integer", jboxInt(7), sizeof(CK_ULONG)},
      {"byte[5]", jbytesOfLength(5), 5},
      {"Date", jdate(0), sizeof(CK_DATE)},
      {"BigInteger 255", jbigInteger("255"), 2},
      {"BigInteger -1", jbigInteger("-1"), 1},
      {"BigInteger 2^64", jbigInteger("18446744073709551616"), 9},
      {"String ab", jstr("ab"), 2},
      {"String with U+00E9 and U+0000", jstr16(std::u16string(u"\u00e9\u0000", 2)), 4},
      {"key object", keyObject(7), sizeof(CK_OBJECT_HANDLE)},
      {"RC2", rc2(64), sizeof(CK_RC2_PARAMS)},
      {"RC2_CBC", rc2Cbc(64, jbytesOfLength(8)), sizeof(CK_RC2_CBC_PARAMS)},
      {"RC2_GENMAC", rc2Genmac(64, 4), sizeof(CK_RC2_MAC_GENERAL_PARAMS)},
      {"RC5", rc5(4, 12), sizeof(CK_RC5_PARAMS)},
      {"RC5_CBC, 8-byte iv", rc5Cbc(4, 12, jbytesOfLength(8)), sizeof(CK_RC5_CBC_PARAMS) + 8},
      {"RC5_CBC, null iv", rc5Cbc(4, 12, nullptr), sizeof(CK_RC5_CBC_PARAMS)},
      {"RC5_GENMAC", rc5Genmac(4, 12, 4), sizeof(CK_RC5_MAC_GENERAL_PARAMS)},
      {"PBE 8+6+8", pbe(jbytesOfLength(8), jbytesOfLength(6), jbytesOfLength(8), 1000), sizeof(CK_PBE_PARAMS) + 22},
      {"PBE with null arrays", pbe(nullptr, nullptr, nullptr, 1), sizeof(CK_PBE_PARAMS)},
      {"int[2]", jints({1, 2}), 2 * sizeof(CK_ULONG)},
      {"unrecognised class", jobjects({jboxInt(1)}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.size, encodedSize(env, c.value)) << c.name;
    EXPECT_NOTHING_RAISED();
  }
  EXPECT_EQ(sizeof(CK_MECHANISM), encodedMechanismSize(env, nullptr));
  // The structure size is added once and the 8 iv bytes are not added again, because
  // CK_RC2_CBC_PARAMS contains its iv.
  EXPECT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_RC2_CBC_PARAMS),
            encodedMechanismSize(env, rc2Cbc(64, jbytesOfLength(8))));
}

TEST_F(Mechanism, SizingABigIntegerWhoseBitLengthThrowsLeavesTheErrorPending) {
  jobject value = newHost(FIXTURE("SizingFailsBigInteger"), "()V");
  // kSizeOverflow is the failure result and comes with a pending Java exception, so a caller has
  // to test for it before allocating anything.
  EXPECT_EQ(kSizeOverflow, encodedSize(env, value));
  EXPECT_RAISED_VM_ERROR();
  // The failure value must pass through unchanged. Adding sizeof(CK_MECHANISM) to it would turn it
  // into a number that callers no longer recognise as a failure.
  EXPECT_EQ(kSizeOverflow, encodedMechanismSize(env, value));
  EXPECT_RAISED_VM_ERROR();
}

TEST_F(Mechanism, RC5CbcFieldsAreReadFromTheParameterClassNotFromAHidingSubclass) {
  // The subclass declares its own 3-byte iv; the parameter's 8-byte iv counts.
  Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  // A field lookup that starts at the object's own class would find the subclass's iv first.
  // Sizing and encoding both have to look the field up in the parameter class, otherwise they
  // would count 3 bytes where 8 are meant.
  jobject value = newHost(FIXTURE("ShadowingRC5Cbc"), "(II[B)V", 4, 12, jbytes(iv));
  size_t size = encodedMechanismSize(env, value);
  EXPECT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_RC5_CBC_PARAMS) + 8, size);
  GuardedBlock block(size);
  ASSERT_EQ(1, encode(block, kRc5Cbc, value));
  EXPECT_NOTHING_RAISED();
  CK_RC5_CBC_PARAMS params = block.read<CK_RC5_CBC_PARAMS>(block.area());
  EXPECT_EQ(8u, params.ulIvLen);
  // The content is compared as well as the length, which shows that the bytes also come from the
  // field of the parameter class.
  EXPECT_EQ(iv, block.bytesAt(params.pIv, 8));
}

// ---------------------------------------------------------------------------
// The block

TEST_F(Mechanism, NoParameterMechanismHasNullParameterAndNothingElse) {
  GuardedBlock block(encodedMechanismSize(env, nullptr));
  // A null parameter adds nothing to the estimate, so the block ends right behind CK_MECHANISM and
  // the guard begins there. A stray write to a parameter area would be caught below.
  ASSERT_EQ(sizeof(CK_MECHANISM), block.size);
  ASSERT_EQ(1, encode(block, kDesEcb, nullptr));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(0x121u, block.mechanism()->mechanism);
  EXPECT_EQ(nullptr, block.mechanism()->pParameter);
  EXPECT_EQ(0u, block.mechanism()->ulParameterLen);
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Mechanism, IvLiesRightBehindTheMechanism) {
  Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  jobject parameter = jbytes(iv);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(sizeof(CK_MECHANISM) + 8, block.size);
  ASSERT_EQ(1, encode(block, kDesCbc, parameter));
  EXPECT_NOTHING_RAISED();
  // An iv has no structure around it: pParameter leads straight to the raw bytes, and the
  // parameter length is the array length.
  EXPECT_EQ(block.area(), block.mechanism()->pParameter);
  EXPECT_EQ(8u, block.mechanism()->ulParameterLen);
  EXPECT_EQ(iv, block.bytesAt(block.area(), 8));
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Mechanism, IntegerParametersAreWholeUlongsZeroExtended) {
  struct Case {
    jint type;
    jint value;
    CK_ULONG expected;
  };
  // Java ints are taken as unsigned 32-bit values. -1 becomes 0xFFFFFFFF and not the largest
  // 64-bit number, which sign extension would give.
  const Case cases[] = {
      {kDesMacGeneral, 4, 4},
      {kDesMacGeneral, static_cast<jint>(0x80000000u), 0x80000000UL},
      {kExtractKeyFromKey, -1, 0xFFFFFFFFUL},
  };
  for (const Case& c : cases) {
    jobject parameter = jboxInt(c.value);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    ASSERT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_ULONG), block.size);
    ASSERT_EQ(1, encode(block, c.type, parameter));
    EXPECT_EQ(sizeof(CK_ULONG), block.mechanism()->ulParameterLen);
    EXPECT_EQ(c.expected, block.read<CK_ULONG>(block.area()));
    EXPECT_TRUE(block.guardIntact());
  }
}

TEST_F(Mechanism, BigIntegerParameterKeepsMagnitudeBytesWithoutLeadingZeros) {
  struct Case {
    const char* decimal;
    Bytes bytes;
  };
  // BigInteger.toByteArray() gives 00 FF for 255, and the leading zero is dropped. Zero itself
  // keeps its single byte, and zeros inside the number stay, as in 01 00 00 for 65536. Negative
  // values keep their two's complement bytes, so -129 is FF 7F.
  const Case cases[] = {
      {"255", {0xFF}}, {"0", {0x00}}, {"-1", {0xFF}}, {"65536", {0x01, 0x00, 0x00}}, {"-129", {0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    jobject parameter = jbigInteger(c.decimal);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    ASSERT_EQ(1, encode(block, kDhPkcsDerive, parameter)) << c.decimal;
    // The length is what was written, not what was estimated. For 255 the block has room for 2
    // bytes but the parameter length is 1, so the estimate is an upper bound here.
    EXPECT_EQ(c.bytes.size(), block.mechanism()->ulParameterLen) << c.decimal;
    EXPECT_EQ(c.bytes, block.bytesAt(block.area(), c.bytes.size())) << c.decimal;
    EXPECT_TRUE(block.guardIntact());
  }
}

TEST_F(Mechanism, ObjectHandleParameterIsTheKeysHandleZeroExtended) {
  // The second id is negative as a jint, which makes the widening from 32 bits visible.
  for (jint id : {7, static_cast<jint>(0xFFFFFFFEu)}) {
    jobject parameter = keyObject(id);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    ASSERT_EQ(1, encode(block, kConcatenateBaseAndKey, parameter));
    EXPECT_EQ(sizeof(CK_OBJECT_HANDLE), block.mechanism()->ulParameterLen);
    // The cast goes through uint32_t first; casting the negative jint directly to a 64-bit handle
    // would fill the upper half with ones.
    EXPECT_EQ(static_cast<CK_OBJECT_HANDLE>(static_cast<uint32_t>(id)), block.read<CK_OBJECT_HANDLE>(block.area()));
  }
}

TEST_F(Mechanism, RC2CbcHoldsBitsAndTheInlineIv) {
  Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  jobject parameter = rc2Cbc(64, jbytes(iv));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_RC2_CBC_PARAMS), block.size);
  ASSERT_EQ(1, encode(block, kRc2Cbc, parameter));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(sizeof(CK_RC2_CBC_PARAMS), block.mechanism()->ulParameterLen);
  CK_RC2_CBC_PARAMS params = block.read<CK_RC2_CBC_PARAMS>(block.area());
  EXPECT_EQ(64u, params.ulEffectiveBits);
  // The iv is an array within the structure, so the copy in params already holds it and there is
  // no pointer to follow.
  EXPECT_EQ(iv, Bytes(params.iv, params.iv + 8));
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Mechanism, RC2EcbGivenAnRC2CbcObjectEncodesOnlyTheBits) {
  // The estimate follows the object's class and reserves room for a CK_RC2_CBC_PARAMS, while the
  // mechanism decides what is written. The block is therefore larger than its content, and the iv
  // is filled with 0x11 so that a stray copy of it would stand out.
  jobject parameter = rc2Cbc(40, jbytesOfLength(8, 0x11));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(1, encode(block, kRc2Ecb, parameter));
  EXPECT_EQ(sizeof(CK_RC2_PARAMS), block.mechanism()->ulParameterLen);
  // CK_RC2_PARAMS is a plain CK_ULONG and not a structure, so it is compared with the number
  // directly.
  EXPECT_EQ(40u, block.read<CK_RC2_PARAMS>(block.area()));
  // Nothing written behind the CK_RC2_PARAMS.
  for (size_t i = sizeof(CK_MECHANISM) + sizeof(CK_RC2_PARAMS); i < block.size; i++) {
    // The guard only covers what lies beyond the block. Unused bytes inside it are checked against
    // the fill value they were given at construction.
    EXPECT_EQ(GuardedBlock::kFill, block.data[i]) << i;
  }
}

TEST_F(Mechanism, RC2AndRC5StructuresHoldTheirFields) {
  {
    jobject parameter = rc2Genmac(128, 6);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    ASSERT_EQ(1, encode(block, kRc2MacGeneral, parameter));
    EXPECT_EQ(sizeof(CK_RC2_MAC_GENERAL_PARAMS), block.mechanism()->ulParameterLen);
    CK_RC2_MAC_GENERAL_PARAMS p = block.read<CK_RC2_MAC_GENERAL_PARAMS>(block.area());
    EXPECT_EQ(128u, p.ulEffectiveBits);
    EXPECT_EQ(6u, p.ulMacLength);
    EXPECT_TRUE(block.guardIntact());
  }
  {
    jobject parameter = rc5(4, 12);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    ASSERT_EQ(1, encode(block, kRc5Ecb, parameter));
    EXPECT_EQ(sizeof(CK_RC5_PARAMS), block.mechanism()->ulParameterLen);
    CK_RC5_PARAMS p = block.read<CK_RC5_PARAMS>(block.area());
    EXPECT_EQ(4u, p.ulWordsize);
    EXPECT_EQ(12u, p.ulRounds);
    EXPECT_TRUE(block.guardIntact());
  }
  {
    // The MAC length of -1 is not refused but zero-extended, as with the plain Integer parameters
    // above. Range checks on this field are not the encoder's business.
    jobject parameter = rc5Genmac(8, 16, -1);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    ASSERT_EQ(1, encode(block, kRc5MacGeneral, parameter));
    EXPECT_EQ(sizeof(CK_RC5_MAC_GENERAL_PARAMS), block.mechanism()->ulParameterLen);
    CK_RC5_MAC_GENERAL_PARAMS p = block.read<CK_RC5_MAC_GENERAL_PARAMS>(block.area());
    EXPECT_EQ(8u, p.ulWordsize);
    EXPECT_EQ(16u, p.ulRounds);
    EXPECT_EQ(0xFFFFFFFFUL, p.ulMacLength);
    EXPECT_TRUE(block.guardIntact());
  }
}

TEST_F(Mechanism, RC5CbcPointsToItsIvBehindTheStructure) {
  Bytes iv = {8, 7, 6, 5, 4, 3, 2, 1};
  jobject parameter = rc5Cbc(4, 12, jbytes(iv));
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_RC5_CBC_PARAMS) + 8, block.size);
  ASSERT_EQ(1, encode(block, kRc5Cbc, parameter));
  // Unlike RC2-CBC, the iv lies outside the structure. The 8 bytes count towards the block size
  // but not towards the parameter length.
  EXPECT_EQ(sizeof(CK_RC5_CBC_PARAMS), block.mechanism()->ulParameterLen);
  CK_RC5_CBC_PARAMS p = block.read<CK_RC5_CBC_PARAMS>(block.area());
  EXPECT_EQ(4u, p.ulWordsize);
  EXPECT_EQ(12u, p.ulRounds);
  EXPECT_EQ(sizeof(CK_MECHANISM) + sizeof(CK_RC5_CBC_PARAMS), block.offsetOf(p.pIv));
  EXPECT_EQ(8u, p.ulIvLen);
  EXPECT_EQ(iv, block.bytesAt(p.pIv, 8));
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Mechanism, PBEPlacesIvPasswordAndSaltBehindTheStructureWithoutGaps) {
  Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes password = {'s', 'e', 'c', 'r', 'e', 't'};
  Bytes salt = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0x11};
  jobject parameter = pbe(jbytes(iv), jbytes(password), jbytes(salt), 1000);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  const size_t start = sizeof(CK_MECHANISM) + sizeof(CK_PBE_PARAMS);
  // 8 iv bytes, 6 password bytes and 8 salt bytes make 22. The arrays follow each other unpadded,
  // so they start at 0, 8 and 14 behind the structure.
  ASSERT_EQ(start + 22, block.size);
  ASSERT_EQ(1, encode(block, kPbeMd5DesCbc, parameter));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(sizeof(CK_PBE_PARAMS), block.mechanism()->ulParameterLen);
  CK_PBE_PARAMS p = block.read<CK_PBE_PARAMS>(block.area());
  EXPECT_EQ(start, block.offsetOf(p.pInitVector));
  EXPECT_EQ(start + 8, block.offsetOf(p.pPassword));
  EXPECT_EQ(start + 14, block.offsetOf(p.pSalt));
  EXPECT_EQ(6u, p.ulPasswordLen);
  EXPECT_EQ(8u, p.ulSaltLen);
  EXPECT_EQ(1000u, p.ulIteration);
  // CK_PBE_PARAMS has length fields for the password and the salt but none for the iv. The module
  // can only assume 8 bytes, which is why a 7-byte iv is refused further down.
  EXPECT_EQ(iv, block.bytesAt(p.pInitVector, 8));
  EXPECT_EQ(password, block.bytesAt(p.pPassword, 6));
  EXPECT_EQ(salt, block.bytesAt(p.pSalt, 8));
  EXPECT_TRUE(block.guardIntact());
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(Mechanism, MechanismsTheBridgeCannotEncodeAreRefusedByMessage) {
  struct Case {
    jint type;
    const char* message;
  };
  const Case cases[] = {
      {0x1011, "parameter encoding not yet implemented!"},  // KEA derive
      {0x1009, "parameter encoding not yet implemented!"},  // SKIPJACK private wrap
      {0x100A, "parameter encoding not yet implemented!"},  // SKIPJACK RELAYX
      {0x401, "parameter encoding not yet implemented!"},   // key wrap set OAEP
      {static_cast<jint>(0x80000001u), "unknown mechanism type!"},
      {0x7, "unknown mechanism type!"},  // defined later, but in neither table
  };
  for (const Case& c : cases) {
    GuardedBlock block(encodedMechanismSize(env, nullptr));
    EXPECT_EQ(0, encode(block, c.type, nullptr)) << c.type;
    EXPECT_RAISED_MESSAGE(c.message);
  }
  EXPECT_EQ(0, encodeMechanism(env, kDesEcb, nullptr, nullptr, 0));
  EXPECT_RAISED_MESSAGE("no space for encoded mechanism / parameter!");
}

TEST_F(Mechanism, InvalidParametersAreRefusedWithMechanismParamInvalid) {
  struct Case {
    const char* name;
    jint type;
    jobject parameter;
  };
  // The rows cover wrong classes, missing arrays and lengths just beside the limit, such as 7 and
  // 9 for the inline 8-byte iv and 23 for the kind that needs 24. The last row has a bitLength
  // that leads to a small estimate while toByteArray() returns more, so the encoder has to check
  // the real length.
  const Case cases[] = {
      {"no-parameter mechanism with an Integer", kDesEcb, jboxInt(1)},
      {"iv mechanism with an Integer", kDesCbc, jboxInt(1)},
      {"iv mechanism with null", kDesCbc, nullptr},
      {"MAC length with a byte[]", kDesMacGeneral, jbytesOfLength(4)},
      {"RC2-CBC with a plain RC2 object", kRc2Cbc, rc2(64)},
      {"RC2-CBC with a 7-byte iv", kRc2Cbc, rc2Cbc(64, jbytesOfLength(7))},
      {"RC2-CBC with a 9-byte iv", kRc2Cbc, rc2Cbc(64, jbytesOfLength(9))},
      {"RC2-CBC with a null iv", kRc2Cbc, rc2Cbc(64, nullptr)},
      {"RC5-CBC with a null iv", kRc5Cbc, rc5Cbc(4, 12, nullptr)},
      {"RC5 with an RC2 object", kRc5Ecb, rc2(64)},
      {"PBE with a 7-byte iv", kPbeMd5DesCbc, pbe(jbytesOfLength(7), jbytesOfLength(6), jbytesOfLength(8), 1)},
      {"PBE with a null iv", kPbeMd5DesCbc, pbe(nullptr, jbytesOfLength(6), jbytesOfLength(8), 1)},
      {"PBE with a null password", kPbeMd5DesCbc, pbe(jbytesOfLength(8), nullptr, jbytesOfLength(8), 1)},
      {"PBE with a null salt", kPbeMd5DesCbc, pbe(jbytesOfLength(8), jbytesOfLength(6), nullptr, 1)},
      {"IV24 with a 23-byte array", kSkipjackCbc64, jbytesOfLength(23)},
      {"IV24 with null", kSkipjackCbc64, nullptr},
      {"big integer with a byte[]", kDhPkcsDerive, jbytesOfLength(2)},
      {"object handle with an Integer", kConcatenateBaseAndKey, jboxInt(7)},
      {"BigInteger longer than its bitLength promised", kDhPkcsDerive,
       newHost(FIXTURE("OversizedBigInteger"), "(I)V", 64)},
  };
  for (const Case& c : cases) {
    // Sizing has to come through without an exception even for these parameters, because the error
    // expected below must be the encoder's.
    GuardedBlock block(encodedMechanismSize(env, c.parameter));
    EXPECT_EQ(0, encode(block, c.type, c.parameter)) << c.name;
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact()) << c.name;
  }
}

TEST_F(Mechanism, ArraysThatGrewBetweenSizingAndEncodingAreRefusedWithoutWritingBeyond) {
  {
    jobject parameter = rc5Cbc(4, 12, jbytesOfLength(8));
    GuardedBlock block(encodedMechanismSize(env, parameter));
    // Replaces the array after the block was sized, as another Java thread could. The block has
    // room for 8 iv bytes and the field now holds 64.
    setObjectField(parameter, "iv", "[B", jbytesOfLength(64, 0x77));
    EXPECT_EQ(0, encode(block, kRc5Cbc, parameter));
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact());
  }
  {
    jobject parameter = pbe(jbytesOfLength(8), jbytesOfLength(6), jbytesOfLength(8), 1);
    GuardedBlock block(encodedMechanismSize(env, parameter));
    // One byte too many is enough. The salt is the last array in the block, so its ninth byte
    // would land on the first guard byte.
    setObjectField(parameter, "salt", "[B", jbytesOfLength(9, 0x77));
    EXPECT_EQ(0, encode(block, kPbeMd5DesCbc, parameter));
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact());
  }
  {
    // A block one byte short of the iv.
    GuardedBlock block(sizeof(CK_MECHANISM) + 7);
    // The size is set by hand this time, so the limit is tested without changing the parameter: 8
    // bytes are offered where 7 fit.
    EXPECT_EQ(0, encode(block, kDesCbc, jbytesOfLength(8, 0x77)));
    EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
    EXPECT_TRUE(block.guardIntact());
  }
}

TEST_F(Mechanism, BigIntegerFailuresReachJava) {
  // Sized by hand with 16 spare bytes, so neither failure can be about space and both must come
  // from toByteArray() itself.
  GuardedBlock block(sizeof(CK_MECHANISM) + 16);
  EXPECT_EQ(0, encode(block, kDhPkcsDerive, newHost(FIXTURE("NullBytesBigInteger"), "()V")));
  EXPECT_RAISED_MESSAGE("toByteArray() returned null");
  EXPECT_EQ(0, encode(block, kDhPkcsDerive, newHost(FIXTURE("ThrowingBigInteger"), "()V")));
  // The exception thrown by the Java method has to arrive with its own class and message, not
  // replaced by a parameter error. A null result throws nothing by itself, so the bridge raises
  // its own message for that case above.
  Raised r = takeRaised();
  EXPECT_EQ("java.lang.IllegalStateException", r.className);
  EXPECT_EQ("toByteArray() refused", r.message);
}

// ---------------------------------------------------------------------------
// Write-back

TEST_F(Mechanism, PBEWriteBackCopiesTheModulesIvIntoTheJavaArray) {
  Bytes password = {'p', 'w'};
  // The array is kept in a variable of its own because the write-back is expected in this very
  // object, which the caller still holds, and not in a new array put into the field.
  jobject iv = jbytesOfLength(8);
  jobject parameter = pbe(iv, jbytes(password), jbytesOfLength(4, 0x55), 1);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(1, encode(block, kPbeMd5DesCbc, parameter));
  // What the module does: write 8 bytes at pInitVector.
  CK_PBE_PARAMS p = block.read<CK_PBE_PARAMS>(block.area());
  Bytes moduleIv = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
  // p is a copy of the structure, but its pointers still lead into the block, so this changes the
  // bytes that decodeMechanism() will read.
  std::memcpy(p.pInitVector, moduleIv.data(), 8);

  ASSERT_EQ(1, decodeMechanism(env, kPbeMd5DesCbc, parameter, block.data));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(moduleIv, bytesOf(static_cast<jbyteArray>(iv)));
  // Only the iv is output. The password in the block must be the same after the write-back as
  // before.
  EXPECT_EQ(password, block.bytesAt(p.pPassword, 2));
}

TEST_F(Mechanism, PBEWriteBackRefusesAnIvThatWasReplacedByNullOrAShorterArray) {
  jobject parameter = pbe(jbytesOfLength(8), jbytesOfLength(2), jbytesOfLength(4), 1);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(1, encode(block, kPbeMd5DesCbc, parameter));

  // The array is looked up again at write-back, so the field may have changed since encoding. A
  // null found at this point has to end in an exception and a 0 result, not in a JNI call on a
  // null array.
  setObjectField(parameter, "iv", "[B", nullptr);
  EXPECT_EQ(0, decodeMechanism(env, kPbeMd5DesCbc, parameter, block.data));
  EXPECT_RAISED_MESSAGE("decodeMechanism(): the iv of the PBE parameter is null");

  jbyteArray shorter = jbytesOfLength(4, 0x33);
  setObjectField(parameter, "iv", "[B", shorter);
  // The same block is decoded again. The 8 bytes of output do not fit into 4, and the check below
  // shows that nothing is copied, not even the part that would fit.
  EXPECT_EQ(0, decodeMechanism(env, kPbeMd5DesCbc, parameter, block.data));
  EXPECT_RAISED_MESSAGE("decodeByteArray(): array too short for the module's output");
  EXPECT_EQ(Bytes(4, 0x33), bytesOf(shorter));
}

TEST_F(Mechanism, IV24WriteBackCopies24BytesIntoTheArray) {
  // An array longer than the 24 bytes this kind needs is accepted and encoded in full, so the
  // parameter length is 32. 23 bytes are refused, so 24 is a minimum and not an exact length.
  Bytes original(32, 0x01);
  jbyteArray parameter = jbytes(original);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(1, encode(block, kSkipjackCbc64, parameter));
  EXPECT_EQ(32u, block.mechanism()->ulParameterLen);
  Bytes moduleOutput(24);
  // Values from 0x80 to 0x97 differ from each other and from the original 0x01, so the end of the
  // copied range is visible in the result.
  for (size_t i = 0; i < 24; i++) moduleOutput[i] = static_cast<unsigned char>(0x80 + i);
  std::memcpy(block.area(), moduleOutput.data(), 24);

  ASSERT_EQ(1, decodeMechanism(env, kSkipjackCbc64, parameter, block.data));
  EXPECT_NOTHING_RAISED();
  Bytes expected = moduleOutput;
  expected.resize(32, 0x01);  // the bytes beyond 24 keep their values
  EXPECT_EQ(expected, bytesOf(parameter));
}

TEST_F(Mechanism, KindsWithoutOutputWriteNothingBack) {
  Bytes iv(8, 0x42);
  jbyteArray parameter = jbytes(iv);
  GuardedBlock block(encodedMechanismSize(env, parameter));
  ASSERT_EQ(1, encode(block, kDesCbc, parameter));
  // Overwrites the iv in the block, as a module might. Had this kind any write-back, the 0x99
  // bytes would appear in the Java array.
  std::memset(block.area(), 0x99, 8);
  // Having nothing to copy counts as success, so the result is 1 and callers can run the
  // write-back for any encoded mechanism without first asking for its kind.
  EXPECT_EQ(1, decodeMechanism(env, kDesCbc, parameter, block.data));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(iv, bytesOf(parameter));
}

}  // namespace
