// Large values, each on a Java thread whose stack is 256 KiB: a 64 MiB
// CKA_VALUE, a 64 MiB encrypt window, multi-megabyte mechanism parameters
// (through the recording mock, which keeps byte-exact copies, and through the
// real module, which gives them back), a module that claims hundreds of
// megabytes for a string, values beyond the Java heap (run with -Xmx1g), and
// blocks sized from claims that are never filled. No stack overflow; a
// clear error where memory cannot be had; no memory taken for what is never
// written.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "jvm.h"
#include "token_dir.h"

namespace {

const char kLarge[] = "com/ostrel/pkcs11/reliability/LargeValues";
constexpr size_t kMiB = size_t(1) << 20;

// The bytes LargeValues.pattern(n, seed) makes.
Bytes pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    b[i] = static_cast<unsigned char>(static_cast<uint32_t>(i) * 31u + static_cast<uint32_t>(seed) +
                                      static_cast<uint32_t>(i >> 13));
  }
  return b;
}

// Peak resident memory of the process since the last resetPeak(), in bytes
// (0 where the system does not tell).
long long peakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return 0;
}
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

// Runs a static LargeValues workload and fails the test with what it threw.
void run(const char* name, const char* sig, ...) {
  JNIEnv* env = jenv();
  jclass cls = jclassOf(kLarge);
  va_list args;
  va_start(args, sig);
  jobject thrown = env->CallStaticObjectMethodV(cls, env->GetStaticMethodID(cls, name, sig), args);
  va_end(args);
  Raised r = takeRaised();
  ASSERT_FALSE(r.any) << name << " itself threw " << r.className << ": " << r.message;
  if (thrown == nullptr) return;
  jstring text =
      static_cast<jstring>(env->CallObjectMethod(thrown, methodOf(thrown, "toString", "()Ljava/lang/String;")));
  takeRaised();
  ADD_FAILURE() << name << " on a 256 KiB stack: " << (text ? stringOf(text) : std::string("?"));
}

class Large : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    chain = mockChain(1, 2, 3);
  }
  MockChain chain{};
};

const char kSession[] = "(Lcom/ostrel/pkcs11/nat/NativePKCS11Session;)Ljava/lang/Throwable;";
const char kObject[] = "(Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)Ljava/lang/Throwable;";
const char kObjectAndSession[] =
    "(Lcom/ostrel/pkcs11/nat/NativePKCS11Object;Lcom/ostrel/pkcs11/nat/NativePKCS11Session;)Ljava/lang/Throwable;";

TEST_F(Large, A64MiBValueReachesTheModuleWhole) {
  run("createObject64", kSession, chain.session);
  ASSERT_EQ(1u, mockCallCount("C_CreateObject"));
  const MockTemplate& t = mockLastCall("C_CreateObject").templates[0];
  ASSERT_EQ(2u, t.entries.size());
  EXPECT_EQ(CKA_VALUE, t.entries[1].type);
  ASSERT_EQ(64 * kMiB, t.entries[1].length);
  EXPECT_TRUE(t.entries[1].value == pattern(64 * kMiB, 1));
}

TEST_F(Large, A64MiBEncryptWindowGoesThroughWholeBothWays) {
  mock().output = pattern(64 * kMiB, 2);
  run("encrypt64", kSession, chain.session);
  ASSERT_EQ(1u, mockCallCount("C_Encrypt"));
  const MockCall& c = mockLastCall("C_Encrypt");
  EXPECT_EQ(64 * kMiB, c.ulongs.at(1));
  EXPECT_EQ(64 * kMiB + 4, c.outRoom);  // the array's length less the offset
  EXPECT_TRUE(c.inputs.at(0) == pattern(64 * kMiB, 3));
}

TEST_F(Large, MultiMegabyteMechanismParametersReachTheModuleWhole) {
  jobject key = newNativeObject(chain.session, 7);
  run("largeParameters",
      "(Lcom/ostrel/pkcs11/nat/NativePKCS11Session;Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)Ljava/lang/Throwable;",
      chain.session, key);
  ASSERT_EQ(2u, mockCallCount("C_EncryptInit"));
  const MockMechanism& iv = mock().calls.at("C_EncryptInit")[0].mechanism;
  ASSERT_EQ(8 * kMiB, iv.paramLength);
  EXPECT_TRUE(iv.param == pattern(8 * kMiB, 4));

  const MockMechanism& rc5 = mock().calls.at("C_EncryptInit")[1].mechanism;
  ASSERT_EQ(sizeof(CK_RC5_CBC_PARAMS), rc5.paramLength);
  CK_RC5_CBC_PARAMS rc5Params;
  std::memcpy(&rc5Params, rc5.param.data(), sizeof rc5Params);
  EXPECT_EQ(8 * kMiB, rc5Params.ulIvLen);

  ASSERT_EQ(1u, mockCallCount("C_GenerateKey"));
  const MockMechanism& pbe = mockLastCall("C_GenerateKey").mechanism;
  ASSERT_EQ(sizeof(CK_PBE_PARAMS), pbe.paramLength);
  CK_PBE_PARAMS pbeParams;
  std::memcpy(&pbeParams, pbe.param.data(), sizeof pbeParams);
  EXPECT_EQ(4 * kMiB, pbeParams.ulPasswordLen);
  EXPECT_EQ(4 * kMiB, pbeParams.ulSaltLen);

  ASSERT_EQ(1u, mockCallCount("C_DeriveKey"));
  const MockMechanism& number = mockLastCall("C_DeriveKey").mechanism;
  ASSERT_EQ(4 * kMiB, number.paramLength);
  EXPECT_TRUE(number.param == pattern(4 * kMiB, 8));
}

TEST_F(Large, AStringOfHundredsOfMegabytesIsRefusedWithAClearMessage) {
  mock().attributes[CKA_LABEL] = {'x'};
  mock().attributeReportLength = 300 * 1024 * 1024;
  bool measured = resetPeak();
  long long before = peakResident();
  run("hugeString", kObject, chain.object);
  if (measured) {
    EXPECT_LT(peakResident() - before, 64LL * 1024 * 1024) << "memory taken for a claimed length";
  }
}

TEST_F(Large, ClaimsBeyondTheJavaHeapAreRefusedOnTheBound) {
  mock().attributes[CKA_VALUE] = {1, 2, 3};
  mock().attributeReportLength = 0x60000000;  // 1.5 GiB, beyond -Xmx1g
  mock().operationState = {1, 2, 3};
  mock().listReportCount = 0x60000000;
  run("beyondTheHeap", kObjectAndSession, chain.object, chain.session);
}

// Blocks are sized from what values and answers claim: a BigInteger's
// bitLength(), a slot count. Such a block may be far larger than anything
// written into it, and must cost no memory beyond what is written.
TEST_F(Large, BlocksSizedFromClaimsCostNoMemory) {
  if (!resetPeak()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  long long before = peakResident();
  run("claimedSizes", kObjectAndSession, chain.object, chain.session);
  mock().slots = {1, 2};
  mock().listReportCount = 0x7FFFFFFF;  // room for 2^31 - 1 slot IDs: 16 GiB
  run("claimedSlots", "(Lcom/ostrel/pkcs11/nat/NativePKCS11;)Ljava/lang/Throwable;", chain.module);
  EXPECT_LT(peakResident() - before, 64LL * 1024 * 1024);
}

#if defined(ADAPTER_PATH) && defined(SOFTHSM2_PATH)

class LargeOnToken : public BridgeTest {
 protected:
  TokenDir dir_{SOFTHSM2_PATH};
};

TEST_F(LargeOnToken, A64MiBObjectAndA64MiBEncryptionGoThroughTheRealModule) {
  ASSERT_TRUE(dir_.ok());
  jobject module = bindModule(ADAPTER_PATH);
  ASSERT_NE(nullptr, module);
  jclass tokenClass = jclassOf("com/ostrel/pkcs11/reliability/SoftToken");
  jobject token = env->CallStaticObjectMethod(
      tokenClass,
      env->GetStaticMethodID(tokenClass, "create",
                             "(Lcom/ostrel/pkcs11/nat/NativePKCS11;)Lcom/ostrel/pkcs11/reliability/SoftToken;"),
      module);
  Raised r = takeRaised();
  ASSERT_FALSE(r.any) << r.className << ": " << r.message;
  env->CallVoidMethod(token, env->GetMethodID(tokenClass, "refresh", "(I)V"), 1);
  r = takeRaised();
  ASSERT_FALSE(r.any) << r.className << ": " << r.message;
  jobject sessions = objectField(token, "sessions", "Ljava/util/List;");
  jobject session = env->CallObjectMethod(sessions, methodOf(sessions, "get", "(I)Ljava/lang/Object;"), 0);
  ASSERT_FALSE(takeRaised().any);
  jobject des3 = objectField(token, "des3Key", "Lcom/ostrel/pkcs11/nat/NativePKCS11Object;");

  run("tokenObject64", kSession, session);
  run("tokenEncrypt64",
      "(Lcom/ostrel/pkcs11/nat/NativePKCS11Session;Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)Ljava/lang/Throwable;",
      session, des3);
}

#endif

}  // namespace
