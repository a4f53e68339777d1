// Native memory under a long mixed workload: a million rounds through a mix
// of 25 native calls that take arrays, templates, strings, mechanism
// parameter objects and PINs, build objects, arrays and strings, use scratch
// blocks on the stack and on the heap, and raise, against the recording mock.
// Whatever the bridge takes in a call (array elements, string characters,
// scratch blocks, local references) it hands back, so the process's memory
// stays flat: measured as the bytes malloc has handed out and as VmRSS, after
// a warm-up and at the end.
//
// The Java heap is fixed and touched in advance (JAVA_TOOL_OPTIONS, set by
// the test's registration), so that its growth does not hide in VmRSS.
#include <malloc.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bridge.h"
#include "jvm.h"

namespace {

constexpr long kWarmUpRounds = 50000;
constexpr long kRounds = 1000000;
// A leak of 8 bytes per round shows as 8 MB of malloc'd memory; resident
// memory also moves with the JVM's code cache and arenas, hence more room.
constexpr size_t kMallocNoise = 8u << 20;
constexpr size_t kResidentNoise = 32u << 20;

constexpr jint kDes3Cbc = 0x133;      // CKM_DES3_CBC: an IV
constexpr jint kRc2Cbc = 0x102;       // CKM_RC2_CBC: an RC2 CBC parameter object
constexpr jint kPbeDes3 = 0x3A8;      // CKM_PBE_SHA1_DES3_EDE_CBC: the IV is written back
constexpr jint kRsaKeyPairGen = 0x0;  // CKM_RSA_PKCS_KEY_PAIR_GEN
constexpr jint kSha1RsaPkcs = 0x6;    // CKM_SHA1_RSA_PKCS
constexpr jint kSha1 = 0x220;         // CKM_SHA_1

size_t residentBytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  size_t kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kb = static_cast<size_t>(std::strtoull(line + 6, nullptr, 10));
      break;
    }
  }
  std::fclose(f);
  return kb * 1024;
}

// Bytes malloc has handed out and not had back, in all arenas and mappings.
size_t mallocInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct Sample {
  size_t malloced, resident;
};

Sample sample() {
  malloc_trim(0);
  return Sample{mallocInUse(), residentBytes()};
}

double mib(size_t bytes) {
  return static_cast<double>(bytes) / (1 << 20);
}

// Growth from a to b, 0 when it shrank.
size_t growth(size_t a, size_t b) {
  return b > a ? b - a : 0;
}

Bytes ulongBytes(CK_ULONG value) {
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

class MemoryGrowth : public BridgeTest {};

// The workload: Java arguments made once, method IDs looked up once, the
// mock scripted once. The mix is 25 native calls; a round is one of them.
class Workload {
 public:
  explicit Workload(JNIEnv* env) : env_(env), chain_(mockChain()) {
    MockState& m = mock();
    m.slots = {1, 2, 3};
    m.mechanisms.clear();
    for (CK_MECHANISM_TYPE t = 0; t < 300; t++) m.mechanisms.push_back(t);  // beyond the stack bound
    std::memcpy(m.tokenInfo.label, "memory growth token             ", 32);
    std::memcpy(m.tokenInfo.manufacturerID, "ostrel                          ", 32);
    m.output = Bytes(16, 0x42);
    m.operationState = Bytes(64, 0x24);
    m.found = {7};
    m.attributes[CKA_LABEL] = Bytes{'l', 'a', 'b', 'e', 'l'};
    m.attributes[CKA_VALUE] = Bytes(3000, 0x33);  // a heap block for the value
    m.attributes[CKA_MODULUS] = Bytes(128, 0xC5);
    m.attributes[CKA_START_DATE] = Bytes{'2', '0', '2', '4', '0', '6', '1', '1'};
    m.attributes[CKA_CLASS] = ulongBytes(CKO_SECRET_KEY);
    m.rv["C_Digest"] = CKR_DEVICE_ERROR;  // a module failure on every round

    jobject s = chain_.session, o = chain_.object;
    createObject_ = methodOf(s, "createObject", "([I[Ljava/lang/Object;)Lcom/ostrel/pkcs11/nat/NativePKCS11Object;");
    findObjectsInit_ = methodOf(s, "findObjectsInit", "([I[Ljava/lang/Object;)V");
    findObject_ = methodOf(s, "findObject", "()Lcom/ostrel/pkcs11/nat/NativePKCS11Object;");
    findObjectsFinal_ = methodOf(s, "findObjectsFinal", "()V");
    encryptInit_ = methodOf(s, "encryptInit", "(ILjava/lang/Object;Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)V");
    encrypt_ = methodOf(s, "encrypt", "([BII[BI)I");
    signInit_ = methodOf(s, "signInit", "(ILjava/lang/Object;Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)V");
    verify_ = methodOf(s, "verify", "([BII[BII)Z");
    digestInit_ = methodOf(s, "digestInit", "(ILjava/lang/Object;)V");
    digest_ = methodOf(s, "digest", "([BII[BI)I");
    login_ = methodOf(s, "login", "(ZLjava/lang/String;)V");
    getOperationState_ = methodOf(s, "getOperationState", "()[B");
    generateKey_ = methodOf(s, "generateKey",
                            "(ILjava/lang/Object;[I[Ljava/lang/Object;)Lcom/ostrel/pkcs11/nat/NativePKCS11Object;");
    generateKeyPair_ = methodOf(s, "generateKeyPair",
                                "(ILjava/lang/Object;[I[Ljava/lang/Object;[I[Ljava/lang/Object;)"
                                "[Lcom/ostrel/pkcs11/PKCS11Object;");
    getSlotList_ = methodOf(chain_.module, "getSlotList", "(Z)[Lcom/ostrel/pkcs11/PKCS11Slot;");
    getTokenInfo_ = methodOf(chain_.slot, "getTokenInfo", "()Lcom/ostrel/pkcs11/PKCS11TokenInfo;");
    getMechanismList_ = methodOf(chain_.slot, "getMechanismList", "()[I");
    getString_ = methodOf(o, "getStringAttributeValue", "(I)Ljava/lang/String;");
    getBytes_ = methodOf(o, "getByteArrayAttributeValue", "(I)[B");
    getBig_ = methodOf(o, "getBigIntegerAttributeValue", "(I)Ljava/math/BigInteger;");
    getDate_ = methodOf(o, "getDateAttributeValue", "(I)Ljava/util/Date;");
    getAny_ = methodOf(o, "getAttributeValue", "(I)Ljava/lang/Object;");
    setValues_ = methodOf(o, "setAttributeValues", "([I[Ljava/lang/Object;)V");

    // Two templates with a value of every class; the second one beyond the stack bound.
    templateTypes_ =
        jints({static_cast<jint>(CKA_CLASS), static_cast<jint>(CKA_TOKEN), static_cast<jint>(CKA_LABEL),
               static_cast<jint>(CKA_VALUE), static_cast<jint>(CKA_MODULUS), static_cast<jint>(CKA_START_DATE), -1});
    templateValues_ = jobjects({jboxInt(static_cast<jint>(CKO_SECRET_KEY)), jboxBool(true),
                                jstr16(u"label \u00e9\u20ac"), jbytesOfLength(24, 0x11),
                                jbigInteger("123456789012345678901234567890"), jdate(1718064000000LL), jboxInt(0)});
    bigTemplateValues_ =
        jobjects({jboxInt(static_cast<jint>(CKO_SECRET_KEY)), jboxBool(false), jstr("big"),
                  jbytesOfLength(5000, 0x22), jbigInteger("98765432109876543210"), jdate(0), nullptr});
    // The encoder refuses its second element: a string attribute with an Integer.
    badTypes_ = jints({static_cast<jint>(CKA_LABEL), static_cast<jint>(CKA_LABEL)});
    badValues_ = jobjects({jstr("fine"), jboxInt(5)});

    in_ = jbytesOfLength(300, 0x5A);
    out_ = jbytesOfLength(64);
    signature_ = jbytesOfLength(128, 0x77);
    iv_ = jbytesOfLength(8, 0x01);
    jclass rc2 = jclassOf("com/ostrel/pkcs11/PKCS11MechPar_RC2_CBC");
    rc2Param_ = env->NewObject(rc2, methodOf(rc2, "<init>", "(I[B)V"), 64, jbytesOfLength(8, 0x02));
    jclass pbe = jclassOf("com/ostrel/pkcs11/PKCS11MechPar_PBE");
    pbeParam_ = env->NewObject(pbe, methodOf(pbe, "<init>", "([B[B[BI)V"), jbytesOfLength(8),
                               jbytes(Bytes{'p', 'a', 's', 's'}), jbytesOfLength(16, 0x0F), 1000);
    m.paramOutput = Bytes(8, 0x99);
    pin_ = jstr("memory growth pin");

    JNIEnv* e = env_;
    jobject module = chain_.module, slot = chain_.slot;
    auto some = [](jobject r) { return r != nullptr; };
    calls_ = {
        {"createObject, every value class", false,
         [=] { return some(e->CallObjectMethod(s, createObject_, templateTypes_, templateValues_)); }},
        {"createObject, a template on the heap", false,
         [=] { return some(e->CallObjectMethod(s, createObject_, templateTypes_, bigTemplateValues_)); }},
        {"findObjectsInit", false,
         [=] {
           e->CallVoidMethod(s, findObjectsInit_, templateTypes_, templateValues_);
           return true;
         }},
        {"findObject", false, [=] { return some(e->CallObjectMethod(s, findObject_)); }},
        {"findObjectsFinal", false,
         [=] {
           e->CallVoidMethod(s, findObjectsFinal_);
           return true;
         }},
        {"encryptInit with an IV", false,
         [=] {
           e->CallVoidMethod(s, encryptInit_, kDes3Cbc, iv_, o);
           return true;
         }},
        {"encryptInit with a parameter object", false,
         [=] {
           e->CallVoidMethod(s, encryptInit_, kRc2Cbc, rc2Param_, o);
           return true;
         }},
        {"encrypt", false, [=] { return e->CallIntMethod(s, encrypt_, in_, 3, 200, out_, 5) == 16; }},
        {"signInit", false,
         [=] {
           e->CallVoidMethod(s, signInit_, kSha1RsaPkcs, nullptr, o);
           return true;
         }},
        {"verify", false,
         [=] { return e->CallBooleanMethod(s, verify_, in_, 0, 300, signature_, 0, 128) == JNI_TRUE; }},
        {"digestInit", false,
         [=] {
           e->CallVoidMethod(s, digestInit_, kSha1, nullptr);
           return true;
         }},
        {"digest, the module failing", true,
         [=] {
           e->CallIntMethod(s, digest_, in_, 0, 300, out_, 0);
           return true;
         }},
        {"login", false,
         [=] {
           e->CallVoidMethod(s, login_, JNI_FALSE, pin_);
           return true;
         }},
        {"getOperationState", false, [=] { return some(e->CallObjectMethod(s, getOperationState_)); }},
        {"generateKey, the IV written back", false,
         [=] {
           return some(e->CallObjectMethod(s, generateKey_, kPbeDes3, pbeParam_, templateTypes_, templateValues_));
         }},
        {"generateKeyPair", false,
         [=] {
           return some(e->CallObjectMethod(s, generateKeyPair_, kRsaKeyPairGen, nullptr, templateTypes_,
                                           templateValues_, templateTypes_, bigTemplateValues_));
         }},
        {"getSlotList", false, [=] { return some(e->CallObjectMethod(module, getSlotList_, JNI_TRUE)); }},
        {"getTokenInfo", false, [=] { return some(e->CallObjectMethod(slot, getTokenInfo_)); }},
        {"getMechanismList, on the heap", false, [=] { return some(e->CallObjectMethod(slot, getMechanismList_)); }},
        {"getStringAttributeValue", false,
         [=] { return some(e->CallObjectMethod(o, getString_, static_cast<jint>(CKA_LABEL))); }},
        {"getByteArrayAttributeValue, on the heap", false,
         [=] { return some(e->CallObjectMethod(o, getBytes_, static_cast<jint>(CKA_VALUE))); }},
        {"getBigIntegerAttributeValue", false,
         [=] { return some(e->CallObjectMethod(o, getBig_, static_cast<jint>(CKA_MODULUS))); }},
        {"getDateAttributeValue", false,
         [=] { return some(e->CallObjectMethod(o, getDate_, static_cast<jint>(CKA_START_DATE))); }},
        {"getAttributeValue", false,
         [=] { return some(e->CallObjectMethod(o, getAny_, static_cast<jint>(CKA_CLASS))); }},
        {"setAttributeValues, refused after its first value", true,
         [=] {
           e->CallVoidMethod(o, setValues_, badTypes_, badValues_);
           return true;
         }},
    };
  }

  // The calls of the mix, in the order the rounds take them.
  size_t size() const { return calls_.size(); }

  // One call of the mix with a local frame of its own; 0 when it ended as
  // expected (a result, or the exception it must raise), else 1.
  int call(size_t i) {
    env_->PushLocalFrame(64);
    const Call& c = calls_[i % calls_.size()];
    bool resultOk = c.run();
    int wrong = c.raises ? expectRaised() : unexpected() + (resultOk ? 0 : 1);
    env_->PopLocalFrame(nullptr);
    mock().calls.clear();  // the mock's own record would grow otherwise
    return wrong;
  }

 private:
  struct Call {
    const char* name;
    bool raises;                // the call must end with an exception
    std::function<bool()> run;  // false when the result is not the expected one
  };

  // 1 when an exception is pending (taken and cleared), else 0.
  int unexpected() {
    if (!env_->ExceptionCheck()) return 0;
    Raised r = takeRaised();
    if (firstUnexpected_.empty()) firstUnexpected_ = r.className + ": " + r.message;
    return 1;
  }
  int expectRaised() {
    if (!env_->ExceptionCheck()) return 1;
    env_->ExceptionClear();
    return 0;
  }

 public:
  std::string firstUnexpected_;

 private:
  JNIEnv* env_;
  MockChain chain_;
  jmethodID createObject_, findObjectsInit_, findObject_, findObjectsFinal_, encryptInit_, encrypt_, signInit_,
      verify_, digestInit_, digest_, login_, getOperationState_, generateKey_, generateKeyPair_, getSlotList_,
      getTokenInfo_, getMechanismList_, getString_, getBytes_, getBig_, getDate_, getAny_, setValues_;
  jobject templateTypes_, templateValues_, bigTemplateValues_, badTypes_, badValues_;
  jobject in_, out_, signature_, iv_, rc2Param_, pbeParam_, pin_;
  std::vector<Call> calls_;
};

TEST_F(MemoryGrowth, AMillionRoundsOfTheMixLeaveNativeMemoryFlat) {
  Workload work(env);
  for (size_t i = 0; i < work.size(); i++) {
    ASSERT_EQ(0, work.call(i)) << "call " << i << " of the mix: " << work.firstUnexpected_;
  }

  long wrong = 0;
  for (long i = 0; i < kWarmUpRounds; i++) wrong += work.call(static_cast<size_t>(i));
  Sample before = sample();
  Sample peak = before;
  for (long i = 1; i <= kRounds; i++) {
    wrong += work.call(static_cast<size_t>(i));
    if (i % 100000 == 0) {
      Sample now = sample();
      peak.malloced = std::max(peak.malloced, now.malloced);
      peak.resident = std::max(peak.resident, now.resident);
    }
  }
  Sample after = sample();

  std::printf(
      "memory growth: %ld rounds (each one call of a mix of %zu) after %ld of warm-up: "
      "malloc'd %.1f -> %.1f MiB (peak %.1f), VmRSS %.1f -> %.1f MiB (peak %.1f)\n",
      kRounds, work.size(), kWarmUpRounds, mib(before.malloced), mib(after.malloced), mib(peak.malloced),
      mib(before.resident), mib(after.resident), mib(peak.resident));
  EXPECT_EQ(0, wrong) << "calls that did not end as expected; the first: " << work.firstUnexpected_;
  EXPECT_LT(growth(before.malloced, after.malloced), kMallocNoise)
      << "malloc'd memory grew by " << mib(growth(before.malloced, after.malloced)) << " MiB";
  EXPECT_LT(growth(before.resident, after.resident), kResidentNoise)
      << "VmRSS grew by " << mib(growth(before.resident, after.resident)) << " MiB";
}

}  // namespace
