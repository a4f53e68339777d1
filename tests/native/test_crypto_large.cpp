// Large windows, from 64 KiB on: input read from the Java array itself
// (pinned for the module call) or, with com.ostrel.pkcs11.copyWindows=true,
// copied, and output rooms in blocks the process keeps for reuse. Built twice:
// test_crypto_large with the default, test_crypto_large_copied with the
// property set before the first large window.
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../src/frame/blocks.h"
#include "platform.h"
#include "jvm.h"

namespace {

constexpr jint kMiB = 1 << 20;

Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>((i * 131u + seed) ^ (i >> 9));
  return b;
}

class Large : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
#ifdef COPY_WINDOWS
    // Before the bridge reads the rule, which it does once, at its first large window.
    jclass system = jclassOf("java/lang/System");
    env->CallStaticObjectMethod(
        system, methodOf(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
        jstr("com.ostrel.pkcs11.copyWindows"), jstr("true"));
    EXPECT_NOTHING_RAISED();
#endif
    chain = mockChain(1, 2, 3);
  }
  jint call(const char* method, jbyteArray in, jint inOff, jint inLen, jbyteArray out, jint outOff) {
    jobject s = chain.session;
    return env->CallIntMethod(s, methodOf(s, method, "([BII[BI)I"), in, inOff, inLen, out, outOff);
  }
  MockChain chain{};
};

// Whole windows of each size class reach the module and come back: exactly
// the reported bytes at the output offset, nothing else of the array changed;
// a failed call (a refused AEAD decryption among them) leaves the output
// array as it was, also when it is the input array itself.
TEST_F(Large, LargeWindowsGoThroughWholeAndAFailedCallWritesNothing) {
  const jint sizes[] = {64 << 10, kMiB, 5 * kMiB};  // the smallest large one, pooled, beyond the pool
  for (jint n : sizes) {
    SCOPED_TRACE(n);
    const Bytes input = pattern(static_cast<size_t>(n), 1);
    const Bytes output = pattern(static_cast<size_t>(n), 2);
    Bytes inArray(static_cast<size_t>(n) + 7, 0x11);
    std::copy(input.begin(), input.end(), inArray.begin() + 3);
    const Bytes outBefore(static_cast<size_t>(n) + 20, 0x55);

    mock_reset();
    mock().output = output;
    jbyteArray in = jbytes(inArray), out = jbytes(outBefore);
    EXPECT_EQ(n, call("encrypt", in, 3, n, out, 5));
    EXPECT_NOTHING_RAISED();
    EXPECT_EQ(input, mockLastCall("C_Encrypt").inputs.at(0));
    EXPECT_EQ(static_cast<CK_ULONG>(n) + 15, mockLastCall("C_Encrypt").outRoom);
    Bytes expected = outBefore;
    std::copy(output.begin(), output.end(), expected.begin() + 5);
    EXPECT_TRUE(bytesOf(out) == expected) << "output window";
    EXPECT_TRUE(bytesOf(in) == inArray) << "the input array was changed";

    const CK_RV failures[] = {CKR_ENCRYPTED_DATA_INVALID, CKR_DEVICE_ERROR};
    for (CK_RV rv : failures) {
      mock().rv["C_Decrypt"] = rv;
      jbyteArray untouched = jbytes(outBefore);
      EXPECT_EQ(0, call("decrypt", in, 3, n, untouched, 5));
      EXPECT_RAISED_CODE(rv);
      EXPECT_TRUE(bytesOf(untouched) == outBefore) << "a failed decryption wrote output";
      jbyteArray inPlace = jbytes(inArray);
      EXPECT_EQ(0, call("decrypt", inPlace, 3, n, inPlace, 3));
      EXPECT_RAISED_CODE(rv);
      EXPECT_TRUE(bytesOf(inPlace) == inArray) << "a failed decryption in place wrote output";
    }
    // In place, successful: the output over the input.
    mock().rv.erase("C_Decrypt");
    jbyteArray inPlace = jbytes(inArray);
    EXPECT_EQ(n, call("decrypt", inPlace, 3, n, inPlace, 3));
    EXPECT_NOTHING_RAISED();
    Bytes overwritten = inArray;
    std::copy(output.begin(), output.end(), overwritten.begin() + 3);
    EXPECT_TRUE(bytesOf(inPlace) == overwritten);
    EXPECT_EQ(input, mockLastCall("C_Decrypt").inputs.at(0)) << "the module saw its own output as input";
  }
}

// The other methods with large windows: digest and verify inputs, a large
// random output, wrapped keys in and out.
TEST_F(Large, EveryWindowKindTakesLargeWindows) {
  const Bytes input = pattern(2 * kMiB, 3);
  jbyteArray in = jbytes(input);
  jobject s = chain.session;
  env->CallVoidMethod(s, methodOf(s, "digestUpdate", "([BII)V"), in, 1, 2 * kMiB - 1);
  EXPECT_NOTHING_RAISED();
  EXPECT_TRUE(Bytes(input.begin() + 1, input.end()) == mockLastCall("C_DigestUpdate").inputs.at(0));

  jboolean verdict = env->CallBooleanMethod(s, methodOf(s, "verify", "([BII[BII)Z"), in, 0, kMiB, in, kMiB, kMiB);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(JNI_TRUE, verdict);
  EXPECT_TRUE(Bytes(input.begin(), input.begin() + kMiB) == mockLastCall("C_Verify").inputs.at(0));
  EXPECT_TRUE(Bytes(input.begin() + kMiB, input.end()) == mockLastCall("C_Verify").inputs.at(1));

  mock().output = pattern(kMiB, 4);
  jbyteArray random = jbytesOfLength(kMiB + 2, 0x55);
  env->CallVoidMethod(s, methodOf(s, "generateRandom", "([BII)V"), random, 1, kMiB);
  EXPECT_NOTHING_RAISED();
  Bytes expected(kMiB + 2, 0x55);
  std::copy(mock().output.begin(), mock().output.end(), expected.begin() + 1);
  EXPECT_TRUE(bytesOf(random) == expected);
  mock().rv["C_GenerateRandom"] = CKR_DEVICE_ERROR;
  jbyteArray refused = jbytesOfLength(kMiB, 0x55);
  env->CallVoidMethod(s, methodOf(s, "generateRandom", "([BII)V"), refused, 0, kMiB);
  EXPECT_RAISED_CODE(CKR_DEVICE_ERROR);
  EXPECT_TRUE(bytesOf(refused) == Bytes(kMiB, 0x55));
}

// The kept blocks: zero whenever taken, never handed to two users at once,
// and no more of them than pooledBytesLimit() holds, from any number of
// threads.
TEST_F(Large, KeptBlocksAreZeroExclusiveAndBounded) {
  std::atomic<int> problems{0};
  auto work = [&](unsigned id) {
    for (int i = 0; i < 200; i++) {
      const size_t smallest = size_t(64) << 10;
      size_t size = smallest + size_t(i * 7919 + id * 104729) % (kPooledBlockMax - smallest + 1);
      Block* b = takeBlock(size);
      if (b == nullptr) {
        problems++;
        continue;
      }
      for (size_t k = 0; k < size; k += 4093) {
        if (b->data[k] != 0) problems++;
      }
      if (b->data[size - 1] != 0) problems++;
      std::memset(b->data, static_cast<int>(id + 1), size);
      std::this_thread::yield();
      for (size_t k = 0; k < size; k += 4093) {
        if (b->data[k] != static_cast<unsigned char>(id + 1)) problems++;  // another user wrote here
      }
      giveBackBlock(b, size);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 16; t++) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, problems.load());
  EXPECT_LE(pooledBytes(), pooledBytesLimit());

  // More blocks than the pool may keep taken at once and written, given
  // back, and taken again: those the pool kept have their pages in memory
  // still (written, then wiped), new ones none yet. The kept ones fill the
  // pool up to its limit, and no further.
  const size_t window = size_t(1) << 20;
  // Enough to overflow the pool even were every block the smallest a window
  // of this size gets (blocks kept from above may be larger).
  const size_t count = pooledBytesLimit() / largePagesSpan(window) + 4;
  std::vector<Block*> taken;
  for (size_t i = 0; i < count; i++) {
    taken.push_back(takeBlock(window));
    ASSERT_NE(nullptr, taken.back());
    std::memset(taken.back()->data, 1, window);
  }
  for (Block* b : taken) giveBackBlock(b, window);
  EXPECT_LE(pooledBytes(), pooledBytesLimit());
  EXPECT_GE(pooledBytes() + kPooledBlockMax, pooledBytesLimit()) << "the pool kept less than its limit allows";
  size_t kept = 0, keptBytes = 0;
  std::vector<Block*> second;
  for (size_t i = 0; i < count; i++) {
    second.push_back(takeBlock(window));
    ASSERT_NE(nullptr, second.back());
    unsigned char resident = 0;
    ASSERT_EQ(0, mincore(second.back()->data, 4096, &resident));
    kept += resident & 1;
    if (resident & 1) keptBytes += second.back()->capacity;
    EXPECT_EQ(0, second.back()->data[0]) << "a kept block was not wiped";
  }
  EXPECT_LE(keptBytes, pooledBytesLimit());
  EXPECT_GE(kept, 1u);
  for (Block* b : second) giveBackBlock(b, 0);
}

// Resident memory of the process, in bytes.
long long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// 16 threads at once, each with its own session handle on the mock, mixing
// 1 MiB encryptions (whose output each checks) with small ones, 10^5 calls
// after a warm-up: every result right, and the process's memory flat across
// the rounds (the pool keeps what concurrent calls need, within its limit).
TEST_F(Large, SixteenThreadsMixingBulkAndSmallCallsStayRightAndFlat) {
  mock().recordCalls = false;
  mock().output = pattern(kMiB, 5);
  JavaVM* vm = nullptr;
  ASSERT_EQ(0, env->GetJavaVM(&vm));
  jobject session = env->NewGlobalRef(chain.session);
  jclass sessionClass = static_cast<jclass>(env->NewGlobalRef(env->GetObjectClass(chain.session)));
  jmethodID encrypt = env->GetMethodID(sessionClass, "encrypt", "([BII[BI)I");
  std::atomic<int> wrong{0};
  // The arrays are made once: the rounds allocate nothing on the Java heap.
  std::vector<jbyteArray> ins, outs;
  for (int t = 0; t < 16; t++) {
    ins.push_back(static_cast<jbyteArray>(env->NewGlobalRef(env->NewByteArray(kMiB))));
    outs.push_back(static_cast<jbyteArray>(env->NewGlobalRef(env->NewByteArray(kMiB + 16))));
  }
  auto round = [&](int calls) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; t++) {
      threads.emplace_back([&, t] {
        JNIEnv* e = nullptr;
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != 0) {
          wrong++;
          return;
        }
        jbyteArray in = ins[static_cast<size_t>(t)];
        jbyteArray out = outs[static_cast<size_t>(t)];
        std::vector<jbyte> check(kMiB);
        for (int i = 0; i < calls; i++) {
          bool bulk = (i + t) % 3 != 0;
          jint n = bulk ? kMiB : 64;
          jint got = e->CallIntMethod(session, encrypt, in, 0, n, out, 16);
          if (e->ExceptionCheck()) {
            e->ExceptionClear();
            wrong++;
            continue;
          }
          if (got != kMiB) wrong++;
          e->GetByteArrayRegion(out, 16, kMiB, check.data());
          if (std::memcmp(check.data(), mock().output.data(), kMiB) != 0) wrong++;
        }
        vm->DetachCurrentThread();
      });
    }
    for (std::thread& t : threads) t.join();
  };
  round(250);  // the pool and the heaps grow to their working size
  long long before = residentBytes();
  for (int r = 0; r < 5; r++) round(1250);  // 16 threads x 6250 calls
  EXPECT_LE(pooledBytes(), pooledBytesLimit());
  long long after = residentBytes();
  EXPECT_EQ(0, wrong.load());
  EXPECT_LT(after - before, 64LL << 20) << "resident memory grew by " << (after - before) / (1 << 20) << " MiB";
  for (jbyteArray a : ins) env->DeleteGlobalRef(a);
  for (jbyteArray a : outs) env->DeleteGlobalRef(a);
  env->DeleteGlobalRef(session);
  env->DeleteGlobalRef(sessionClass);
}

#ifdef COPY_WINDOWS
// Copies of the caller's data are wiped: right after a large encryption, once
// the caller has cleared its own array, the data is nowhere in the process.
// (With pinning no copy is made; under -Xcheck:jni, which every test here
// runs with, the VM makes checked copies of pinned arrays of its own, so the
// scan shows the bridge's part only in this build.)
TEST_F(Large, NoCopyOfTheCallersDataIsLeftInNativeMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory is terabytes of mappings to scan";
#endif
  mock().recordCalls = false;
  mock().output = pattern(kMiB, 6);
  jclass scan = jclassOf("com/ostrel/pkcs11/testfixtures/MemoryScan");
  jmethodID fill = methodOf(scan, "fill", "([BJ)V");
  jmethodID occurrences = methodOf(scan, "occurrencesOfPattern", "(JII)I");
  const jlong seed = 77;
  jbyteArray in = env->NewByteArray(kMiB);
  env->CallStaticVoidMethod(scan, fill, in, seed);
  EXPECT_NOTHING_RAISED();
  jbyteArray out = jbytesOfLength(kMiB);
  EXPECT_EQ(kMiB, call("encrypt", in, 0, kMiB, out, 0));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(kMiB, call("decrypt", in, 0, kMiB, out, 0));  // in and out of the same size, in blocks of the pool
  EXPECT_NOTHING_RAISED();
  jint withArray = env->CallStaticIntMethod(scan, occurrences, seed, 1000, 64);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(1, withArray) << "the scan should find the caller's own array";
  jbyteArray zeros = jbytesOfLength(kMiB);
  env->SetByteArrayRegion(in, 0, kMiB, reinterpret_cast<const jbyte*>(bytesOf(zeros).data()));
  jint left = env->CallStaticIntMethod(scan, occurrences, seed, 1000, 64);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(0, left) << "a copy of the caller's data was left in native memory";
}
#endif

}  // namespace
