// Starting operations: what reaches the module's init functions, what is
// refused before it is called, and the parameter write-back of encryptInit.
#include <string>
#include <vector>

#include "jvm.h"

namespace {

constexpr jint kSha1RsaPkcs = 0x6;
constexpr jint kDesEcb = 0x121;          // no parameter
constexpr jint kDesCbc = 0x122;          // an IV
constexpr jint kSha1 = 0x220;            // no parameter
constexpr jint kSkipjackCbc64 = 0x1002;  // a 24-byte IV the token fills when encrypting
constexpr jint kVendor = static_cast<jint>(0x80000001u);

// Handles of 2^31 and more, so that a sign-extended conversion shows.
constexpr jint kSession = static_cast<jint>(0x80000002u);
constexpr jint kKey = static_cast<jint>(0xFFFFFFF0u);

const char* const kKeyedSig = "(ILjava/lang/Object;Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)V";

struct KeyedInit {
  const char* method;
  const char* cryptoki;
};
const KeyedInit kKeyedInits[] = {
    {"encryptInit", "C_EncryptInit"}, {"decryptInit", "C_DecryptInit"},
    {"signInit", "C_SignInit"},       {"signRecoverInit", "C_SignRecoverInit"},
    {"verifyInit", "C_VerifyInit"},   {"verifyRecoverInit", "C_VerifyRecoverInit"},
};

Bytes sequence(size_t n, unsigned char first) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(first + i);
  return b;
}

class CryptoInit : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    chain = mockChain(1, kSession, kKey);
  }
  void init(const KeyedInit& m, jint mechanism, jobject parameter, jobject key) {
    env->CallVoidMethod(chain.session, methodOf(chain.session, m.method, kKeyedSig), mechanism, parameter, key);
  }
  void digestInit(jobject session, jint mechanism, jobject parameter) {
    env->CallVoidMethod(session, methodOf(session, "digestInit", "(ILjava/lang/Object;)V"), mechanism, parameter);
  }
  void digestKey(jobject key) {
    env->CallVoidMethod(chain.session,
                        methodOf(chain.session, "digestKey", "(Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)V"), key);
  }
  MockChain chain{};
};

// The CK_MECHANISM as the module read it: a parameterless one has a NULL
// pointer and length 0; an IV sits right behind the structure in the block.
TEST_F(CryptoInit, EveryInitHandsTheModuleSessionMechanismAndKey) {
  const Bytes iv = sequence(8, 0x10);
  for (const KeyedInit& m : kKeyedInits) {
    SCOPED_TRACE(m.method);
    mock_reset();
    init(m, kDesEcb, nullptr, chain.object);
    EXPECT_NOTHING_RAISED();
    init(m, kDesCbc, jbytes(iv), chain.object);
    EXPECT_NOTHING_RAISED();
    ASSERT_EQ(2u, mockCallCount(m.cryptoki));
    const MockCall& none = mock().calls[m.cryptoki][0];
    EXPECT_EQ((std::vector<CK_ULONG>{0x80000002u, 0xFFFFFFF0u}), none.ulongs);
    EXPECT_EQ(CK_MECHANISM_TYPE{0x121}, none.mechanism.type);
    EXPECT_TRUE(none.mechanism.paramNull);
    EXPECT_EQ(0u, none.mechanism.paramLength);
    const MockCall& withIv = mock().calls[m.cryptoki][1];
    EXPECT_EQ(CK_MECHANISM_TYPE{0x122}, withIv.mechanism.type);
    EXPECT_EQ(8u, withIv.mechanism.paramLength);
    EXPECT_EQ(iv, withIv.mechanism.param);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(sizeof(CK_MECHANISM)), withIv.mechanism.paramOffset);
  }

  digestInit(chain.session, kSha1, nullptr);
  EXPECT_NOTHING_RAISED();
  ASSERT_EQ(1u, mockCallCount("C_DigestInit"));
  const MockCall& digest = mockLastCall("C_DigestInit");
  EXPECT_EQ((std::vector<CK_ULONG>{0x80000002u}), digest.ulongs);
  EXPECT_EQ(CK_MECHANISM_TYPE{0x220}, digest.mechanism.type);
  EXPECT_TRUE(digest.mechanism.paramNull);
  EXPECT_EQ(0u, digest.mechanism.paramLength);
}

// What is refused (or silently ends the call) before any module call, and in
// which order: the key is looked up before the mechanism is encoded.
TEST_F(CryptoInit, BadMechanismsAndKeysNeverReachTheModule) {
  enum Outcome { kSilent, kCode, kMessage };
  struct Case {
    const char* name;
    jint mechanism;
    int parameter;  // 0 null, 1 an 8-byte array, 2 an Integer
    int key;        // 0 the chain's key, 1 a key with handle 0, 2 null
    Outcome outcome;
    CK_RV code;
    const char* message;
  };
  const Case cases[] = {
      {"parameter for a mechanism without one", kDesEcb, 1, 0, kCode, CKR_MECHANISM_PARAM_INVALID, ""},
      {"no IV for a mechanism that needs one", kDesCbc, 0, 0, kCode, CKR_MECHANISM_PARAM_INVALID, ""},
      {"an Integer for an IV", kDesCbc, 2, 0, kCode, CKR_MECHANISM_PARAM_INVALID, ""},
      {"vendor mechanism", kVendor, 0, 0, kMessage, 0, "unknown mechanism type!"},
      {"key handle 0", kDesEcb, 0, 1, kSilent, 0, ""},
      {"key handle 0 ends the call before the mechanism is encoded", kVendor, 0, 1, kSilent, 0, ""},
      {"null key", kDesEcb, 0, 2, kMessage, 0, "obj is null"},
      {"null key is refused before the mechanism is encoded", kVendor, 0, 2, kMessage, 0, "obj is null"},
  };
  for (const KeyedInit& m : kKeyedInits) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.method) + ": " + c.name);
      jobject parameter = c.parameter == 1 ? jbytes(sequence(8, 1)) : c.parameter == 2 ? jboxInt(8) : nullptr;
      jobject key = c.key == 0 ? chain.object : c.key == 1 ? newNativeObject(chain.session, 0) : nullptr;
      init(m, c.mechanism, parameter, key);
      if (c.outcome == kSilent) EXPECT_NOTHING_RAISED();
      if (c.outcome == kCode) EXPECT_RAISED_CODE(c.code);
      if (c.outcome == kMessage) EXPECT_RAISED_MESSAGE(c.message);
      EXPECT_EQ(0u, mockCallCount(m.cryptoki));
    }
  }

  digestInit(chain.session, kSha1, jbytes(sequence(8, 1)));
  EXPECT_RAISED_CODE(CKR_MECHANISM_PARAM_INVALID);
  digestInit(chain.session, kVendor, nullptr);
  EXPECT_RAISED_MESSAGE("unknown mechanism type!");
  EXPECT_EQ(0u, mockCallCount("C_DigestInit"));
}

TEST_F(CryptoInit, AModuleRefusalIsRaisedWithItsCode) {
  for (const KeyedInit& m : kKeyedInits) {
    SCOPED_TRACE(m.method);
    mock().rv[m.cryptoki] = CKR_KEY_HANDLE_INVALID;
    init(m, kDesEcb, nullptr, chain.object);
    EXPECT_RAISED_CODE(CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(1u, mockCallCount(m.cryptoki));
  }
  mock().rv["C_DigestInit"] = CKR_MECHANISM_INVALID;
  digestInit(chain.session, kSha1, nullptr);
  EXPECT_RAISED_CODE(CKR_MECHANISM_INVALID);
}

// The mock writes into the parameter of every init it accepts; only
// encryptInit copies that back into the Java array.
TEST_F(CryptoInit, OnlyEncryptInitWritesTheGeneratedIvBack) {
  const Bytes callerIv = sequence(24, 1);
  const Bytes tokenIv = sequence(24, 0xA0);
  for (const KeyedInit& m : kKeyedInits) {
    SCOPED_TRACE(m.method);
    mock_reset();
    mock().paramOutput = tokenIv;
    jbyteArray iv = jbytes(callerIv);
    init(m, kSkipjackCbc64, iv, chain.object);
    EXPECT_NOTHING_RAISED();
    ASSERT_EQ(1u, mockCallCount(m.cryptoki));
    EXPECT_EQ(callerIv, mockLastCall(m.cryptoki).mechanism.param);
    EXPECT_EQ(std::string(m.method) == "encryptInit" ? tokenIv : callerIv, bytesOf(iv));
  }
}

TEST_F(CryptoInit, EncryptInitRefusedByTheModuleLeavesTheIvAlone) {
  mock().paramOutput = sequence(24, 0xA0);
  mock().rv["C_EncryptInit"] = CKR_MECHANISM_INVALID;
  jbyteArray iv = jbytes(sequence(24, 1));
  init(kKeyedInits[0], kSkipjackCbc64, iv, chain.object);
  EXPECT_RAISED_CODE(CKR_MECHANISM_INVALID);
  EXPECT_EQ(sequence(24, 1), bytesOf(iv));
}

TEST_F(CryptoInit, DigestKeyPassesSessionAndKeyAndRefusesNoKey) {
  digestKey(chain.object);
  EXPECT_NOTHING_RAISED();
  ASSERT_EQ(1u, mockCallCount("C_DigestKey"));
  EXPECT_EQ((std::vector<CK_ULONG>{0x80000002u, 0xFFFFFFF0u}), mockLastCall("C_DigestKey").ulongs);

  digestKey(newNativeObject(chain.session, 0));
  EXPECT_NOTHING_RAISED();
  digestKey(nullptr);
  EXPECT_RAISED_MESSAGE("obj is null");
  EXPECT_EQ(1u, mockCallCount("C_DigestKey"));

  mock().rv["C_DigestKey"] = CKR_KEY_INDIGESTIBLE;
  digestKey(chain.object);
  EXPECT_RAISED_CODE(CKR_KEY_INDIGESTIBLE);
}

// The block is sized from the parameter before the session is resolved: a
// parameter whose sizing throws ends the call with that Java error, even on a
// broken session, and no further JNI call is made with it pending
// (-Xcheck:jni would report one).
TEST_F(CryptoInit, AParameterWhoseSizingThrowsEndsTheCallWithThatError) {
  jclass cls = jclassOf("com/ostrel/pkcs11/testfixtures/SizingFailsBigInteger");
  ASSERT_NE(nullptr, cls);
  jobject parameter = env->NewObject(cls, methodOf(cls, "<init>", "()V"));
  ASSERT_NE(nullptr, parameter);
  jobject brokenSession = newSession(nullptr, kSession);

  for (jobject session : {chain.session, brokenSession}) {
    env->CallVoidMethod(session, methodOf(session, "signInit", kKeyedSig), kSha1RsaPkcs, parameter, chain.object);
    Raised r = takeRaised();
    EXPECT_TRUE(r.any && !r.pkcs11) << r.className << ": " << r.message;
    EXPECT_EQ("java.lang.IllegalStateException", r.className);

    digestInit(session, kSha1, parameter);
    r = takeRaised();
    EXPECT_EQ("java.lang.IllegalStateException", r.className) << r.message;
  }
  EXPECT_EQ(0u, mockCallCount("C_SignInit"));
  EXPECT_EQ(0u, mockCallCount("C_DigestInit"));
}

}  // namespace
