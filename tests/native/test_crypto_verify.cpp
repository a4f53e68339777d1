// Verification verdicts, random numbers and parallel-function status.
#include <string>
#include <vector>

#include "jvm.h"

namespace {

// The handle has its top bit set, so as a jint it is negative. The module must see 0x80000002 and
// not a sign-extended value, which is why the calls below are compared with the unsigned
// kSessionHandle.
constexpr jint kSession = static_cast<jint>(0x80000002u);
constexpr CK_ULONG kSessionHandle = 0x80000002u;

// Byte i is first + i, so the content of a window tells its offset: five bytes from offset 2 of
// sequence(8, 0x80) are sequence(5, 0x82). A window taken from the wrong place cannot match.
Bytes sequence(size_t n, unsigned char first) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(first + i);
  return b;
}

class CryptoVerify : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    chain = mockChain(1, kSession, 3);
  }
  // Leaves a raised exception pending, as the other call helpers here do. The caller has to check
  // it before the next JNI call.
  jboolean verify(jbyteArray data, jint dataOff, jint dataLen, jbyteArray sig, jint sigOff, jint sigLen) {
    jobject s = chain.session;
    return env->CallBooleanMethod(s, methodOf(s, "verify", "([BII[BII)Z"), data, dataOff, dataLen, sig, sigOff,
                                  sigLen);
  }
  jboolean verifyFinal(jbyteArray sig, jint sigOff, jint sigLen) {
    jobject s = chain.session;
    return env->CallBooleanMethod(s, methodOf(s, "verifyFinal", "([BII)Z"), sig, sigOff, sigLen);
  }
  jint verifyRecover(jbyteArray sig, jint sigOff, jint sigLen, jbyteArray out, jint outOff) {
    jobject s = chain.session;
    return env->CallIntMethod(s, methodOf(s, "verifyRecover", "([BII[BI)I"), sig, sigOff, sigLen, out, outOff);
  }
  void random(const char* method, jbyteArray array, jint off, jint len) {
    jobject s = chain.session;
    env->CallVoidMethod(s, methodOf(s, method, "([BII)V"), array, off, len);
  }
  // CKR_OK in a table stands for "no exception", so one column covers both outcomes.
  void expectRaised(CK_RV code) {
    if (code == CKR_OK) {
      EXPECT_NOTHING_RAISED();
    } else {
      EXPECT_RAISED_CODE(code);
    }
  }
  MockChain chain{};
};

// CKR_SIGNATURE_INVALID is a verdict (false, or -1), never an exception;
// every other failure, a wrong signature length among them, is raised.
TEST_F(CryptoVerify, TheModulesAnswerBecomesTheVerdict) {
  // verdict holds for verify and verifyFinal, recovered for verifyRecover, raised for all three.
  // rv and raised differ only for CKR_SIGNATURE_INVALID, the one failure that is returned and not
  // thrown.
  struct Case {
    CK_RV rv;
    jboolean verdict;
    jint recovered;
    CK_RV raised;
  };
  const Case cases[] = {
      {CKR_OK, JNI_TRUE, 3, CKR_OK},
      {CKR_SIGNATURE_INVALID, JNI_FALSE, -1, CKR_OK},
      {CKR_SIGNATURE_LEN_RANGE, JNI_FALSE, 0, CKR_SIGNATURE_LEN_RANGE},
      {CKR_BUFFER_TOO_SMALL, JNI_FALSE, 0, CKR_BUFFER_TOO_SMALL},
  };
  const Bytes data = sequence(10, 0);
  const Bytes sig = sequence(8, 0x80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rv);
    // Each row starts from a reset mock, so the call counts of 1 below belong to this row alone.
    mock_reset();
    mock().scribbleInput = true;
    mock().output = {0xD1, 0xD2, 0xD3};
    mock().rv["C_Verify"] = mock().rv["C_VerifyFinal"] = mock().rv["C_VerifyRecover"] = c.rv;
    jbyteArray dataArray = jbytes(data), sigArray = jbytes(sig), out = jbytesOfLength(6, 0x55);

    // The two windows differ in offset and length, so swapped arguments show: data bytes 1 to 4,
    // and signature bytes 0x82 to 0x86.
    EXPECT_EQ(c.verdict, verify(dataArray, 1, 4, sigArray, 2, 5));
    expectRaised(c.raised);
    ASSERT_EQ(1u, mockCallCount("C_Verify"));
    const MockCall& v = mockLastCall("C_Verify");
    // The session handle comes first, then the two lengths in argument order.
    EXPECT_EQ((std::vector<CK_ULONG>{kSessionHandle, 4, 5}), v.ulongs);
    EXPECT_EQ(sequence(4, 1), v.inputs.at(0));
    EXPECT_EQ(sequence(5, 0x82), v.inputs.at(1));

    EXPECT_EQ(c.verdict, verifyFinal(sigArray, 3, 4));
    expectRaised(c.raised);
    ASSERT_EQ(1u, mockCallCount("C_VerifyFinal"));
    EXPECT_EQ((std::vector<CK_ULONG>{kSessionHandle, 4}), mockLastCall("C_VerifyFinal").ulongs);
    EXPECT_EQ(sequence(4, 0x83), mockLastCall("C_VerifyFinal").inputs.at(0));

    // Six bytes of output array from offset 2 leave a room of 4. The three recovered bytes land at
    // 2 to 4, and the last byte keeps its 0x55.
    EXPECT_EQ(c.recovered, verifyRecover(sigArray, 0, 8, out, 2));
    expectRaised(c.raised);
    ASSERT_EQ(1u, mockCallCount("C_VerifyRecover"));
    EXPECT_EQ(sig, mockLastCall("C_VerifyRecover").inputs.at(0));
    EXPECT_EQ(4u, mockLastCall("C_VerifyRecover").outRoom);
    // Recovered data only from a signature that verifies; the inputs never.
    const Bytes recovered = {0x55, 0x55, 0xD1, 0xD2, 0xD3, 0x55};
    EXPECT_EQ(c.rv == CKR_OK ? recovered : Bytes(6, 0x55), bytesOf(out));
    EXPECT_EQ(data, bytesOf(dataArray));
    EXPECT_EQ(sig, bytesOf(sigArray));
  }
}

TEST_F(CryptoVerify, AnEmptyRecoveryIsZeroWithoutAnException) {
  // An output offset equal to the array length is a legal window with no room, so the module is
  // still called. The result 0 is also what a raised failure returns, so only the missing
  // exception marks this as success.
  EXPECT_EQ(0, verifyRecover(jbytesOfLength(4), 0, 4, jbytesOfLength(4), 4));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(0u, mockLastCall("C_VerifyRecover").outRoom);
}

// A null array or a negative number gives CKR_DATA_INVALID, a window past the end
// CKR_BUFFER_TOO_SMALL. Where both windows are bad, the code tells which was checked first: 5 + 6
// exceeds 10, and that is reported although the signature array is null as well.
TEST_F(CryptoVerify, BadWindowsAreRefusedFirstOneFirstWithoutAModuleCall) {
  jbyteArray ten = jbytesOfLength(10);
  EXPECT_FALSE(verify(ten, 0, 10, nullptr, 0, 0));
  EXPECT_RAISED_CODE(CKR_DATA_INVALID);
  EXPECT_FALSE(verify(ten, 5, 6, nullptr, 0, 0));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_FALSE(verify(ten, 0, 10, ten, -1, 1));
  EXPECT_RAISED_CODE(CKR_DATA_INVALID);
  EXPECT_FALSE(verifyFinal(ten, 10, 1));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(0, verifyRecover(ten, 0, 10, nullptr, 0));
  EXPECT_RAISED_CODE(CKR_DATA_INVALID);
  EXPECT_EQ(0, verifyRecover(ten, 0, 11, nullptr, 0));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  // Offset 11 is past the end of ten bytes, while an offset equal to the length would pass.
  EXPECT_EQ(0, verifyRecover(ten, 0, 10, ten, 11));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(0u, mockCallCount("C_Verify") + mockCallCount("C_VerifyFinal") + mockCallCount("C_VerifyRecover"));
}

// seedRandom hands over its window and never copies the seed back;
// generateRandom asks for exactly outLen bytes and copies the window back
// only when the module answered CKR_OK.
TEST_F(CryptoVerify, RandomWindowsAreExplicitAndOnlyTheOutputIsCopiedBack) {
  mock().scribbleInput = true;
  jbyteArray seed = jbytes(sequence(8, 1));
  // Offset 2 of the bytes 1 to 8 is the byte 3, hence sequence(5, 3) below.
  random("seedRandom", seed, 2, 5);
  EXPECT_NOTHING_RAISED();
  ASSERT_EQ(1u, mockCallCount("C_SeedRandom"));
  EXPECT_EQ((std::vector<CK_ULONG>{kSessionHandle, 5}), mockLastCall("C_SeedRandom").ulongs);
  EXPECT_EQ(sequence(5, 3), mockLastCall("C_SeedRandom").inputs.at(0));
  EXPECT_EQ(sequence(8, 1), bytesOf(seed));

  mock().output = sequence(8, 0xC0);
  // rv is the code expected to be raised. When called is false it has to come from the bridge's
  // own window check: 4 + 3 exceeds 6, or the length is negative. Length 0 at offset 6 is a legal
  // window and does reach the module.
  struct Case {
    const char* name;
    jint off, len;
    CK_RV rv;
    bool called;
    Bytes after;
  };
  const Case cases[] = {
      {"three bytes at offset 2", 2, 3, CKR_OK, true, {0x55, 0x55, 0xC0, 0xC1, 0xC2, 0x55}},
      {"length 0", 6, 0, CKR_OK, true, Bytes(6, 0x55)},
      {"failure: the bytes written do not reach the array", 1, 2, CKR_DEVICE_ERROR, true, Bytes(6, 0x55)},
      {"one past the end", 4, 3, CKR_BUFFER_TOO_SMALL, false, Bytes(6, 0x55)},
      {"negative length", 0, -1, CKR_DATA_INVALID, false, Bytes(6, 0x55)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the recorded calls are dropped, because the rows still need the output set above.
    mock().calls.clear();
    // For a refused window the mock would answer CKR_OK, so the expected exception cannot stem
    // from the module.
    mock().rv["C_GenerateRandom"] = c.called ? c.rv : CKR_OK;
    jbyteArray out = jbytesOfLength(6, 0x55);
    random("generateRandom", out, c.off, c.len);
    expectRaised(c.rv);
    ASSERT_EQ(c.called ? 1u : 0u, mockCallCount("C_GenerateRandom"));
    if (c.called) {
      EXPECT_EQ((std::vector<CK_ULONG>{kSessionHandle, static_cast<CK_ULONG>(c.len)}),
                mockLastCall("C_GenerateRandom").ulongs);
    }
    EXPECT_EQ(c.after, bytesOf(out));
  }

  mock().calls.clear();
  // A null array is refused even with length 0.
  random("seedRandom", nullptr, 0, 0);
  EXPECT_RAISED_CODE(CKR_DATA_INVALID);
  EXPECT_EQ(0u, mockCallCount("C_SeedRandom"));
}

// CKR_FUNCTION_NOT_PARALLEL is an answer to getFunctionStatus, which returns false for it.
// cancelFunction has no result to carry it and raises it. Other failures are raised by both.
TEST_F(CryptoVerify, FunctionStatusAndCancelTreatNotParallelDifferently) {
  struct Case {
    CK_RV rv;
    jboolean status;
    CK_RV statusRaised, cancelRaised;
  };
  const Case cases[] = {
      {CKR_OK, JNI_TRUE, CKR_OK, CKR_OK},
      {CKR_FUNCTION_NOT_PARALLEL, JNI_FALSE, CKR_OK, CKR_FUNCTION_NOT_PARALLEL},
      {CKR_FUNCTION_NOT_SUPPORTED, JNI_FALSE, CKR_FUNCTION_NOT_SUPPORTED, CKR_FUNCTION_NOT_SUPPORTED},
  };
  jobject s = chain.session;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rv);
    mock_reset();
    mock().rv["C_GetFunctionStatus"] = mock().rv["C_CancelFunction"] = c.rv;
    EXPECT_EQ(c.status, env->CallBooleanMethod(s, methodOf(s, "getFunctionStatus", "()Z")));
    expectRaised(c.statusRaised);
    env->CallVoidMethod(s, methodOf(s, "cancelFunction", "()V"));
    expectRaised(c.cancelRaised);
    EXPECT_EQ((std::vector<CK_ULONG>{kSessionHandle}), mockLastCall("C_GetFunctionStatus").ulongs);
    EXPECT_EQ((std::vector<CK_ULONG>{kSessionHandle}), mockLastCall("C_CancelFunction").ulongs);
  }
}

TEST_F(CryptoVerify, RandomFunctionsAModuleLacksRaiseItsCode) {
  mock().rv["C_SeedRandom"] = mock().rv["C_GenerateRandom"] = CKR_FUNCTION_NOT_SUPPORTED;
  random("seedRandom", jbytesOfLength(4), 0, 4);
  EXPECT_RAISED_CODE(CKR_FUNCTION_NOT_SUPPORTED);
  random("generateRandom", jbytesOfLength(4), 0, 4);
  EXPECT_RAISED_CODE(CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace
