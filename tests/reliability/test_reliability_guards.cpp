// The 64-bit and text guards at every place where a module's answer becomes
// a Java value: each method that hands a slot ID, session handle or object
// handle to Java refuses one of 2^32 or more (never cuts it down to another
// handle) and leaves nothing behind that no one could name; each text field
// and string attribute reaches Java with its invalid UTF-8 sequences as
// U+FFFD, and without a word from -Xcheck:jni (checked after every test).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "jvm.h"

namespace {

constexpr CK_ULONG kRsaKeyPairGen = 0x0;
constexpr CK_ULONG kRsaPkcs = 0x1;
constexpr CK_ULONG kDesKeyGen = 0x120;
constexpr CK_ULONG kDhDerive = 0x21;

class Guards : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    chain = mockChain(1, 2, 3);
    key = newNativeObject(chain.session, 7);
  }
  MockChain chain{};
  jobject key = nullptr;

  jobject call(jobject obj, const char* name, const char* sig, ...) {
    va_list args;
    va_start(args, sig);
    jobject r = env->CallObjectMethodV(obj, methodOf(obj, name, sig), args);
    va_end(args);
    env->ExceptionCheck();  // looked at: what was raised is the caller's to take
    return r;
  }
};

jint bitsOf(CK_ULONG handle) {
  return static_cast<jint>(static_cast<uint32_t>(handle));
}

// Handles at both sides of the 32-bit border; the ones beyond it include
// values whose low 32 bits would name a fine handle.
struct HandleCase {
  unsigned long long value;
  bool fits;
};
const HandleCase kHandles[] = {
    {0x7FFFFFFFULL, true},   {0x80000000ULL, true},   {0xFFFFFFFFULL, true},          {0x100000000ULL, false},
    {0x100000001ULL, false}, {0x1000000FFULL, false}, {0x8000000000000005ULL, false}, {0xFFFFFFFFFFFFFFFFULL, false},
};

// One method that hands a module's handle to Java: how the mock is told to
// hand out h, the call, the handle in its result, and which module function
// must take a refused handle back (and how often) so that nothing is left.
struct HandleMethod {
  const char* name;
  std::function<void(CK_ULONG)> script;
  std::function<jobject()> call;
  std::function<jint(jobject)> handleOf;
  const char* cleanup;
  size_t cleanups;
};

TEST_F(Guards, EveryHandleFromTheModuleReachesJavaWholeOrNotAtAll) {
  if (sizeof(CK_ULONG) < 8) GTEST_SKIP() << "handles are 32 bits here";
  const char* objectSig = "Lcom/ostrel/pkcs11/nat/NativePKCS11Object;";
  auto slotID = [](jobject o) { return intField(o, "slotID"); };
  auto objectID = [](jobject o) { return intField(o, "objectID"); };
  auto element = [this](jobject array, jsize i) {
    return env->GetObjectArrayElement(static_cast<jobjectArray>(array), i);
  };
  const HandleMethod methods[] = {
      {"getSlotList",
       [](CK_ULONG h) {
         mock().slots = {1, h, 3};
       },
       [&] { return call(chain.module, "getSlotList", "(Z)[Lcom/ostrel/pkcs11/PKCS11Slot;", JNI_FALSE); },
       [&](jobject r) { return slotID(element(r, 1)); }, nullptr, 0},
      {"waitForSlotEvent", [](CK_ULONG h) { mock().eventSlot = h; },
       [&] {
         return call(chain.module, "waitForSlotEvent", "(Z)Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;", JNI_FALSE);
       },
       slotID, nullptr, 0},
      {"openSession", [](CK_ULONG h) { mock().newSession = h; },
       [&] {
         return call(chain.slot, "openSession",
                     "(ILjava/lang/Object;Ljava/lang/Object;)Lcom/ostrel/pkcs11/nat/NativePKCS11Session;", 6, nullptr,
                     nullptr);
       },
       [](jobject o) { return intField(o, "sessionID"); }, "C_CloseSession", 1},
      {"createObject", [](CK_ULONG h) { mock().newObject = h; },
       [&] {
         return call(chain.session, "createObject", (std::string("([I[Ljava/lang/Object;)") + objectSig).c_str(),
                     nullptr, nullptr);
       },
       objectID, "C_DestroyObject", 1},
      {"copy", [](CK_ULONG h) { mock().newObject = h; },
       [&] {
         return call(chain.object, "copy", (std::string("([I[Ljava/lang/Object;)") + objectSig).c_str(), nullptr,
                     nullptr);
       },
       objectID, "C_DestroyObject", 1},
      {"findObject",
       [](CK_ULONG h) {
         mock().found = {h};
         mock().foundNext = 0;
       },
       [&] { return call(chain.session, "findObject", (std::string("()") + objectSig).c_str()); }, objectID,
       "C_DestroyObject", 0},  // an object found is the token's: never destroyed
      {"generateKey", [](CK_ULONG h) { mock().newObject = h; },
       [&] {
         return call(chain.session, "generateKey",
                     (std::string("(ILjava/lang/Object;[I[Ljava/lang/Object;)") + objectSig).c_str(),
                     static_cast<jint>(kDesKeyGen), nullptr, nullptr, nullptr);
       },
       objectID, "C_DestroyObject", 1},
      {"generateKeyPair (private key)", [](CK_ULONG h) { mock().newPrivateKey = h; },
       [&] {
         return call(
             chain.session, "generateKeyPair",
             "(ILjava/lang/Object;[I[Ljava/lang/Object;[I[Ljava/lang/Object;)[Lcom/ostrel/pkcs11/PKCS11Object;",
             static_cast<jint>(kRsaKeyPairGen), nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       [&](jobject r) { return objectID(element(r, 0)); }, "C_DestroyObject", 2},
      {"generateKeyPair (public key)", [](CK_ULONG h) { mock().newPublicKey = h; },
       [&] {
         return call(
             chain.session, "generateKeyPair",
             "(ILjava/lang/Object;[I[Ljava/lang/Object;[I[Ljava/lang/Object;)[Lcom/ostrel/pkcs11/PKCS11Object;",
             static_cast<jint>(kRsaKeyPairGen), nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       [&](jobject r) { return objectID(element(r, 1)); }, "C_DestroyObject", 2},
      {"unwrapKey", [](CK_ULONG h) { mock().newObject = h; },
       [&] {
         return call(
             chain.session, "unwrapKey",
             (std::string("(ILjava/lang/Object;") + objectSig + "[BII[I[Ljava/lang/Object;)" + objectSig).c_str(),
             static_cast<jint>(kRsaPkcs), nullptr, key, jbytes({1, 2}), 0, 2, nullptr, nullptr);
       },
       objectID, "C_DestroyObject", 1},
      {"deriveKey", [](CK_ULONG h) { mock().newObject = h; },
       [&] {
         return call(chain.session, "deriveKey",
                     (std::string("(ILjava/lang/Object;") + objectSig + "[I[Ljava/lang/Object;)" + objectSig).c_str(),
                     static_cast<jint>(kDhDerive), jbigInteger("5"), key, nullptr, nullptr);
       },
       objectID, "C_DestroyObject", 1},
  };

  for (const HandleMethod& m : methods) {
    for (const HandleCase& c : kHandles) {
      char label[96];
      std::snprintf(label, sizeof label, "%s, handle 0x%llX", m.name, c.value);
      SCOPED_TRACE(label);
      mock_reset();
      const CK_ULONG h = static_cast<CK_ULONG>(c.value);
      m.script(h);
      jobject result = m.call();
      if (c.fits) {
        EXPECT_NOTHING_RAISED();
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(bitsOf(h), m.handleOf(result)) << "bit for bit";
        if (m.cleanup != nullptr) {
          EXPECT_EQ(0u, mockCallCount(m.cleanup));
        }
        continue;
      }
      EXPECT_EQ(nullptr, result);
      Raised r = takeRaised();
      EXPECT_TRUE(r.pkcs11 && !r.hasCode) << r.className << ": " << r.message;
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%llX", c.value);
      EXPECT_NE(std::string::npos, r.message.find("does not fit in 32 bits")) << r.message;
      EXPECT_NE(std::string::npos, r.message.find(hex)) << r.message;
      if (m.cleanup == nullptr) continue;
      ASSERT_EQ(m.cleanups, mockCallCount(m.cleanup));
      if (m.cleanups == 0) continue;
      // The refused handle itself goes back, whole (objects: in the session they were made in).
      bool given = false;
      for (const MockCall& back : mock().calls.at(m.cleanup)) {
        if (back.ulongs.back() == h) given = true;
        if (std::string(m.cleanup) == "C_DestroyObject") {
          EXPECT_EQ(2u, back.ulongs.at(0)) << "the calling session";
        }
      }
      EXPECT_TRUE(given);
    }
  }
}

// The copy of an object is made in the copied object's session: that is the
// session a refused copy is destroyed in, whatever session called.
TEST_F(Guards, ARefusedCopyIsDestroyedInTheSessionItWasMadeIn) {
  jobject other = newNativeObject(newSession(chain.slot, 0x55), 9);
  mock().newObject = static_cast<CK_ULONG>(0x100000009ULL);
  EXPECT_EQ(nullptr, call(other, "copy", "([I[Ljava/lang/Object;)Lcom/ostrel/pkcs11/nat/NativePKCS11Object;", nullptr,
                          nullptr));
  EXPECT_TRUE(takeRaised().pkcs11);
  ASSERT_EQ(1u, mockCallCount("C_DestroyObject"));
  EXPECT_EQ((std::vector<CK_ULONG>{0x55, static_cast<CK_ULONG>(0x100000009ULL)}),
            mockLastCall("C_DestroyObject").ulongs);
}

// A key whose parameter cannot be written back (another thread has put a
// PBE iv too short for the module's 8 bytes in its place by then) is not
// handed out, and not left in the token either.
jobject g_parameter = nullptr;
jfieldID g_iv = nullptr;

void swapIvForAShortOne(const char* name) {
  if (std::string(name) != "C_GenerateKey") return;
  JNIEnv* e = jenv();
  e->SetObjectField(g_parameter, g_iv, e->NewByteArray(4));
}

TEST_F(Guards, AGeneratedKeyWhoseParameterCannotBeWrittenBackIsDestroyed) {
  jclass pbe = jclassOf("com/ostrel/pkcs11/PKCS11MechPar_PBE");
  // A global reference: the hook runs inside the native method's own frame.
  g_parameter = env->NewGlobalRef(env->NewObject(pbe, methodOf(pbe, "<init>", "([B[B[BI)V"), jbytesOfLength(8),
                                                 jbytesOfLength(4), jbytesOfLength(4), 1000));
  g_iv = env->GetFieldID(pbe, "iv", "[B");
  mock().paramOutput = Bytes(8, 0xAB);
  mock().newObject = 0x44;
  mock().onCall = swapIvForAShortOne;
  const jint pbeSha1Des3 = 0x3A8;
  jobject key = call(chain.session, "generateKey",
                     "(ILjava/lang/Object;[I[Ljava/lang/Object;)Lcom/ostrel/pkcs11/nat/NativePKCS11Object;",
                     pbeSha1Des3, g_parameter, nullptr, nullptr);
  mock().onCall = nullptr;
  env->DeleteGlobalRef(g_parameter);
  EXPECT_EQ(nullptr, key);
  EXPECT_RAISED_MESSAGE("decodeByteArray(): array too short for the module's output");
  ASSERT_EQ(1u, mockCallCount("C_DestroyObject"));
  EXPECT_EQ((std::vector<CK_ULONG>{2, 0x44}), mockLastCall("C_DestroyObject").ulongs);
}

// A return value is a 32-bit value. One beyond 32 bits is never cut down to
// another code (0x100000000 would read as CKR_OK, 0x1000000C0 would pass for
// an invalid signature): it is raised by a message that names it whole.
TEST_F(Guards, AReturnValueBeyond32BitsIsNamedWholeNeverCutDown) {
  if (sizeof(CK_RV) < 8) GTEST_SKIP() << "return values are 32 bits here";
  struct Case {
    const char* function;
    unsigned long long rv;
    std::function<void()> call;
  };
  jbyteArray data = jbytes({1, 2, 3});
  const Case cases[] = {
      {"C_Logout", 0x100000000ULL,
       [&] { env->CallVoidMethod(chain.session, methodOf(chain.session, "logout", "()V")); }},
      {"C_Verify", 0x1000000C0ULL,
       [&] {
         EXPECT_FALSE(env->CallBooleanMethod(chain.session, methodOf(chain.session, "verify", "([BII[BII)Z"), data, 0,
                                             3, data, 0, 3));
       }},
      {"C_GetFunctionStatus", 0x100000051ULL,
       [&] {
         EXPECT_FALSE(env->CallBooleanMethod(chain.session, methodOf(chain.session, "getFunctionStatus", "()Z")));
       }},
      {"C_WaitForSlotEvent", 0x100000008ULL,
       [&] {
         EXPECT_EQ(nullptr,
                   call(chain.module, "waitForSlotEvent", "(Z)Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;", JNI_FALSE));
       }},
      {"C_GetAttributeValue", 0xFFFFFFFFFFFFFFFFULL,
       [&] {
         EXPECT_EQ(nullptr, call(chain.object, "getByteArrayAttributeValue", "(I)[B", static_cast<jint>(CKA_VALUE)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    mock_reset();
    mock().rv[c.function] = static_cast<CK_RV>(c.rv);
    c.call();
    char text[96];
    std::snprintf(text, sizeof text, "the module returned 0x%llX, which is not a Cryptoki return value", c.rv);
    EXPECT_RAISED_MESSAGE(text);
  }
  // Vendor codes are 32-bit codes like any other.
  mock_reset();
  mock().rv["C_Logout"] = 0x80000001UL;
  env->CallVoidMethod(chain.session, methodOf(chain.session, "logout", "()V"));
  EXPECT_RAISED_CODE(0x80000001UL);
}

// An empty file name names no library. (The dynamic loader would hand back
// the program itself, whose global scope holds this test's mock: it would be
// bound and initialised under a name that is none.)
TEST_F(Guards, AnEmptyFileNameLoadsNothing) {
  mock_reset();
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11");
  EXPECT_EQ(0, env->CallStaticLongMethod(
                   cls, env->GetStaticMethodID(cls, "loadPKCS11Library", "(Ljava/lang/String;)J"), jstr("")));
  EXPECT_RAISED_MESSAGE("LoadLibrary() failed");
  EXPECT_EQ(0u, mockCallCount("C_GetFunctionList"));
  EXPECT_EQ(0u, mockCallCount("C_Initialize"));
}

// ---------------------------------------------------------------------------
// Text

const std::string kFffd = "\xEF\xBF\xBD";

// Bytes of a field, blank-padded to its width, and the Java string the
// module's text must become (as modified UTF-8).
struct TextCase {
  const char* name;
  std::string bytes;
  std::string expected;
};
const TextCase kTexts[] = {
    {"valid text in three widths", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC"},
    {"a four-byte form and a cut sequence",
     "a\xF0\x9F\x98\x80"
     "b\xC0",
     "a" + kFffd + "b" + kFffd},
    {"stray continuation bytes and Latin-1",
     "\x80\xBF"
     "caf\xE9",
     kFffd + "caf" + kFffd},
    {"an overlong form", "\xC1\x81z", kFffd + "z"},
    {"a NUL ends the text", std::string("ok\0\xFF\xFF", 5), "ok"},
    {"U+0000 in modified UTF-8 stays", "x\xC0\x80y", "x\xC0\x80y"},
    {"a lone surrogate stays", "\xED\xA0\x80", "\xED\xA0\x80"},
};

// A field filled to its width with bytes that are all invalid: every byte
// becomes U+FFFD, three bytes each, and nothing is cut or overrun.
std::string allInvalid(size_t width) {
  return std::string(width, '\xFF');
}
std::string fffds(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += kFffd;
  return s;
}

template <size_t N>
void setField(unsigned char (&field)[N], const std::string& bytes) {
  std::memset(field, ' ', N);
  std::memcpy(field, bytes.data(), std::min(N, bytes.size()));
}

std::string getString(jobject obj, const char* getter) {
  JNIEnv* e = jenv();
  if (obj == nullptr) return "<no object>";
  jstring s = static_cast<jstring>(e->CallObjectMethod(obj, methodOf(obj, getter, "()Ljava/lang/String;")));
  if (e->ExceptionCheck()) return "<getter threw>";
  return s == nullptr ? "<null>" : stringOf(s);
}

TEST_F(Guards, EveryTextFieldOfTheModuleReachesJavaWithItsInvalidBytesReplaced) {
  // Which information call shows which field, and how to set it.
  struct Field {
    const char* name;
    size_t width;
    std::function<void(const std::string&)> set;
    std::function<std::string()> read;
  };
  auto info = [&] { return call(chain.module, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11Info;"); };
  auto slotInfo = [&] { return call(chain.slot, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11SlotInfo;"); };
  auto tokenInfo = [&] { return call(chain.slot, "getTokenInfo", "()Lcom/ostrel/pkcs11/PKCS11TokenInfo;"); };
  const Field fields[] = {
      {"module manufacturerID", 32, [](const std::string& b) { setField(mock().info.manufacturerID, b); },
       [&] { return getString(info(), "getManufacturerID"); }},
      {"module libraryDescription", 32, [](const std::string& b) { setField(mock().info.libraryDescription, b); },
       [&] { return getString(info(), "getLibraryDescription"); }},
      {"slot description", 64, [](const std::string& b) { setField(mock().slotInfo.slotDescription, b); },
       [&] { return getString(slotInfo(), "getSlotDescription"); }},
      {"slot manufacturerID", 32, [](const std::string& b) { setField(mock().slotInfo.manufacturerID, b); },
       [&] { return getString(slotInfo(), "getManufacturerID"); }},
      {"token label", 32, [](const std::string& b) { setField(mock().tokenInfo.label, b); },
       [&] { return getString(tokenInfo(), "getLabel"); }},
      {"token manufacturerID", 32, [](const std::string& b) { setField(mock().tokenInfo.manufacturerID, b); },
       [&] { return getString(tokenInfo(), "getManufacturerID"); }},
      {"token model", 16, [](const std::string& b) { setField(mock().tokenInfo.model, b); },
       [&] { return getString(tokenInfo(), "getModel"); }},
      {"token serialNumber", 16, [](const std::string& b) { setField(mock().tokenInfo.serialNumber, b); },
       [&] { return getString(tokenInfo(), "getSerialNumber"); }},
      {"token utcTime", 16,
       [](const std::string& b) {
         mock().tokenInfo.flags = CKF_CLOCK_ON_TOKEN;
         setField(mock().tokenInfo.utcTime, b);
       },
       [&] { return getString(tokenInfo(), "getUtcTime"); }},
  };
  for (const Field& f : fields) {
    for (const TextCase& t : kTexts) {
      SCOPED_TRACE(std::string(f.name) + ": " + t.name);
      mock_reset();
      f.set(t.bytes);
      EXPECT_EQ(t.expected, f.read());
      EXPECT_NOTHING_RAISED();
    }
    SCOPED_TRACE(std::string(f.name) + ": every byte invalid, no blank, no NUL");
    mock_reset();
    f.set(allInvalid(f.width));
    EXPECT_EQ(fffds(f.width), f.read());
    EXPECT_NOTHING_RAISED();
  }
}

TEST_F(Guards, StringAttributesReachJavaWithTheirInvalidBytesReplaced) {
  const char* readers[][2] = {{"getStringAttributeValue", "(I)Ljava/lang/String;"},
                              {"getAttributeValue", "(I)Ljava/lang/Object;"}};
  std::vector<TextCase> cases(std::begin(kTexts), std::end(kTexts));
  cases.push_back({"a long value of invalid bytes", allInvalid(5000), fffds(5000)});
  cases.push_back({"trailing blanks stay", "ab  ", "ab  "});
  for (const auto& reader : readers) {
    for (CK_ATTRIBUTE_TYPE type : {CKA_LABEL, CKA_APPLICATION}) {
      for (const TextCase& t : cases) {
        SCOPED_TRACE(std::string(reader[0]) + ": " + t.name);
        mock_reset();
        mock().attributes[type] = Bytes(t.bytes.begin(), t.bytes.end());
        jobject s = call(chain.object, reader[0], reader[1], static_cast<jint>(type));
        EXPECT_NOTHING_RAISED();
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(t.expected, stringOf(static_cast<jstring>(s)));
      }
    }
  }
}

}  // namespace
