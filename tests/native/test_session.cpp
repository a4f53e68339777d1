// Token initialisation, sessions, login, PINs and operation state, against the recording mock.
#include <functional>
#include <string>
#include <vector>

#include "bridge.h"
#include "jvm.h"

namespace {

// Drives the token and session classes' native methods from C++ through JNI and checks both sides
// of the bridge: what the recording mock module received, and what Java got back as a value or
// exception. The fixture builds a slot, session and module chain for each test, and its helpers
// call the Java methods by name and signature. A typical test sets the mock's answer, makes one
// call, consumes the raised exception or asserts there is none, then reads the recorded arguments.
// Handles, lengths and flags are read from a call's ulongs, byte buffers from its inputs. Where
// mock_reset() is used, it comes before the mock's settings and the call, so that counts cover a
// single case.
Bytes bytesOfText(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

class Session : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The expected handles in the tests come from here: 7 is the slot's and 9 the session's, so a
    // call that passed the wrong level's handle would show up in ulongs.
    chain = mockChain(7, 9, 11);
  }

  // The native methods, called through the Java classes.
  void initToken(jobject slot, jstring pin, jstring label) {
    // Like the other helpers, this leaves an exception raised by the method pending. The caller
    // has to consume it before the next JNI call, because JNI permits very few calls while one is
    // pending.
    env->CallVoidMethod(slot, methodOf(slot, "initToken", "(Ljava/lang/String;Ljava/lang/String;)V"), pin, label);
  }
  // Returns null when the Java method raised. The callback and reserved arguments are plain
  // objects in the signature, so a test can pass a string for either.
  jobject openSession(jobject slot, jint flags, jobject callback, jobject reserved = nullptr) {
    return env->CallObjectMethod(
        slot,
        methodOf(slot, "openSession",
                 "(ILjava/lang/Object;Ljava/lang/Object;)Lcom/ostrel/pkcs11/nat/NativePKCS11Session;"),
        flags, callback, reserved);
  }
  void callVoid(jobject obj, const char* name) { env->CallVoidMethod(obj, methodOf(obj, name, "()V")); }
  jobject sessionInfo(jobject session) {
    return env->CallObjectMethod(session, methodOf(session, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11SessionInfo;"));
  }
  // Always acts on the session of the fixture's chain; tests that need another session make the
  // JNI call themselves.
  void login(bool securityOfficer, jstring pin) {
    env->CallVoidMethod(chain.session, methodOf(chain.session, "login", "(ZLjava/lang/String;)V"),
                        securityOfficer ? JNI_TRUE : JNI_FALSE, pin);
  }
  void initPIN(jstring pin) {
    env->CallVoidMethod(chain.session, methodOf(chain.session, "initPIN", "(Ljava/lang/String;)V"), pin);
  }
  void setPIN(jstring oldPin, jstring newPin) {
    env->CallVoidMethod(chain.session, methodOf(chain.session, "setPIN", "(Ljava/lang/String;Ljava/lang/String;)V"),
                        oldPin, newPin);
  }
  jbyteArray getOperationState() {
    return static_cast<jbyteArray>(
        env->CallObjectMethod(chain.session, methodOf(chain.session, "getOperationState", "()[B")));
  }
  // Takes the session as an argument, unlike getOperationState(), so that a session with a broken
  // chain can be tried with keys that belong to an intact one.
  void setOperationState(jobject session, jbyteArray state, jobject encryptionKey, jobject authenticationKey) {
    env->CallVoidMethod(
        session,
        methodOf(session, "setOperationState",
                 "([BLcom/ostrel/pkcs11/nat/NativePKCS11Object;Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)V"),
        state, encryptionKey, authenticationKey);
  }
  jint getInt(jobject obj, const char* getter) {
    jint value = env->CallIntMethod(obj, methodOf(obj, getter, "()I"));
    // The value of a JNI call that raised is meaningless, so an exception is reported here under
    // the getter's name rather than as a puzzling number in the caller.
    EXPECT_FALSE(env->ExceptionCheck()) << getter;
    return value;
  }

  MockChain chain{};
};

// ---------------------------------------------------------------------------
// Token initialisation

TEST_F(Session, InitTokenPadsTheLabelToExactly32Bytes) {
  struct Case {
    const char* name;
    std::u16string label;
    Bytes expected;  // the 32 bytes the module receives
  };
  // The limit counts encoded bytes, not characters: é takes 2 bytes and € takes 3, so that label
  // needs 27 blanks to reach 32, as many as "abcde". A label of exactly 32 bytes gets neither
  // padding nor a terminator.
  const Case cases[] = {
      {"five bytes", u"abcde", bytesOfText("abcde" + std::string(27, ' '))},
      {"empty", u"", Bytes(32, ' ')},
      {"exactly 32", std::u16string(32, u'L'), Bytes(32, 'L')},
      {"outside ASCII, in modified UTF-8", u"\u00e9\u20ac",
       Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
              0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20})},
      {"trailing blanks of its own kept", u"ab  ", bytesOfText("ab" + std::string(30, ' '))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock_reset();
    initToken(chain.slot, jstr("so-pin"), jstr16(c.label));
    EXPECT_NOTHING_RAISED();
    ASSERT_EQ(1u, mockCallCount("C_InitToken"));
    const MockCall& call = mockLastCall("C_InitToken");
    EXPECT_EQ(7u, call.ulongs.at(0));
    // The PIN's length, 6 for "so-pin". No length is expected for the label, whose size is fixed
    // at 32.
    EXPECT_EQ(6u, call.ulongs.at(1));
    EXPECT_EQ(bytesOfText("so-pin"), call.inputs.at(0));
    EXPECT_EQ(c.expected, call.inputs.at(1));
  }
}

// The PIN is copied and tested before the label, both before the module is called.
TEST_F(Session, InitTokenRefusalsComeBeforeTheModule) {
  struct Case {
    const char* name;
    jstring pin, label;
    const char* message;
  };
  // Each is one byte over its limit: 50 for a PIN, 32 for a label.
  const std::string pin51(51, 'p'), label33(33, 'l');
  // The cases with two unacceptable arguments pin down the order: the message shows which one was
  // met first. A 51-byte PIN with a null label must complain about the buffer, and a null PIN with
  // a 33-byte label about the PIN.
  const Case cases[] = {
      {"33-byte label", jstr("1234"), jstr(label33.c_str()), "buffer too small for string!"},
      {"11 euro signs: 11 characters, 33 bytes", jstr("1234"), jstr16(std::u16string(11, u'\u20ac')),
       "buffer too small for string!"},
      {"51-byte PIN before a null label", jstr(pin51.c_str()), nullptr, "buffer too small for string!"},
      {"null PIN before a too long label", nullptr, jstr(label33.c_str()), "initToken(): pin is null"},
      {"null label", jstr("1234"), nullptr, "initToken(): label is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    initToken(chain.slot, c.pin, c.label);
    EXPECT_RAISED_MESSAGE(c.message);
  }
  // The mock is not reset between the cases, so this one count covers the whole loop.
  EXPECT_EQ(0u, mockCallCount("C_InitToken"));
}

TEST_F(Session, InitTokenRaisesTheModulesCode) {
  mock().rv["C_InitToken"] = 0xA0;  // CKR_PIN_INCORRECT
  initToken(chain.slot, jstr("1234"), jstr("label"));
  EXPECT_RAISED_CODE(0xA0);
}

// ---------------------------------------------------------------------------
// PINs

// Each PIN-taking method, with a way to read back the PIN the module got.
struct PinMethod {
  const char* name;
  const char* function;
  // The lambdas stored here capture the fixture, so a PinMethod must not outlive the test that
  // asked for it.
  std::function<void(jstring)> call;
  size_t input;   // index of the PIN among the recorded inputs
  // Depends on what precedes the length in the module's call. C_Login has the session handle and
  // the user type first, giving 2; C_InitPIN has just the handle, giving 1.
  size_t length;  // index of its length among the recorded ulongs
};

class Pins : public Session {
 protected:
  // setPIN appears twice, each time with one PIN under test and the other fixed and valid, so a
  // failure can be put down to the right argument. A new method that takes a PIN is covered by the
  // Pins tests once it has a row here.
  std::vector<PinMethod> methods() {
    return {
        {"login", "C_Login", [this](jstring pin) { login(false, pin); }, 0, 2},
        {"initPIN", "C_InitPIN", [this](jstring pin) { initPIN(pin); }, 0, 1},
        {"setPIN old", "C_SetPIN", [this](jstring pin) { setPIN(pin, jstr("new")); }, 0, 1},
        {"setPIN new", "C_SetPIN", [this](jstring pin) { setPIN(jstr("old"), pin); }, 1, 2},
        {"initToken", "C_InitToken", [this](jstring pin) { initToken(chain.slot, pin, jstr("l")); }, 0, 1},
    };
  }
};

TEST_F(Pins, PinsReachTheModuleAsTheirModifiedUtf8Bytes) {
  struct Case {
    const char* name;
    std::u16string pin;
    Bytes expected;
  };
  // The 50-byte limit is approached from both sides: 50 one-byte characters and 25 two-byte ones
  // must both pass whole. U+0000 becomes C0 80 in modified UTF-8, so it puts no zero byte into the
  // PIN that could be mistaken for its end.
  const Case cases[] = {
      {"ASCII", u"1234", bytesOfText("1234")},
      {"exactly 50 bytes", std::u16string(50, u'9'), Bytes(50, '9')},
      {"25 two-byte characters: 50 bytes", std::u16string(25, u'\u00e9'),
       [] {
         Bytes b;
         for (int i = 0; i < 25; i++) b.insert(b.end(), {0xC3, 0xA9});
         return b;
       }()},
      {"outside ASCII", u"\u00fc\u20ac", Bytes({0xC3, 0xBC, 0xE2, 0x82, 0xAC})},
      {"U+0000 as two bytes", std::u16string(1, u'\0'), Bytes({0xC0, 0x80})},
      {"empty", u"", Bytes()},
  };
  for (const PinMethod& m : methods()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.name);
      mock_reset();
      m.call(jstr16(c.pin));
      EXPECT_NOTHING_RAISED();
      ASSERT_EQ(1u, mockCallCount(m.function));
      const MockCall& call = mockLastCall(m.function);
      // The length is checked apart from the bytes because the module relies on it: for the
      // two-byte characters it must be 50, not 25.
      EXPECT_EQ(c.expected.size(), call.ulongs.at(m.length));
      EXPECT_EQ(c.expected, call.inputs.at(m.input));
      EXPECT_FALSE(call.inputNull.at(m.input));  // an empty PIN still has a valid address
    }
  }
}

// Right after each PIN method, the PIN's bytes are nowhere in the writable
// memory of the process: the bridge's copy is wiped, and the VM kept none
// of its own. The mock records nothing, so that it keeps no copy either;
// the scan itself is shown to find a copy that is there.
TEST_F(Pins, NoCopyOfAPinIsLeftInTheProcessAfterTheCall) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory is terabytes of mappings to scan";
#endif
  JNIEnv* e = env;
  jclass scan = jclassOf("com/ostrel/pkcs11/testfixtures/MemoryScan");
  jmethodID secret = methodOf(scan, "secret", "(JI)Ljava/lang/String;");
  jmethodID occurrences = methodOf(scan, "occurrences", "(Ljava/lang/String;I)I");
  jmethodID plant = methodOf(scan, "plant", "(Ljava/lang/String;)Ljava/nio/ByteBuffer;");
  jmethodID wipe = methodOf(scan, "wipe", "(Ljava/nio/ByteBuffer;)V");
  const jint kTail = 30;  // of the 50 bytes of a PIN of 25 two-byte characters
  // Asks the Java helper how often the PIN's tail occurs in memory. The expectation inside keeps a
  // scan that raised from passing for a count of 0.
  auto count = [&](jstring pin) {
    jint n = e->CallStaticIntMethod(scan, occurrences, pin, kTail);
    EXPECT_NOTHING_RAISED();
    return n;
  };

  // The control run gives the later zeros their meaning: 0 before planting, 1 with a copy planted,
  // 0 again after wiping. Without the middle step, a scan that never finds anything would pass the
  // whole test.
  jstring control = static_cast<jstring>(e->CallStaticObjectMethod(scan, secret, jlong{1}, 25));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(0, count(control));
  jobject planted = e->CallStaticObjectMethod(scan, plant, control);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(1, count(control)) << "the scan does not find a copy that is there";
  e->CallStaticVoidMethod(scan, wipe, planted);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(0, count(control));

  // Seed 1 went to the control, so the loop starts at 2 and gives each method a seed of its own.
  // An earlier secret is then not asked for again.
  jlong seed = 2;
  for (const PinMethod& m : methods()) {
    SCOPED_TRACE(m.name);
    mock_reset();
    mock().recordCalls = false;
    // Reads the seed before the next statement increments it. Seeds 2, 4 and 6 make login, the old
    // PIN of setPIN and initToken succeed; 3 and 5 make initPIN and the new PIN of setPIN fail.
    mock().rv[m.function] = (seed % 2 == 0) ? CKR_OK : CKR_PIN_INCORRECT;  // both paths
    jstring pin = static_cast<jstring>(e->CallStaticObjectMethod(scan, secret, seed++, 25));
    EXPECT_NOTHING_RAISED();
    m.call(pin);
    // On the failing turns an exception is pending here. It has to be taken before count() makes
    // its next JNI call; on the others there is nothing to take.
    takeRaised();
    EXPECT_EQ(0, count(pin)) << "a copy of the PIN was left behind";
  }
}

TEST_F(Pins, PinsBeyond50BytesOrNullAreRefusedBeforeTheModule) {
  const std::string pin51(51, '9');
  for (const PinMethod& m : methods()) {
    SCOPED_TRACE(m.name);
    mock_reset();
    m.call(jstr(pin51.c_str()));
    EXPECT_RAISED_MESSAGE("buffer too small for string!");
    // The euro sign takes 3 bytes, so 17 of them make 51. A check on the character count would let
    // this PIN through.
    m.call(jstr16(std::u16string(17, u'\u20ac')));  // 17 characters, 51 bytes
    EXPECT_RAISED_MESSAGE("buffer too small for string!");
    m.call(nullptr);
    Raised r = takeRaised();
    // The refusal must be the library's own exception without a module code, since the module was
    // never asked. The text before "is null" names the method and argument and so differs from row
    // to row; just the common part is matched.
    EXPECT_TRUE(r.pkcs11 && !r.hasCode) << r.className << ": " << r.message;
    EXPECT_NE(std::string::npos, r.message.find("is null")) << r.message;
    EXPECT_EQ(0u, mockCallCount(m.function));
  }
}

// The old PIN is dealt with completely, null check and length check, before the new one is
// touched. The first two calls therefore pass two unacceptable PINs and expect the message for the
// old one.
TEST_F(Session, SetPinRefusesALongOldPinWithoutLookingAtTheNewOne) {
  const std::string pin51(51, 'o');
  setPIN(jstr(pin51.c_str()), nullptr);
  EXPECT_RAISED_MESSAGE("buffer too small for string!");
  setPIN(nullptr, jstr(pin51.c_str()));
  EXPECT_RAISED_MESSAGE("setPIN(): oldPin is null");
  setPIN(jstr("old"), nullptr);
  EXPECT_RAISED_MESSAGE("setPIN(): newPin is null");
  EXPECT_EQ(0u, mockCallCount("C_SetPIN"));
}

TEST_F(Session, LoginPassesTheUserTypeAndTheSessionHandle) {
  // The jint -1 must arrive as 0xFFFFFFFF. Where CK_ULONG has 64 bits, a sign-extending conversion
  // would instead give 0xFFFFFFFFFFFFFFFF, another handle altogether.
  jobject session = newSession(chain.slot, -1);
  for (bool so : {true, false}) {
    env->CallVoidMethod(session, methodOf(session, "login", "(ZLjava/lang/String;)V"), so ? JNI_TRUE : JNI_FALSE,
                        jstr("1234"));
    EXPECT_NOTHING_RAISED();
    const MockCall& call = mockLastCall("C_Login");
    EXPECT_EQ(0xFFFFFFFFUL, call.ulongs.at(0));
    EXPECT_EQ(so ? CKU_SO : CKU_USER, call.ulongs.at(1));
  }
}

// The handle chain is resolved before any PIN is looked at.
TEST_F(Session, BrokenChainComesBeforeThePin) {
  // The session has no slot behind it and the PIN is null as well, so "obj is null" rather than a
  // message about the PIN proves which check runs first. The slot without a module below does the
  // same for initToken.
  jobject orphan = newSession(nullptr, 9);
  env->CallVoidMethod(orphan, methodOf(orphan, "login", "(ZLjava/lang/String;)V"), JNI_FALSE, nullptr);
  EXPECT_RAISED_MESSAGE("obj is null");
  jobject orphanSlot = newSlot(nullptr, 7);
  initToken(orphanSlot, nullptr, nullptr);
  EXPECT_RAISED_MESSAGE("obj is null");
}

// ---------------------------------------------------------------------------
// Sessions

TEST_F(Session, OpenSessionPassesTheFlagsUnchangedAndNoCallback) {
  // Flags of 0 show that the bridge adds no CKF_SERIAL_SESSION of its own. 0x80000004 is negative
  // as a jint and checks that the top bit survives the conversion.
  for (jint flags : {static_cast<jint>(CKF_SERIAL_SESSION | CKF_RW_SESSION), 0, static_cast<jint>(0x80000004u)}) {
    SCOPED_TRACE(flags);
    mock_reset();
    mock().newSession = 0x80000005UL;
    // A non-null reserved argument must be neither refused nor handed on: the module still gets a
    // null application pointer.
    jobject session = openSession(chain.slot, flags, nullptr, jstr("never read"));
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, session);
    const MockCall& call = mockLastCall("C_OpenSession");
    EXPECT_EQ(7u, call.ulongs.at(0));
    EXPECT_EQ(ulongFromJint(flags), call.ulongs.at(1));
    EXPECT_TRUE(call.applicationNull);
    EXPECT_TRUE(call.notifyNull);
    EXPECT_TRUE(env->IsInstanceOf(session, jclassOf("com/ostrel/pkcs11/nat/NativePKCS11Session")));
    // The handle is kept in a Java int with its bits unchanged, so 0x80000005 reads back as a
    // negative number.
    EXPECT_EQ(static_cast<jint>(0x80000005u), intField(session, "sessionID"));
    EXPECT_TRUE(
        env->IsSameObject(chain.slot, objectField(session, "slot", "Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;")));
  }
}

TEST_F(Session, OpenSessionRefusesACallbackBeforeAnythingElse) {
  jobject callback = jstr("callback");
  // The first slot is intact and the other two are not. The same message for each shows that the
  // callback is tested before the slot's chain is followed.
  jobject brokenSlots[] = {chain.slot, newSlot(nullptr, 7), newSlot(moduleAt(0), 7)};
  for (jobject slot : brokenSlots) {
    EXPECT_EQ(nullptr, openSession(slot, CKF_SERIAL_SESSION, callback));
    EXPECT_RAISED_MESSAGE("Sorry, callbacks not supported!");
  }
  EXPECT_EQ(0u, mockCallCount("C_OpenSession"));
}

TEST_F(Session, FailingOpenSessionBuildsNoSession) {
  mock().rv["C_OpenSession"] = 0xB3;  // CKR_SESSION_COUNT
  EXPECT_EQ(nullptr, openSession(chain.slot, CKF_SERIAL_SESSION, nullptr));
  EXPECT_RAISED_CODE(0xB3);
  // The module opened nothing, so there is no handle to close. Compare the handle too wide for
  // Java, where a close is required.
  EXPECT_EQ(0u, mockCallCount("C_CloseSession"));
}

// A handle that cannot reach Java is refused, and the session it names is
// closed again rather than left open in the module.
TEST_F(Session, SessionHandleBeyond32BitsIsRefusedAndClosed) {
  if (sizeof(CK_SESSION_HANDLE) < 8) GTEST_SKIP() << "session handles are 32 bits here";
  // Equals 0x100000009. Its low 32 bits are 9, so plain truncation would hand Java a believable
  // handle that names a different session.
  const CK_SESSION_HANDLE wide = static_cast<CK_SESSION_HANDLE>(1) << 32 | 9;
  mock().newSession = wide;
  EXPECT_EQ(nullptr, openSession(chain.slot, CKF_SERIAL_SESSION, nullptr));
  Raised r = takeRaised();
  EXPECT_TRUE(r.pkcs11 && !r.hasCode) << r.className << ": " << r.message;
  EXPECT_NE(std::string::npos, r.message.find("0x100000009")) << r.message;
  ASSERT_EQ(1u, mockCallCount("C_CloseSession"));
  // The close must use the full handle; closing 9 would hit another session and leave this one
  // open.
  EXPECT_EQ(wide, mockLastCall("C_CloseSession").ulongs.at(0));
}

TEST_F(Session, SessionInfoIsStateFlagsAndDeviceErrorWithoutTheSlot) {
  // The fields are slot, state, flags and device error. The slot's 0x1234 differs from the other
  // values, so a mix-up of fields would show in the getters below.
  mock().sessionInfo = {0x1234, 3, CKF_SERIAL_SESSION | CKF_RW_SESSION, 0x80000001UL};
  jobject info = sessionInfo(chain.session);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(9u, mockLastCall("C_GetSessionInfo").ulongs.at(0));
  EXPECT_EQ(3, getInt(info, "getState"));
  EXPECT_EQ(6, getInt(info, "getFlags"));
  EXPECT_EQ(static_cast<jint>(0x80000001u), getInt(info, "getDeviceError"));

  mock().rv["C_GetSessionInfo"] = 0xB3;
  EXPECT_EQ(nullptr, sessionInfo(chain.session));
  EXPECT_RAISED_CODE(0xB3);
}

// The methods without arguments: the right handle reaches the module, and
// its failure reaches Java with its code.
TEST_F(Session, HandleOnlyCallsPassTheHandleAndRaiseTheCode) {
  struct Case {
    const char* function;
    jobject target;
    const char* method;
    CK_ULONG handle;
  };
  // closeAllSessions belongs to the slot and must pass 7, while the two session methods pass 9.
  const Case cases[] = {
      {"C_CloseSession", chain.session, "close", 9},
      {"C_CloseAllSessions", chain.slot, "closeAllSessions", 7},
      {"C_Logout", chain.session, "logout", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    mock_reset();
    callVoid(c.target, c.method);
    EXPECT_NOTHING_RAISED();
    ASSERT_EQ(1u, mockCallCount(c.function));
    EXPECT_EQ(c.handle, mockLastCall(c.function).ulongs.at(0));

    // Set after the successful half has been checked, since the mock is not reset before the
    // second call and the call count goes on rising.
    mock().rv[c.function] = 0x101;  // CKR_USER_NOT_LOGGED_IN
    callVoid(c.target, c.method);
    EXPECT_RAISED_CODE(0x101);
  }
}

// Each function fails with a code of its own, so a code carried over from an earlier call could
// not satisfy a later expectation.
TEST_F(Session, PinMethodsRaiseTheModulesCode) {
  mock().rv["C_Login"] = 0xA0;
  login(true, jstr("bad"));
  EXPECT_RAISED_CODE(0xA0);
  mock().rv["C_InitPIN"] = 0xA1;
  initPIN(jstr("bad"));
  EXPECT_RAISED_CODE(0xA1);
  mock().rv["C_SetPIN"] = 0xA2;
  setPIN(jstr("a"), jstr("b"));
  EXPECT_RAISED_CODE(0xA2);
}

// ---------------------------------------------------------------------------
// Operation state

TEST_F(Session, OperationStateRoundTrip) {
  // Includes a zero byte and values from 0x80 up, which would expose handling as text or a signed
  // conversion.
  const Bytes saved = {0x00, 0x01, 0xFE, 0xFF, 0x80, 0x7F, 0x42};
  mock().operationState = saved;
  jbyteArray state = getOperationState();
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, state);
  EXPECT_EQ(saved, bytesOf(state));
  const auto& calls = mock().calls.at("C_GetOperationState");
  // The state is fetched in two steps: a call with a null buffer to learn the length, then one
  // with a buffer of exactly that length, here 7.
  ASSERT_EQ(2u, calls.size());
  EXPECT_TRUE(calls[0].outNull);
  EXPECT_FALSE(calls[1].outNull);
  EXPECT_EQ(saved.size(), calls[1].outRoom);
  EXPECT_EQ(9u, calls[1].ulongs.at(0));

  // Handed back whole; the module's scribbling never reaches the array.
  mock().scribbleInput = true;
  setOperationState(chain.session, state, newNativeObject(chain.session, 5), newNativeObject(chain.session, -6));
  EXPECT_NOTHING_RAISED();
  const MockCall& set = mockLastCall("C_SetOperationState");
  // Session handle, state length, encryption key, authentication key, in that order. The key
  // handle -6 arrives as 0xFFFFFFFA, widened without its sign.
  EXPECT_EQ((std::vector<CK_ULONG>{9, saved.size(), 5, 0xFFFFFFFAUL}), set.ulongs);
  EXPECT_EQ(saved, set.inputs.at(0));
  EXPECT_EQ(saved, bytesOf(state));
}

TEST_F(Session, ZeroLengthOperationState) {
  jbyteArray state = getOperationState();
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, state);
  EXPECT_EQ(0, env->GetArrayLength(state));
  // A length of 0 does not cut the exchange short: the second call is still made, with a valid
  // address and room for 0 bytes. The result is an empty array, not null.
  ASSERT_EQ(2u, mockCallCount("C_GetOperationState"));
  EXPECT_FALSE(mockLastCall("C_GetOperationState").outNull);
  EXPECT_EQ(0u, mockLastCall("C_GetOperationState").outRoom);

  setOperationState(chain.session, state, nullptr, nullptr);
  EXPECT_NOTHING_RAISED();
  // A null key object is passed on as handle 0. That differs from a key object whose own handle is
  // 0, which ends the call before the module.
  EXPECT_EQ((std::vector<CK_ULONG>{9, 0, 0, 0}), mockLastCall("C_SetOperationState").ulongs);
}

TEST_F(Session, GetOperationStateFailures) {
  mock().operationState = {1, 2, 3};
  mock().rv["C_GetOperationState"] = 0x90;  // CKR_OPERATION_NOT_INITIALIZED
  EXPECT_EQ(nullptr, getOperationState());
  EXPECT_RAISED_CODE(0x90);
  // A failed length query ends the method, so the count stays at 1 and no buffer is offered to the
  // module.
  EXPECT_EQ(1u, mockCallCount("C_GetOperationState"));

  mock_reset();
  mock().operationState = {1, 2, 3};
  // The queue answers the two calls in turn: the length query succeeds and the fetch fails with
  // 0x91, which must reach Java although the first step went well.
  mock().rvQueue["C_GetOperationState"] = {CKR_OK, 0x91};
  EXPECT_EQ(nullptr, getOperationState());
  EXPECT_RAISED_CODE(0x91);
  EXPECT_EQ(2u, mockCallCount("C_GetOperationState"));

  // The state grew between the calls: raised, never retried.
  mock_reset();
  mock().operationState = {1, 2, 3};
  mock().operationStateSecondCall = {1, 2, 3, 4};
  EXPECT_EQ(nullptr, getOperationState());
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(2u, mockCallCount("C_GetOperationState"));

  // ... also when the module answers OK: a truncated state is not returned.
  mock().rv["C_GetOperationState"] = CKR_OK;
  // There is no mock_reset() before this call because it needs the 3-byte and 4-byte states set
  // above. The claimed length of 4 exceeds the room of 3, and that alone must lead to the error.
  EXPECT_EQ(nullptr, getOperationState());
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
}

// The state is what the second answer reports, never padded to the first.
TEST_F(Session, AShorterSecondStateIsExactlyWhatTheModuleReported) {
  // The buffer has room for 4 bytes, but the second answer reports 2, so the Java array must have
  // length 2 without trailing zeros.
  mock().operationState = {1, 2, 3, 4};
  mock().operationStateSecondCall = {9, 8};
  jbyteArray state = getOperationState();
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(Bytes({9, 8}), bytesOf(state));
}

// A claim beyond the bound every reader shares is refused before any
// memory is taken, with only the length query made.
TEST_F(Session, AStateClaimedBeyondTheBoundIsRefused) {
  mock().operationState = {1, 2, 3};
  // One byte over 256 MiB, that is 268435457, while the mock's real state stays at 3 bytes. The
  // refusal has to come from the claimed length alone.
  mock().listReportCount = (256LL << 20) + 1;
  EXPECT_EQ(nullptr, getOperationState());
  EXPECT_RAISED_MESSAGE("getOperationState(): NewByteArray() failed");
  EXPECT_EQ(1u, mockCallCount("C_GetOperationState"));
}

// Key handles are looked up before the handle chain: a key without a handle
// ends the call quietly, even on a broken chain.
TEST_F(Session, SetOperationStateKeyWithoutHandleEndsTheCallQuietly) {
  jobject broken = newSession(nullptr, 9);
  jbyteArray state = jbytes({1, 2});
  struct Case {
    const char* name;
    jobject session, encryptionKey, authenticationKey;
  };
  // Each key is tried with handle 0 in both positions. On the broken session a chain lookup made
  // first would raise "obj is null", so silence there proves that the keys come first.
  const Case cases[] = {
      {"encryption key 0", chain.session, newNativeObject(chain.session, 0), newNativeObject(chain.session, 6)},
      {"authentication key 0", chain.session, newNativeObject(chain.session, 5), newNativeObject(chain.session, 0)},
      {"encryption key 0 on a broken chain", broken, newNativeObject(chain.session, 0), nullptr},
      {"authentication key 0 on a broken chain", broken, nullptr, newNativeObject(chain.session, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setOperationState(c.session, state, c.encryptionKey, c.authenticationKey);
    EXPECT_NOTHING_RAISED();
  }
  EXPECT_EQ(0u, mockCallCount("C_SetOperationState"));

  // The counterpart to the quiet cases: with a usable key the call gets past the key lookup, and
  // the same broken session now raises.
  setOperationState(broken, state, newNativeObject(chain.session, 5), nullptr);
  EXPECT_RAISED_MESSAGE("obj is null");
}

TEST_F(Session, SetOperationStateRefusesANullStateAndRaisesTheModulesCode) {
  setOperationState(chain.session, nullptr, nullptr, nullptr);
  EXPECT_RAISED_MESSAGE("setOperationState(): state is null");
  EXPECT_EQ(0u, mockCallCount("C_SetOperationState"));

  mock().rv["C_SetOperationState"] = 0x91;  // CKR_SAVED_STATE_INVALID
  jbyteArray state = jbytes({1, 2, 3});
  setOperationState(chain.session, state, nullptr, newNativeObject(chain.session, 4));
  EXPECT_RAISED_CODE(0x91);
  // The absent encryption key takes the place of its handle as 0, so the authentication key's 4
  // stays in the last position.
  EXPECT_EQ((std::vector<CK_ULONG>{9, 3, 0, 4}), mockLastCall("C_SetOperationState").ulongs);
  // The caller's array must be intact after a failure too, so that the state can be handed in
  // again.
  EXPECT_EQ(Bytes({1, 2, 3}), bytesOf(state));
}

}  // namespace
