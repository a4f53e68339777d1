// Data through an operation: the eighteen data methods, their windows, what
// is copied back into which array, and the output length they report.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "jvm.h"

namespace {

constexpr jint kSession = static_cast<jint>(0x80000002u);

enum Shape { kInOut, kFinal, kUpdate };
struct DataMethod {
  const char* method;
  const char* cryptoki;
  Shape shape;
};
const DataMethod kDataMethods[] = {
    {"encrypt", "C_Encrypt", kInOut},
    {"encryptUpdate", "C_EncryptUpdate", kInOut},
    {"decrypt", "C_Decrypt", kInOut},
    {"decryptUpdate", "C_DecryptUpdate", kInOut},
    {"digest", "C_Digest", kInOut},
    {"sign", "C_Sign", kInOut},
    {"signRecover", "C_SignRecover", kInOut},
    {"digestEncryptUpdate", "C_DigestEncryptUpdate", kInOut},
    {"decryptDigestUpdate", "C_DecryptDigestUpdate", kInOut},
    {"signEncryptUpdate", "C_SignEncryptUpdate", kInOut},
    {"decryptVerifyUpdate", "C_DecryptVerifyUpdate", kInOut},
    {"encryptFinal", "C_EncryptFinal", kFinal},
    {"decryptFinal", "C_DecryptFinal", kFinal},
    {"digestFinal", "C_DigestFinal", kFinal},
    {"signFinal", "C_SignFinal", kFinal},
    {"digestUpdate", "C_DigestUpdate", kUpdate},
    {"signUpdate", "C_SignUpdate", kUpdate},
    {"verifyUpdate", "C_VerifyUpdate", kUpdate},
};

bool hasInput(const DataMethod& m) {
  return m.shape != kFinal;
}
bool hasOutput(const DataMethod& m) {
  return m.shape != kUpdate;
}

Bytes sequence(size_t n, unsigned char first) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(first + i);
  return b;
}

class CryptoData : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    chain = mockChain(1, kSession, 3);
  }
  // Calls a data method with the arguments its shape takes; 0 for the void ones.
  jint run(const DataMethod& m, jbyteArray in, jint inOff, jint inLen, jbyteArray out, jint outOff) {
    jobject s = chain.session;
    switch (m.shape) {
      case kInOut:
        return env->CallIntMethod(s, methodOf(s, m.method, "([BII[BI)I"), in, inOff, inLen, out, outOff);
      case kFinal:
        return env->CallIntMethod(s, methodOf(s, m.method, "([BI)I"), out, outOff);
      case kUpdate:
        env->CallVoidMethod(s, methodOf(s, m.method, "([BII)V"), in, inOff, inLen);
        return 0;
    }
    return 0;
  }
  jint verifyRecover(jbyteArray sig, jint sigOff, jint sigLen, jbyteArray out, jint outOff) {
    jobject s = chain.session;
    return env->CallIntMethod(s, methodOf(s, "verifyRecover", "([BII[BI)I"), sig, sigOff, sigLen, out, outOff);
  }
  MockChain chain{};
};

// The module reads the input window at its offset, is given the room behind
// the output offset, and writes there. The input array never changes, even
// when the module overwrites its input buffer.
TEST_F(CryptoData, EveryDataMethodPassesItsWindowsAndCopiesBackOnlyTheOutput) {
  const Bytes input = sequence(10, 0);
  for (const DataMethod& m : kDataMethods) {
    SCOPED_TRACE(m.method);
    mock_reset();
    mock().scribbleInput = true;
    mock().output = {0xA1, 0xA2, 0xA3};
    jbyteArray in = jbytes(input);
    jbyteArray out = jbytesOfLength(8, 0x55);
    jint result = run(m, in, 2, 5, out, 3);
    EXPECT_NOTHING_RAISED();
    ASSERT_EQ(1u, mockCallCount(m.cryptoki));
    const MockCall& call = mockLastCall(m.cryptoki);
    if (hasInput(m)) {
      EXPECT_EQ((std::vector<CK_ULONG>{0x80000002u, 5}), call.ulongs);
      EXPECT_EQ(sequence(5, 2), call.inputs.at(0));
    } else {
      EXPECT_EQ((std::vector<CK_ULONG>{0x80000002u}), call.ulongs);
    }
    EXPECT_EQ(input, bytesOf(in));
    if (hasOutput(m)) {
      EXPECT_EQ(5u, call.outRoom);
      EXPECT_EQ(3, result);
      EXPECT_EQ((Bytes{0x55, 0x55, 0x55, 0xA1, 0xA2, 0xA3, 0x55, 0x55}), bytesOf(out));
    }
  }
}

// A failing module's code is raised and the result is 0; what the module
// wrote into its output room before failing never reaches the array (a
// refused AEAD decryption leaves no plaintext), nor does output the module
// reports beyond the room, even with CKR_OK.
TEST_F(CryptoData, AFailedCallLeavesTheOutputArrayAsItWas) {
  struct Failure {
    const char* name;
    CK_RV rv;
    long long reportLength;  // -1: the bytes written
    CK_RV raisedCode;        // 0: the message below
  };
  const Failure failures[] = {
      {"device error", CKR_DEVICE_ERROR, -1, CKR_DEVICE_ERROR},
      {"tag does not verify", CKR_ENCRYPTED_DATA_INVALID, -1, CKR_ENCRYPTED_DATA_INVALID},
      {"room too small", CKR_BUFFER_TOO_SMALL, 5, CKR_BUFFER_TOO_SMALL},
      {"more output than the room, said with CKR_OK", CKR_OK, 4, 0},
  };
  const Bytes input = sequence(6, 0);
  for (const Failure& f : failures) {
    for (const DataMethod& m : kDataMethods) {
      SCOPED_TRACE(std::string(f.name) + ": " + m.method);
      mock_reset();
      mock().scribbleInput = true;
      mock().output = {0xB1, 0xB2};
      mock().reportLength = f.reportLength;
      mock().rv[m.cryptoki] = f.rv;
      jbyteArray in = jbytes(input);
      jbyteArray out = jbytesOfLength(4, 0x55);
      EXPECT_EQ(0, run(m, in, 0, 6, out, 1));
      if (f.raisedCode != 0) {
        EXPECT_RAISED_CODE(f.raisedCode);
      } else if (m.shape == kInOut) {
        EXPECT_RAISED_MESSAGE("runInOut(): module reported more output than the buffer holds");
      } else if (m.shape == kFinal) {
        EXPECT_RAISED_MESSAGE("runFinal(): module reported more output than the buffer holds");
      } else {
        EXPECT_NOTHING_RAISED();  // no output room: nothing to overstate
      }
      EXPECT_EQ(1u, mockCallCount(m.cryptoki));
      EXPECT_EQ(input, bytesOf(in));
      EXPECT_EQ(Bytes(4, 0x55), bytesOf(out));
    }
  }
}

TEST_F(CryptoData, WindowsAreCheckedInputFirstBeforeTheModuleIsCalled) {
  struct Case {
    const char* name;
    bool in, out;  // which windows the case needs
    bool nullIn, nullOut;
    jint inOff, inLen;  // on a 10-byte input array
    jint outOff;        // on an 8-byte output array
    CK_RV scripted;     // the module's answer, when it is called
    CK_RV raised;       // CKR_OK: nothing raised
    bool called;
    CK_ULONG count, room;  // what the module was given
  };
  const Case cases[] = {
      {"output offset at the end: room 0", false, true, false, false, 0, 10, 8, CKR_BUFFER_TOO_SMALL,
       CKR_BUFFER_TOO_SMALL, true, 10, 0},
      {"input length 0 at the end of the input", true, false, false, false, 10, 0, 0, CKR_OK, CKR_OK, true, 0, 8},
      {"negative input offset", true, false, false, false, -1, 2, 0, CKR_OK, CKR_DATA_INVALID, false, 0, 0},
      {"negative input length", true, false, false, false, 0, -1, 0, CKR_OK, CKR_DATA_INVALID, false, 0, 0},
      {"input one past the end", true, false, false, false, 6, 5, 0, CKR_OK, CKR_BUFFER_TOO_SMALL, false, 0, 0},
      {"input offset and length beyond int", true, false, false, false, 0x7FFFFFFF, 1, 0, CKR_OK,
       CKR_BUFFER_TOO_SMALL, false, 0, 0},
      {"null input", true, false, true, false, 0, 0, 0, CKR_OK, CKR_DATA_INVALID, false, 0, 0},
      {"negative output offset", false, true, false, false, 0, 10, -1, CKR_OK, CKR_DATA_INVALID, false, 0, 0},
      {"output offset one past the end", false, true, false, false, 0, 10, 9, CKR_OK, CKR_BUFFER_TOO_SMALL, false, 0,
       0},
      {"null output", false, true, false, true, 0, 10, 0, CKR_OK, CKR_DATA_INVALID, false, 0, 0},
      {"bad input and null output: the input's failure wins", true, true, false, true, 6, 5, 0, CKR_OK,
       CKR_BUFFER_TOO_SMALL, false, 0, 0},
  };
  for (const DataMethod& m : kDataMethods) {
    for (const Case& c : cases) {
      if ((c.in && !hasInput(m)) || (c.out && !hasOutput(m))) continue;
      SCOPED_TRACE(std::string(m.method) + ": " + c.name);
      mock_reset();
      mock().rv[m.cryptoki] = c.scripted;
      jbyteArray in = c.nullIn ? nullptr : jbytes(sequence(10, 0));
      jbyteArray out = c.nullOut ? nullptr : jbytesOfLength(8, 0x55);
      EXPECT_EQ(0, run(m, in, c.inOff, c.inLen, out, c.outOff));
      if (c.raised == CKR_OK) {
        EXPECT_NOTHING_RAISED();
      } else {
        EXPECT_RAISED_CODE(c.raised);
      }
      ASSERT_EQ(c.called ? 1u : 0u, mockCallCount(m.cryptoki));
      if (!c.called) continue;
      const MockCall& call = mockLastCall(m.cryptoki);
      if (hasInput(m)) {
        EXPECT_EQ(c.count, call.ulongs.at(1));
      }
      if (hasOutput(m)) {
        EXPECT_EQ(c.room, call.outRoom);
      }
    }
  }
}

// Input released without copy-back first, output with copy-back second: an
// array given as both ends up holding the module's output.
TEST_F(CryptoData, OneArrayAsInputAndOutputHoldsTheOutput) {
  for (const DataMethod& m : kDataMethods) {
    if (m.shape != kInOut) continue;
    SCOPED_TRACE(m.method);
    mock_reset();
    mock().scribbleInput = true;
    mock().output = sequence(6, 0xF0);
    jbyteArray both = jbytes(sequence(8, 1));
    EXPECT_EQ(6, run(m, both, 0, 8, both, 0));
    EXPECT_NOTHING_RAISED();
    EXPECT_EQ(sequence(8, 1), mockLastCall(m.cryptoki).inputs.at(0));
    EXPECT_EQ((Bytes{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 7, 8}), bytesOf(both));
  }
}

TEST_F(CryptoData, DigestFinalFitsExactlyAndOneByteLessIsTheModulesBufferTooSmall) {
  const DataMethod& digestFinal = kDataMethods[13];
  ASSERT_EQ(std::string("digestFinal"), digestFinal.method);
  const Bytes digest = sequence(20, 0x40);
  mock().output = digest;
  jbyteArray exact = jbytesOfLength(24);
  EXPECT_EQ(20, run(digestFinal, nullptr, 0, 0, exact, 4));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(20u, mockLastCall("C_DigestFinal").outRoom);
  const Bytes written = bytesOf(exact);
  EXPECT_EQ(digest, Bytes(written.begin() + 4, written.end()));

  mock().rv["C_DigestFinal"] = CKR_BUFFER_TOO_SMALL;
  EXPECT_EQ(0, run(digestFinal, nullptr, 0, 0, jbytesOfLength(23), 4));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(19u, mockLastCall("C_DigestFinal").outRoom);
}

// A module that answers CKR_OK but reports more bytes than the room it was
// given would have the caller read bytes that were never written: refused,
// the result 0. A length of exactly the room is accepted.
TEST_F(CryptoData, AReportedLengthBeyondTheRoomIsRefused) {
  std::vector<long long> beyond = {3, 0x7FFFFFFF};
  if (sizeof(CK_ULONG) > 4) beyond.push_back(0x100000002LL);  // would read as 2 once truncated
  auto message = [](Shape shape) {
    return std::string(shape == kInOut ? "runInOut()" : "runFinal()") +
           ": module reported more output than the buffer holds";
  };
  for (const DataMethod& m : kDataMethods) {
    if (!hasOutput(m)) continue;
    SCOPED_TRACE(m.method);
    for (long long reported : beyond) {
      mock_reset();
      mock().output = {1, 2, 3};
      mock().reportLength = reported;
      EXPECT_EQ(0, run(m, jbytesOfLength(4), 0, 4, jbytesOfLength(4), 2));
      EXPECT_RAISED_MESSAGE(message(m.shape));
    }
    mock().reportLength = 2;
    EXPECT_EQ(2, run(m, jbytesOfLength(4), 0, 4, jbytesOfLength(4), 2));
    EXPECT_NOTHING_RAISED();
  }

  for (long long reported : beyond) {
    mock_reset();
    mock().output = {1, 2, 3};
    mock().reportLength = reported;
    EXPECT_EQ(0, verifyRecover(jbytesOfLength(4), 0, 4, jbytesOfLength(4), 2));
    EXPECT_RAISED_MESSAGE("verifyRecover(): module reported more output than the buffer holds");
  }
}

// Resident memory of the process.
size_t residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The elements of a window already taken go back when a later window of the
// same call fails: repeated often with a large first array, a leak of its
// copy would show as hundreds of MiB of resident memory.
TEST_F(CryptoData, AWindowTakenIsReleasedWhenTheNextOneFails) {
  const jsize kLarge = 4 << 20;
  const int kRounds = 64;
  jbyteArray large = jbytesOfLength(kLarge, 0x11);
  jobject s = chain.session;
  jmethodID encrypt = methodOf(s, "encrypt", "([BII[BI)I");
  jmethodID verify = methodOf(s, "verify", "([BII[BII)Z");
  jmethodID verifyRecover = methodOf(s, "verifyRecover", "([BII[BI)I");
  const std::vector<std::pair<const char*, std::function<void()>>> paths = {
      {"encrypt with a null output", [&] { env->CallIntMethod(s, encrypt, large, 0, kLarge, nullptr, 0); }},
      {"verify with a null signature", [&] { env->CallBooleanMethod(s, verify, large, 0, kLarge, nullptr, 0, 0); }},
      {"verifyRecover with a null output",
       [&] { env->CallIntMethod(s, verifyRecover, large, 0, kLarge, nullptr, 0); }},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.first);
    path.second();  // warm up
    takeRaised();
    size_t before = residentBytes();
    for (int i = 0; i < kRounds; i++) {
      path.second();
      Raised r = takeRaised();
      ASSERT_TRUE(r.pkcs11 && r.hasCode && r.code == static_cast<jint>(CKR_DATA_INVALID));
    }
    size_t after = residentBytes();
    EXPECT_LT(after, before + (static_cast<size_t>(kLarge) * kRounds) / 4)
        << "grew by " << (after - before) / (1 << 20) << " MiB";
  }
  EXPECT_EQ(0u, mockCallCount("C_Encrypt") + mockCallCount("C_Verify") + mockCallCount("C_VerifyRecover"));
}

}  // namespace

namespace {

// A module that writes past a 16-byte room, beyond the stack block that
// holds it, into the bridge's frame: the process ends at the stack canary
// ("stack smashing detected"), before the smashed frame is returned into and
// run on (without the canary the VM crashes in runFinal's epilogue). A write
// that reaches on into the VM's own frames can crash the VM before that.
TEST_F(CryptoData, AModuleWritingPastItsRoomEndsTheProcessAtTheStackCanary) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports the overflow itself, before the canary";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto overrun = [this] {
    const DataMethod digestFinal = {"digestFinal", "C_DigestFinal", kFinal};
    mock().output = Bytes(2, 1);
    mock().writePastRoom = 1100;
    mock().rv["C_DigestFinal"] = CKR_DEVICE_ERROR;
    run(digestFinal, nullptr, 0, 0, jbytesOfLength(16), 0);
  };
  EXPECT_DEATH(overrun(), "stack smashing detected");
}

}  // namespace
