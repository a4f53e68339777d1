// Hostile calls of all 75 native methods, against the recording mock in chaos
// mode (every answer drawn at random: codes, handles of 2^32 and more, text
// with invalid UTF-8, lengths larger than the room given) and against the
// real module through the adapter, on a throwaway token.
//
// The Java class HostileCalls draws each call from a seeded generator; this
// harness makes the call through JNI, so that it sees the result and the
// pending exception side by side, and checks after every call:
//   - with an exception pending: the result is the neutral one (0, false,
//     null) and the exception is a PKCS11Exception, the fixture's own
//     FixtureFailure passed through, or the VM's OutOfMemoryError;
//   - without one: the result is valid (HostileCalls.check*: classes, owners,
//     output lengths within the room, arrays the module only read unchanged)
//     and every handle it carries is one the module handed out within 32 bits;
//   - the JVM printed no -Xcheck:jni warning.
// A failure names the seed and the call; RELIABILITY_FUZZ_SEED=<n> replays one
// seed, RELIABILITY_FUZZ_FIRST_SEED=<n> starts a longer campaign elsewhere,
// RELIABILITY_FUZZ_CALLS and RELIABILITY_FUZZ_SECONDS change the budget, and
// RELIABILITY_FUZZ_TRACE=1 prints each call before it is made,
// RELIABILITY_FUZZ_SLOWEST=1 the slowest call of each method.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jvm.h"
#include "token_dir.h"

namespace {

const char kGenerator[] = "com/ostrel/pkcs11/reliability/HostileCalls";
const char kToken[] = "com/ostrel/pkcs11/reliability/SoftToken";

// An unset or empty variable gives the fallback. Text that is no number reads as 0 through atoll,
// so RELIABILITY_FUZZ_SEED=x replays seed 0 instead of falling back.
long long envNumber(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && text[0] != '\0' ? std::atoll(text) : fallback;
}

// Codes the chaotic module answers with, besides CKR_OK: the three that are
// results rather than failures, the length and locking answers the bridge
// acts upon, ordinary failures, vendor codes and codes beyond 32 bits.
const CK_RV kChaosCodes[] = {CKR_NO_EVENT,
                             CKR_SIGNATURE_INVALID,
                             CKR_FUNCTION_NOT_PARALLEL,
                             CKR_BUFFER_TOO_SMALL,
                             CKR_CANT_LOCK,
                             0x191 /* CKR_CRYPTOKI_ALREADY_INITIALIZED */,
                             CKR_GENERAL_ERROR,
                             CKR_HOST_MEMORY,
                             CKR_ARGUMENTS_BAD,
                             CKR_ATTRIBUTE_TYPE_INVALID,
                             CKR_ATTRIBUTE_SENSITIVE,
                             0x82 /* CKR_OBJECT_HANDLE_INVALID */,
                             0xB3 /* CKR_SESSION_HANDLE_INVALID */,
                             0x150,
                             0x70,
                             0x91,
                             0xA0,
                             0x80000000UL,
                             0xFFFFFFFFUL,
                             static_cast<CK_RV>(0x100000000ULL),
                             static_cast<CK_RV>(0x1000000C0ULL),
                             static_cast<CK_RV>(0xFFFFFFFFFFFFFFFFULL)};

// Resets the mock first, so whatever a test has set on it before is lost and has to be set again
// afterwards. The multiplier is odd, so different seeds give different 64-bit states, and the 1
// added keeps seed 0 from starting at state 0: seed 0 gives 1, seed 1 gives 0x9E3779B97F4A7C16.
void chaos(unsigned long long seed, unsigned okPercent) {
  mock_reset();
  mock().recordCalls = false;
  mock().chaos.enabled = true;
  mock().chaos.state = seed * 0x9E3779B97F4A7C15ULL + 1;
  mock().chaos.okPercent = okPercent;
  mock().chaos.codes.assign(std::begin(kChaosCodes), std::end(kChaosCodes));
}

// One native method with what is needed to call it and the tallies of its calls. Its place in the
// harness's list is the number by which the generator names it. Copies share the one global
// reference in owner, which is why the harness releases it and this struct does not.
struct Native {
  jmethodID id = nullptr;
  std::string name;
  std::string params;  // one letter per parameter: I, Z or L
  char result = 'V';   // V, I, Z, J or L
  bool isStatic = false;
  jclass owner = nullptr;
  // Calls that ended with an exception count as raised, calls that broke a rule as failures. One
  // call can be both, or a failure only, when the JVM printed a warning and the check stopped
  // there.
  long long calls = 0, raised = 0, failures = 0;
  double seconds = 0, slowest = 0;
  std::string slowestCall;
};

// Drives HostileCalls: one call at a time, checked as the header says.
class Harness {
 public:
  // Looks up every ID once, then describes each native method by reflection. The JNIEnv is kept,
  // and it belongs to one thread, so a harness must be used on the thread that built it.
  Harness(JNIEnv* env, jobject generator) : env_(env), gen_(env->NewGlobalRef(generator)) {
    jclass cls = jclassOf(kGenerator);
    next_ = env->GetMethodID(cls, "next", "()V");
    describe_ = env->GetMethodID(cls, "describe", "()Ljava/lang/String;");
    checkVoid_ = env->GetMethodID(cls, "checkVoid", "()Ljava/lang/String;");
    checkInt_ = env->GetMethodID(cls, "checkInt", "(I)Ljava/lang/String;");
    checkBoolean_ = env->GetMethodID(cls, "checkBoolean", "(Z)Ljava/lang/String;");
    checkLong_ = env->GetMethodID(cls, "checkLong", "(J)Ljava/lang/String;");
    checkObject_ = env->GetMethodID(cls, "checkObject", "(Ljava/lang/Object;)Ljava/lang/String;");
    checkFailed_ = env->GetMethodID(cls, "checkFailed", "()Ljava/lang/String;");
    handles_ = env->GetMethodID(cls, "returnedHandles", "(Ljava/lang/Object;)[I");
    reseed_ = env->GetMethodID(cls, "reseed", "(J)V");
    // next() leaves the drawn call in these fields: the method's index, whether it goes to the
    // real token, the receiver and the boxed arguments. They hold until the following next(), so
    // describe() and the checks can still refer to the call after it was made.
    method_ = env->GetFieldID(cls, "method", "I");
    onToken_ = env->GetFieldID(cls, "onToken", "Z");
    receiver_ = env->GetFieldID(cls, "receiver", "Ljava/lang/Object;");
    args_ = env->GetFieldID(cls, "args", "[Ljava/lang/Object;");
    // Unboxing reads the private value field directly. That runs no Java code, so preparing the
    // arguments cannot raise an exception of its own.
    integerValue_ = env->GetFieldID(jclassOf("java/lang/Integer"), "value", "I");
    booleanValue_ = env->GetFieldID(jclassOf("java/lang/Boolean"), "value", "Z");
    pkcs11Exception_ = jclassOf("com/ostrel/pkcs11/PKCS11Exception");
    fixtureFailure_ = jclassOf("com/ostrel/pkcs11/reliability/FixtureFailure");
    outOfMemory_ = jclassOf("java/lang/OutOfMemoryError");
    byteArrayClass_ = jclassOf("[B");
    errorCode_ = env->GetMethodID(pkcs11Exception_, "getErrorCode", "()I");
    hasErrorCode_ = env->GetMethodID(pkcs11Exception_, "hasErrorCode", "()Z");
    EXPECT_FALSE(env->ExceptionCheck());

    jobjectArray methods = static_cast<jobjectArray>(
        env->CallObjectMethod(gen_, env->GetMethodID(cls, "methods", "()[Ljava/lang/reflect/Method;")));
    expectNoPending("methods");
    jmethodID descriptor =
        env->GetStaticMethodID(cls, "descriptor", "(Ljava/lang/reflect/Method;)Ljava/lang/String;");
    jmethodID key = env->GetStaticMethodID(cls, "key", "(Ljava/lang/reflect/Method;)Ljava/lang/String;");
    jclass methodClass = jclassOf("java/lang/reflect/Method");
    jmethodID modifiers = env->GetMethodID(methodClass, "getModifiers", "()I");
    jmethodID declaring = env->GetMethodID(methodClass, "getDeclaringClass", "()Ljava/lang/Class;");
    jsize n = env->GetArrayLength(methods);
    for (jsize i = 0; i < n; i++) {
      jobject m = env->GetObjectArrayElement(methods, i);
      Native native;
      // The ID comes from the reflected method itself, so overloads and private methods need no
      // lookup by name and signature.
      native.id = env->FromReflectedMethod(m);
      jstring name = static_cast<jstring>(env->CallStaticObjectMethod(cls, key, m));
      expectNoPending("key");
      native.name = stringOf(name);
      jstring d = static_cast<jstring>(env->CallStaticObjectMethod(cls, descriptor, m));
      expectNoPending("descriptor");
      std::string sig = stringOf(d);
      // 0x8 is the static bit of java.lang.reflect.Modifier.
      native.isStatic = (env->CallIntMethod(m, modifiers) & 0x8) != 0;
      expectNoPending("getModifiers");
      jobject owner = env->CallObjectMethod(m, declaring);
      expectNoPending("getDeclaringClass");
      // The class must outlive this loop: static calls need it, and a method ID stays valid only
      // while its class is loaded.
      native.owner = static_cast<jclass>(env->NewGlobalRef(owner));
      parseDescriptor(sig, &native);
      natives_.push_back(native);
      // JNI promises room for only 16 local references unless more is asked for. Four are made per
      // method, so without these deletions the loop would pile up hundreds and -Xcheck:jni could
      // complain about the harness itself.
      env->DeleteLocalRef(owner);
      env->DeleteLocalRef(d);
      env->DeleteLocalRef(name);
      env->DeleteLocalRef(m);
    }
    env->DeleteLocalRef(methods);
    EXPECT_FALSE(env->ExceptionCheck());
  }

  ~Harness() {
    for (Native& n : natives_) env_->DeleteGlobalRef(n.owner);
    env_->DeleteGlobalRef(gen_);
  }

  // Restarts the generator's draws. Together with the mock state that runRounds has prepared from
  // the same number, this is what makes a round repeatable.
  void reseed(long long seed) {
    env_->CallVoidMethod(gen_, reseed_, static_cast<jlong>(seed));
    expectNoPending("reseed");
  }

  // One call; false (with *failure set) when it broke a rule.
  bool call(std::string* failure) {
    // The frame frees all local references of one call at once, whichever return callInFrame
    // takes, so a million calls do not fill the reference table. Nothing made inside may be used
    // after the pop; the failure text is a std::string and survives it.
    env_->PushLocalFrame(64);
    bool ok = callInFrame(failure);
    env_->PopLocalFrame(nullptr);
    return ok;
  }

  const std::vector<Native>& natives() const { return natives_; }
  long long calls() const { return calls_; }
  long long raised() const { return raised_; }
  long long tokenCalls() const { return tokenCalls_; }
  long long fixtureFailures() const { return fixtureFailures_; }
  long long tokenSuccesses() const { return tokenSuccesses_; }
  const std::map<long long, long long>& codes() const { return codes_; }

 private:
  // Reduces a JVM descriptor to one letter per parameter, with every class and array as L. For
  // example ([BII[BII)Z gives the parameters LIILII and the result Z. The descriptor must be well
  // formed, as the loop looks for the closing parenthesis without a bound; it starts at 1 to step
  // over the opening one.
  static void parseDescriptor(const std::string& sig, Native* n) {
    size_t i = 1;
    while (sig[i] != ')') {
      char c = sig[i];
      if (c == 'L') {
        i = sig.find(';', i) + 1;
        n->params += 'L';
      } else if (c == '[') {
        while (sig[i] == '[') i++;
        if (sig[i] == 'L') {
          i = sig.find(';', i) + 1;
        } else {
          // An array of primitives has a single letter after its brackets and no semicolon to look
          // for.
          i++;
        }
        n->params += 'L';
      } else {
        n->params += c;
        i++;
      }
    }
    char r = sig[i + 1];
    n->result = (r == 'L' || r == '[') ? 'L' : r;
  }

  // Very few JNI functions may be called with an exception pending, so it is cleared as well as
  // reported. The failure is not fatal: the caller goes on with whatever the call returned.
  void expectNoPending(const char* what) {
    if (env_->ExceptionCheck()) {
      env_->ExceptionDescribe();
      env_->ExceptionClear();
      ADD_FAILURE() << "the generator's " << what << " threw";
    }
  }

  // Runs Java code, so the call's own exception must have been cleared before. A describe() that
  // throws yields a placeholder, so that the failure being reported is not lost.
  std::string describe() {
    jstring s = static_cast<jstring>(env_->CallObjectMethod(gen_, describe_));
    if (env_->ExceptionCheck() || s == nullptr) {
      env_->ExceptionClear();
      return "<describe() threw>";
    }
    return stringOf(s);
  }

  // The check has already run when its result is passed in, so an exception it raised is still
  // pending here and becomes a problem too. An empty string means that the rule was kept.
  std::string takeProblem(jobject problem) {
    if (env_->ExceptionCheck()) {
      env_->ExceptionDescribe();
      env_->ExceptionClear();
      return "the check threw";
    }
    return problem == nullptr ? std::string() : stringOf(static_cast<jstring>(problem));
  }

  // Returns false so that a broken rule can be counted, described and reported in a single return
  // statement.
  bool fail(std::string* failure, Native& n, const std::string& what) {
    n.failures++;
    *failure = what + "\n    in " + describe();
    return false;
  }

  // Draws a call, makes it, takes its exception and the JVM's output, then judges it. The
  // exception has to be cleared before any Java check runs, and the JVM's output is judged first
  // because a warning counts against the call whatever its outcome.
  bool callInFrame(std::string* failure) {
    env_->CallVoidMethod(gen_, next_);
    if (env_->ExceptionCheck()) {
      env_->ExceptionDescribe();
      env_->ExceptionClear();
      *failure = "the generator threw";
      return false;
    }
    // at() stops on an index outside the list instead of calling through a wrong method ID.
    Native& n = natives_.at(static_cast<size_t>(env_->GetIntField(gen_, method_)));
    const bool onToken = env_->GetBooleanField(gen_, onToken_);
    if (onToken) tokenCalls_++;
    jobject receiver = env_->GetObjectField(gen_, receiver_);
    jobjectArray args = static_cast<jobjectArray>(env_->GetObjectField(gen_, args_));
    // Eight is what the longest signature, that of unwrapKey, takes. A native method with more
    // parameters needs a larger array here.
    jvalue v[8] = {};
    for (size_t i = 0; i < n.params.size(); i++) {
      jobject a = env_->GetObjectArrayElement(args, static_cast<jsize>(i));
      if (n.params[i] == 'I') {
        v[i].i = env_->GetIntField(a, integerValue_);
      } else if (n.params[i] == 'Z') {
        v[i].z = env_->GetBooleanField(a, booleanValue_);
      } else {
        v[i].l = a;
      }
    }

    // Printed before the call, so that the last line still names the culprit when the process dies
    // in it.
    if (trace_) std::fprintf(stderr, "call %s\n", describe().c_str());
    // Both records are emptied right before the call, so that the handles and warnings found
    // afterwards belong to this call alone.
    mock().chaos.issued.clear();
    takeJvmOutput();
    jint intResult = 0;
    jboolean boolResult = JNI_FALSE;
    jlong longResult = 0;
    jobject objectResult = nullptr;
    auto start = std::chrono::steady_clock::now();
    // Only the variable of the method's own result type is written; the other three keep their
    // zero values, which lets the neutral check below test all four without asking for the type.
    // Static methods are provided for with long and object results only.
    switch (n.result) {
      case 'V':
        env_->CallVoidMethodA(receiver, n.id, v);
        break;
      case 'I':
        intResult = env_->CallIntMethodA(receiver, n.id, v);
        break;
      case 'Z':
        boolResult = env_->CallBooleanMethodA(receiver, n.id, v);
        break;
      case 'J':
        longResult =
            n.isStatic ? env_->CallStaticLongMethodA(n.owner, n.id, v) : env_->CallLongMethodA(receiver, n.id, v);
        break;
      default:
        objectResult =
            n.isStatic ? env_->CallStaticObjectMethodA(n.owner, n.id, v) : env_->CallObjectMethodA(receiver, n.id, v);
        break;
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    n.seconds += took;
    n.calls++;
    calls_++;
    jthrowable thrown = env_->ExceptionOccurred();
    if (thrown != nullptr) env_->ExceptionClear();
    // describe() is asked only for a new slowest call, after the time was taken and the exception
    // cleared, so it neither distorts the measurement nor runs with an exception pending.
    if (took > n.slowest) {
      n.slowest = took;
      n.slowestCall = describe();
    }

    std::string printed = takeJvmOutput();
    if (printed.find("WARNING") != std::string::npos || printed.find("FATAL") != std::string::npos ||
        printed.find("JNI local refs") != std::string::npos) {
      return fail(failure, n, "the JVM printed: " + printed);
    }

    if (thrown != nullptr) {
      n.raised++;
      raised_++;
      // A getter that raised must have returned null, and a boolean method false. A value beside a
      // pending exception means that the native code went on after its failure.
      bool neutral = intResult == 0 && boolResult == JNI_FALSE && longResult == 0 && objectResult == nullptr;
      if (!neutral) return fail(failure, n, "a result other than the neutral one with an exception pending");
      std::string problem = takeProblem(env_->CallObjectMethod(gen_, checkFailed_));
      if (!problem.empty()) return fail(failure, n, problem);
      if (env_->IsInstanceOf(thrown, pkcs11Exception_)) {
        jint code = env_->CallIntMethod(thrown, errorCode_);
        if (env_->ExceptionCheck()) {
          env_->ExceptionClear();
          return fail(failure, n, "PKCS11Exception accessors threw");
        }
        jboolean byCode = env_->CallBooleanMethod(thrown, hasErrorCode_);
        if (env_->ExceptionCheck()) {
          env_->ExceptionClear();
          return fail(failure, n, "PKCS11Exception accessors threw");
        }
        // CKR_OK is 0 and stands for success, so an exception that carries it as its code
        // contradicts itself.
        if (byCode && code == 0) return fail(failure, n, "a PKCS11Exception with the code CKR_OK");
        // The code is widened as unsigned so that it cannot meet the key -1 of exceptions without
        // a code: 0xFFFFFFFF arrives as the jint -1 and is counted under 4294967295.
        codes_[byCode ? static_cast<long long>(static_cast<uint32_t>(code)) : -1]++;
        return true;
      }
      if (env_->IsInstanceOf(thrown, fixtureFailure_)) {
        fixtureFailures_++;
        return true;
      }
      if (env_->IsInstanceOf(thrown, outOfMemory_)) return true;
      // Thrown again only so that takeRaised() can read its class and message for the report.
      env_->Throw(thrown);
      Raised r = takeRaised();
      return fail(failure, n, "raised " + r.className + ": " + r.message);
    }

    // Reached only without an exception, so this counts the token calls that returned normally.
    if (onToken) tokenSuccesses_++;
    jobject problem = nullptr;
    switch (n.result) {
      case 'V':
        problem = env_->CallObjectMethod(gen_, checkVoid_);
        break;
      case 'I':
        problem = env_->CallObjectMethod(gen_, checkInt_, intResult);
        break;
      case 'Z':
        problem = env_->CallObjectMethod(gen_, checkBoolean_, boolResult);
        break;
      case 'J':
        problem = env_->CallObjectMethod(gen_, checkLong_, longResult);
        break;
      default:
        problem = env_->CallObjectMethod(gen_, checkObject_, objectResult);
        break;
    }
    std::string what = takeProblem(problem);
    if (!what.empty()) return fail(failure, n, what);

    // Every handle of a new host object is one the module handed out, whole.
    if (objectResult != nullptr && !mock().chaos.issued.empty()) {
      // If the mock issued no handle during this call there is nothing to compare with, and the
      // check is skipped.
      jintArray ids = static_cast<jintArray>(env_->CallObjectMethod(gen_, handles_, objectResult));
      if (env_->ExceptionCheck()) {
        env_->ExceptionClear();
        return fail(failure, n, "returnedHandles() threw");
      }
      for (jint id : intsOf(ids)) {
        bool whole = false;
        for (CK_ULONG h : mock().chaos.issued) {
          // Two shifts by 16 replace one by 32, which would be undefined where CK_ULONG has 32
          // bits. For 0x100000005 they leave 1, so that handle does not vouch for the Java value 5
          // although its low bits match.
          if (((h >> 16) >> 16) == 0 && jintFromHandle(h) == id) whole = true;
        }
        if (!whole) {
          char text[96];
          std::snprintf(text, sizeof text, "handle 0x%X reached Java, but the module handed out no such handle",
                        static_cast<unsigned>(id));
          return fail(failure, n, text);
        }
      }
    }
    // An attribute read as bytes is exactly as long as the module's second
    // answer said, never the length its first answer claimed.
    if (!onToken && objectResult != nullptr && n.name.rfind("NativePKCS11Object.get", 0) == 0 &&
        env_->IsInstanceOf(objectResult, byteArrayClass_)) {
      // Calls on the token are left out because the mock's record says nothing about a value
      // another module returned.
      jsize length = env_->GetArrayLength(static_cast<jbyteArray>(objectResult));
      if (static_cast<CK_ULONG>(length) != mock().chaos.lastValueLength) {
        return fail(failure, n,
                    "a value of " + std::to_string(length) + " bytes, the module reported " +
                        std::to_string(mock().chaos.lastValueLength));
      }
    }
    return true;
  }

  // Keeps the bits and lets the sign change: 0x80000005 becomes -2147483643. Higher bits are
  // dropped, so the caller has to test for them first.
  static jint jintFromHandle(CK_ULONG h) { return static_cast<jint>(static_cast<uint32_t>(h)); }

  JNIEnv* env_;
  jobject gen_;
  jmethodID errorCode_, hasErrorCode_;
  jclass byteArrayClass_ = nullptr;
  jmethodID next_, describe_, checkVoid_, checkInt_, checkBoolean_, checkLong_, checkObject_, checkFailed_, handles_,
      reseed_;
  jfieldID method_, onToken_, receiver_, args_, integerValue_, booleanValue_;
  jclass pkcs11Exception_, fixtureFailure_, outOfMemory_;
  std::vector<Native> natives_;
  bool trace_ = envNumber("RELIABILITY_FUZZ_TRACE", 0) != 0;  // each call on standard error before it is made
  long long calls_ = 0, raised_ = 0, tokenCalls_ = 0, tokenSuccesses_ = 0, fixtureFailures_ = 0;
  std::map<long long, long long> codes_;  // PKCS11Exception codes raised (-1: by message)
};

// Runs seeds until the call budget or the time budget is spent. `prepare`
// sets up each seed's round (the module's chaos, the token's sessions).
template <typename Prepare>
void runRounds(Harness& h, const char* what, long long callsPerSeed, long long totalCalls, double seconds,
               Prepare prepare) {
  // A negative value means that no single seed was asked for. The environment wins over the
  // arguments, so one setting applies to every test that comes through here.
  const long long onlySeed = envNumber("RELIABILITY_FUZZ_SEED", -1);
  totalCalls = envNumber("RELIABILITY_FUZZ_CALLS", totalCalls);
  seconds = static_cast<double>(envNumber("RELIABILITY_FUZZ_SECONDS", static_cast<long long>(seconds)));
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  int failures = 0;
  // A seed to replay takes precedence over a first seed.
  const long long firstSeed = onlySeed >= 0 ? onlySeed : envNumber("RELIABILITY_FUZZ_FIRST_SEED", 1);
  long long seed = firstSeed;
  int rounds = 0;
  // The calls are those of the harness since it was built, so each run needs a fresh one to get
  // its full budget. Ten failures end the run, as more would only bury the first.
  while (h.calls() < totalCalls && elapsed() < seconds && failures < 10) {
    // The module is prepared before the generator is reseeded, in each round alike, so that a
    // replay meets the same order of steps. A false answer ends the run.
    if (!prepare(seed)) break;
    h.reseed(seed);
    rounds++;
    for (long long i = 0; i < callsPerSeed && h.calls() < totalCalls && failures < 10; i++) {
      std::string failure;
      if (!h.call(&failure)) {
        ADD_FAILURE() << failure;
        failures++;
      }
      // The clock is read at calls 0, 1024, 2048 and so on, so a round overruns its time by at
      // most 1024 calls. The outer condition then ends the run.
      if ((i & 1023) == 0 && elapsed() >= seconds) break;
    }
    if (onlySeed >= 0) break;
    seed++;
  }

  double took = elapsed();
  std::printf(
      "%s: %lld calls in %d seeds (from seed %lld), %.1f s, %.0f calls/s; %lld raised, %lld of them "
      "a fixture's own exception passed through\n",
      what, h.calls(), rounds, firstSeed, took, static_cast<double>(h.calls()) / took, h.raised(),
      h.fixtureFailures());
  if (h.tokenCalls() > 0) {
    std::printf("%lld calls on the real token, %lld of them without an exception\n", h.tokenCalls(),
                h.tokenSuccesses());
  }
  std::vector<std::pair<long long, long long>> byCount;
  // Count and code change places so that sorting the pairs in reverse puts the most frequent code
  // first; among equal counts the higher code leads.
  for (const auto& c : h.codes()) byCount.push_back({c.second, c.first});
  std::sort(byCount.rbegin(), byCount.rend());
  std::printf("PKCS11Exception codes, most frequent first:");
  for (size_t i = 0; i < byCount.size() && i < 16; i++) {
    if (byCount[i].second < 0) {
      std::printf(" message:%lld", byCount[i].first);
    } else {
      std::printf(" 0x%llX:%lld", byCount[i].second, byCount[i].first);
    }
  }
  std::printf("\n%-52s %9s %9s %9s %9s\n", "method", "calls", "raised", "ms", "max ms");
  for (const Native& n : h.natives()) {
    std::printf("%-52s %9lld %9lld %9.0f %9.1f\n", n.name.c_str(), n.calls, n.raised, n.seconds * 1000,
                n.slowest * 1000);
  }
  if (envNumber("RELIABILITY_FUZZ_SLOWEST", 0) != 0) {
    for (const Native& n : h.natives()) std::printf("slowest %s\n", n.slowestCall.c_str());
  }
  std::fflush(stdout);
  ::testing::Test::RecordProperty("calls", std::to_string(h.calls()));
  // Complete coverage is demanded only of a run with its usual number of calls: a replayed seed or
  // a changed call budget may miss a method by chance. A shorter time alone does not lift the
  // demand.
  if (onlySeed < 0 && envNumber("RELIABILITY_FUZZ_CALLS", -1) < 0) {
    for (const Native& n : h.natives()) EXPECT_GT(n.calls, 0) << n.name << " was never called";
  }
}

jobjectArray libraryNames(const std::vector<std::string>& names) {
  std::vector<jobject> strings;
  for (const std::string& n : names) strings.push_back(jstr(n.c_str()));
  return jobjects(strings, "java/lang/String");
}

class FuzzMock : public BridgeTest {};

TEST_F(FuzzMock, EveryNativeMethodSurvivesHostileCallsAndAChaoticModule) {
  jclass gen = jclassOf(kGenerator);
  // An empty answer means that every native method can be drawn. Asked first, because a method
  // without roles would go untested unnoticed.
  jstring uncovered = static_cast<jstring>(
      env->CallStaticObjectMethod(gen, env->GetStaticMethodID(gen, "uncovered", "()Ljava/lang/String;")));
  ASSERT_FALSE(takeRaised().any);
  ASSERT_EQ("", stringOf(uncovered)) << "natives the fuzzer has no roles for";

#ifdef ADAPTER_PATH
  setenv("PKCS11_ADAPTER_MODULE", MOCK_PATH, 1);  // the adapter, when bound, hands on the mock
#endif
  // With 100 percent CKR_OK, binding the module does not fail on a randomly drawn code. The rounds
  // set their own rates later.
  chaos(0, 100);
  jobject module = bindModule(MOCK_PATH);
  ASSERT_NE(nullptr, module);
  std::vector<std::string> names = {MOCK_PATH, NOLIST_PATH, BRIDGE_LIBRARY};
#ifdef ADAPTER_PATH
  names.push_back(ADAPTER_PATH);
#endif
#ifdef SOFTHSM2_PATH
  names.push_back(SOFTHSM2_PATH);  // says 2.40: refused before it is initialised
#endif
  jobject generator =
      env->NewObject(gen, methodOf(gen, "<init>", "(Lcom/ostrel/pkcs11/nat/NativePKCS11;[Ljava/lang/String;)V"),
                     module, libraryNames(names));
  ASSERT_NE(nullptr, generator);
  Harness h(env, generator);
  // Pins the number of native methods, so that adding or removing one has to be acknowledged here.
  ASSERT_EQ(75u, h.natives().size());

  // Each seed answers CKR_OK at another rate, so that both the success paths
  // and the failure paths of every method are walked.
  const unsigned okPercents[] = {90, 60, 30};
  // At 20000 calls a seed, 1200000 calls make 60 seeds if the 100 seconds suffice. Seed 1 runs at
  // 60 percent, seed 2 at 30 and seed 3 at 90, then the rates repeat.
  runRounds(h, "mock", 20000, 1200000, 100, [&](long long seed) {
    chaos(static_cast<unsigned long long>(seed), okPercents[seed % 3]);
    return true;
  });
  // The mock is shared by the whole process; without the reset its chaos would carry over into the
  // next test.
  mock_reset();
}

// The same hostile calls against a module whose function list leaves every
// other entry null (two passes, each leaving the other half): every call
// either reaches a function the module has or is answered
// CKR_FUNCTION_NOT_SUPPORTED; none jumps to address 0.
TEST_F(FuzzMock, EveryNativeMethodSurvivesAModuleWithNullEntries) {
  static const char* const kNames[] = {
#define FUZZ_NAME(name, params) #name,
      CK_FUNCTIONS(FUZZ_NAME)
#undef FUZZ_NAME
  };
  for (size_t pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass == 0 ? "even entries null" : "odd entries null");
    std::set<std::string> gaps;
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; i++) {
      std::string name = kNames[i];
      // Pass 0 takes away entries 0, 2, 4 and so on, pass 1 the others. The two functions excepted
      // are needed to bind the module at all.
      if (i % 2 == pass && name != "C_Initialize" && name != "C_GetFunctionList") gaps.insert(name);
    }
    // chaos() resets the mock and with it the gaps, so they are set again after it for every seed.
    auto prepare = [&](unsigned long long seed, unsigned okPercent) {
      chaos(seed, okPercent);
      mock().nullEntries = gaps;  // also for the modules bound during the run
    };
    prepare(0, 100);
    jobject module = bindModule(MOCK_PATH);
    ASSERT_NE(nullptr, module);
    jclass gen = jclassOf(kGenerator);
    std::vector<std::string> names = {MOCK_PATH, NOLIST_PATH};
    jobject generator =
        env->NewObject(gen, methodOf(gen, "<init>", "(Lcom/ostrel/pkcs11/nat/NativePKCS11;[Ljava/lang/String;)V"),
                       module, libraryNames(names));
    ASSERT_NE(nullptr, generator);
    Harness h(env, generator);
    // The harness is new in each pass, so both get their own 40000 calls, which is 8 seeds of
    // 5000.
    runRounds(h, pass == 0 ? "mock, even entries null" : "mock, odd entries null", 5000, 40000, 20,
              [&](long long seed) {
                prepare(static_cast<unsigned long long>(seed), 60);
                return true;
              });
    // Proves that the gaps were met: without this code among the exceptions, the pass would have
    // shown nothing about null entries.
    auto found = h.codes().find(static_cast<long long>(CKR_FUNCTION_NOT_SUPPORTED));
    EXPECT_TRUE(found != h.codes().end() && found->second > 0) << "no call met a missing function";
  }
  mock_reset();
}

#if defined(ADAPTER_PATH) && defined(SOFTHSM2_PATH)

class FuzzToken : public BridgeTest {
 protected:
  // As a member of the fixture it is built before SetUp() and destroyed after TearDown(), so it
  // lasts for the whole test.
  TokenDir dir_{SOFTHSM2_PATH};
};

TEST_F(FuzzToken, EveryNativeMethodSurvivesHostileCallsOnARealToken) {
  chaos(0, 100);
  jobject module = bindModule(ADAPTER_PATH);
  ASSERT_NE(nullptr, module);
  jobject mockModule = bindModule(MOCK_PATH);  // foreign handles come from here

  jclass tokenClass = jclassOf(kToken);
  jobject token = env->CallStaticObjectMethod(
      tokenClass,
      env->GetStaticMethodID(tokenClass, "create",
                             "(Lcom/ostrel/pkcs11/nat/NativePKCS11;)Lcom/ostrel/pkcs11/reliability/SoftToken;"),
      module);
  Raised r = takeRaised();
  ASSERT_FALSE(r.any) << "the token cannot be set up: " << r.className << ": " << r.message;
  jmethodID refresh = env->GetMethodID(tokenClass, "refresh", "(I)V");

  std::vector<std::string> names = {ADAPTER_PATH, MOCK_PATH, NOLIST_PATH, BRIDGE_LIBRARY, SOFTHSM2_PATH};
  jclass gen = jclassOf(kGenerator);
  jobject generator = env->NewObject(
      gen,
      methodOf(
          gen, "<init>",
          "(Lcom/ostrel/pkcs11/reliability/SoftToken;[Lcom/ostrel/pkcs11/nat/NativePKCS11;[Ljava/lang/String;)V"),
      token, jobjects({mockModule}, "com/ostrel/pkcs11/nat/NativePKCS11"), libraryNames(names));
  ASSERT_NE(nullptr, generator);
  Harness h(env, generator);

  // Up to 100 seeds of 4000 calls. The mock's chaos is renewed as well, since the generator also
  // holds a module bound to the mock. The token is refreshed before each seed, because the calls
  // of the last one may have left it unusable; if that fails, further rounds would prove nothing
  // and the run ends.
  runRounds(h, "softhsm2", 4000, 400000, 60, [&](long long seed) {
    chaos(static_cast<unsigned long long>(seed), 60);
    env->CallVoidMethod(token, refresh, 4);
    Raised failed = takeRaised();
    if (failed.any) {
      ADD_FAILURE() << "the token cannot be used again: " << failed.className << ": " << failed.message;
      return false;
    }
    return true;
  });
  mock_reset();
}

#endif

}  // namespace
