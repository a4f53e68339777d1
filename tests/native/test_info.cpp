// Module, slot, token and mechanism information, against the recording mock.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bridge.h"
#include "jvm.h"

namespace {

// A blank-padded Cryptoki text field holding text.
template <size_t N>
void setText(CK_UTF8CHAR (&field)[N], const std::string& text) {
  // The blanks go in first and the text over them, so a short text keeps its padding and a text of
  // exactly N bytes fills the field with no terminator behind it. A longer text is cut at N, so
  // the copy cannot run into the next field of the struct.
  std::memset(field, ' ', N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// The tests share one pattern: fill the mock's answer, call the Java method through JNI, then
// check both the Java result and the arguments the mock recorded. The helpers that call bridge
// methods leave an exception pending, so each test has to take it (EXPECT_NOTHING_RAISED,
// EXPECT_RAISED_CODE and the like) before it goes on.
class Info : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The 7 is the slot ID behind chain.slot. Tests look for it as the first recorded argument of
    // the token and mechanism calls.
    chain = mockChain(7);
  }

  // The arguments go through JNI's variadic call, which does not compare them with sig. They must
  // already have the JNI types the signature names, which is why the callers turn bool into
  // JNI_TRUE or JNI_FALSE first.
  template <typename... A>
  jobject callObject(jobject obj, const char* name, const char* sig, A... args) {
    return env->CallObjectMethod(obj, methodOf(obj, name, sig), args...);
  }
  // Getters of the value objects (which never throw).
  jint getInt(jobject obj, const char* getter) {
    // Unlike callObject, the getters check for an exception themselves and name the getter in the
    // failure, since a plain 0 would not show that the call had thrown.
    jint value = env->CallIntMethod(obj, methodOf(obj, getter, "()I"));
    EXPECT_FALSE(env->ExceptionCheck()) << getter;
    return value;
  }
  // "<null>" for a null String.
  std::string getString(jobject obj, const char* getter) {
    // A null String and an empty one must stay distinguishable: the UTC time test expects "<null>"
    // without a clock, while blank fields are expected as "".
    jstring s = static_cast<jstring>(env->CallObjectMethod(obj, methodOf(obj, getter, "()Ljava/lang/String;")));
    EXPECT_FALSE(env->ExceptionCheck()) << getter;
    return s == nullptr ? std::string("<null>") : stringOf(s);
  }

  jobject moduleInfo() { return callObject(chain.module, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11Info;"); }
  jobject slotInfo(jobject slot) { return callObject(slot, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11SlotInfo;"); }
  jobject tokenInfo() { return callObject(chain.slot, "getTokenInfo", "()Lcom/ostrel/pkcs11/PKCS11TokenInfo;"); }
  jobjectArray slotList(bool tokenPresent) {
    return static_cast<jobjectArray>(callObject(chain.module, "getSlotList", "(Z)[Lcom/ostrel/pkcs11/PKCS11Slot;",
                                                tokenPresent ? JNI_TRUE : JNI_FALSE));
  }
  // The module is a parameter because the Cryptoki 2.0 test waits on a binding of its own instead
  // of chain.module.
  jobject waitForSlotEvent(jobject module, bool blocking) {
    return callObject(module, "waitForSlotEvent", "(Z)Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;",
                      blocking ? JNI_TRUE : JNI_FALSE);
  }
  jintArray mechanismList() { return static_cast<jintArray>(callObject(chain.slot, "getMechanismList", "()[I")); }
  jobject mechanismInfo(jint type) {
    return callObject(chain.slot, "getMechanismInfo", "(I)Lcom/ostrel/pkcs11/PKCS11MechanismInfo;", type);
  }

  MockChain chain{};
};

// ---------------------------------------------------------------------------
// Module and slot information

TEST_F(Info, ModuleInfoCarriesVersionsAsIntsAndTrimmedText) {
  mock().info.cryptokiVersion = {2, 1};
  mock().info.libraryVersion = {3, 5};
  // The top bit is set on purpose: the flags do not fit a positive Java int and must arrive as the
  // same 32 bits, read as a negative number.
  mock().info.flags = 0x80000001UL;
  setText(mock().info.manufacturerID, "Maker1");  // six letters, 26 blanks
  setText(mock().info.libraryDescription, "");    // blanks only

  jobject info = moduleInfo();
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, info);
  // A version becomes major * 256 + minor: {2, 1} gives 2 * 256 + 1 = 513, and {3, 5} gives 773.
  EXPECT_EQ(513, getInt(info, "getCryptokiVersion"));
  EXPECT_EQ(773, getInt(info, "getLibraryVersion"));
  EXPECT_EQ(static_cast<jint>(0x80000001u), getInt(info, "getFlags"));
  EXPECT_EQ("Maker1", getString(info, "getManufacturerID"));
  EXPECT_EQ("", getString(info, "getLibraryDescription"));
}

TEST_F(Info, SlotInfoAsksForTheSlotIdZeroExtended) {
  setText(mock().slotInfo.slotDescription, "");  // 64 blanks
  setText(mock().slotInfo.manufacturerID, "abcdef");
  mock().slotInfo.flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
  mock().slotInfo.hardwareVersion = {1, 2};
  mock().slotInfo.firmwareVersion = {255, 255};

  // The Java int -2 has to reach the module as 0xFFFFFFFE. Sign extension into a 64-bit CK_ULONG
  // would give 0xFFFFFFFFFFFFFFFE, another slot ID.
  jobject info = slotInfo(newSlot(chain.module, -2));
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(0xFFFFFFFEUL, mockLastCall("C_GetSlotInfo").ulongs.at(0));
  EXPECT_EQ("", getString(info, "getSlotDescription"));
  EXPECT_EQ("abcdef", getString(info, "getManufacturerID"));
  EXPECT_EQ(7, getInt(info, "getFlags"));
  EXPECT_EQ(258, getInt(info, "getHardwareVersion"));
  // Both version bytes are unsigned: 255 * 256 + 255 = 0xFFFF. Read as signed chars they would
  // give a negative number.
  EXPECT_EQ(0xFFFF, getInt(info, "getFirmwareVersion"));
}

TEST_F(Info, TextFieldsKeepInnerBlanksAndEndAtNul) {
  // Only the blanks at the end are padding. The two in front and the one between the letters
  // belong to the text, so "  a b  " comes back as "  a b".
  setText(mock().info.manufacturerID, "  a b  ");
  // Seven bytes take in the NUL and the letters behind it, so the field holds text after its NUL.
  // The escape ends before the x, which is no octal digit.
  std::memcpy(mock().info.libraryDescription, "lib\0xyz", 7);

  jobject info = moduleInfo();
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ("  a b", getString(info, "getManufacturerID"));
  EXPECT_EQ("lib", getString(info, "getLibraryDescription"));
}

// Every failing module call reaches Java with the module's code, and the
// method yields null.
TEST_F(Info, ModuleFailuresAreRaisedWithTheirCode) {
  struct Case {
    const char* function;
    CK_RV rv;
    // The call is stored and not made here: it may run only after the loop has reset the mock and
    // set the failing code.
    std::function<jobject()> call;
  };
  // 0x80000123 has its top bit set, so it also shows that a code beyond the positive int range
  // comes back unchanged.
  const Case cases[] = {
      {"C_GetInfo", CKR_GENERAL_ERROR, [this] { return moduleInfo(); }},
      {"C_GetSlotInfo", CKR_SLOT_ID_INVALID, [this] { return slotInfo(chain.slot); }},
      {"C_GetTokenInfo", 0xE0 /* CKR_TOKEN_NOT_PRESENT */, [this] { return tokenInfo(); }},
      {"C_GetMechanismInfo", 0x70 /* CKR_MECHANISM_INVALID */, [this] { return mechanismInfo(1); }},
      {"C_GetMechanismList", 0x80000123UL, [this] { return static_cast<jobject>(mechanismList()); }},
      {"C_GetSlotList", CKR_FUNCTION_FAILED, [this] { return static_cast<jobject>(slotList(false)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // The reset clears the code and the call counts of the previous case, so the count of 1 below
    // belongs to this case alone. The binding in chain stays usable across it.
    mock_reset();
    mock().rv[c.function] = c.rv;
    EXPECT_EQ(nullptr, c.call());
    EXPECT_RAISED_CODE(c.rv);
    EXPECT_EQ(1u, mockCallCount(c.function));  // a failed length query is not followed by a second call
  }
}

// ---------------------------------------------------------------------------
// Slot list

TEST_F(Info, SlotListHoldsSlotObjectsInTheModulesOrder) {
  // Enough slots that per-element local references would exhaust the frame.
  std::vector<CK_SLOT_ID> ids;
  // The IDs fall from 100 to 1, so a list that had been sorted upwards would fail the comparison.
  // The two IDs added after them do not fit a positive int.
  for (CK_SLOT_ID i = 0; i < 100; i++) ids.push_back(100 - i);
  ids.push_back(0x80000000UL);
  ids.push_back(0xFFFFFFFFUL);
  mock().slots = ids;

  jobjectArray slots = slotList(true);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, slots);
  ASSERT_EQ(static_cast<jsize>(ids.size()), env->GetArrayLength(slots));
  // The array's element type is the interface-side PKCS11Slot named in the method signature, while
  // its elements are NativePKCS11Slot objects.
  EXPECT_TRUE(env->IsInstanceOf(slots, jclassOf("[Lcom/ostrel/pkcs11/PKCS11Slot;")));
  for (size_t i = 0; i < ids.size(); i++) {
    jobject slot = env->GetObjectArrayElement(slots, static_cast<jsize>(i));
    ASSERT_TRUE(env->IsInstanceOf(slot, jclassOf("com/ostrel/pkcs11/nat/NativePKCS11Slot")));
    EXPECT_EQ(jintFromUlong(ids[i]), intField(slot, "slotID")) << i;
    jobject module = objectField(slot, "pkcs11", "Lcom/ostrel/pkcs11/nat/NativePKCS11;");
    EXPECT_TRUE(env->IsSameObject(chain.module, module));
    // With 102 slots and two references in each round, the loop gives its local references back
    // instead of piling them up in the test's frame.
    env->DeleteLocalRef(module);
    env->DeleteLocalRef(slot);
  }

  // The two-step protocol: the first call passes a null buffer and learns the count, the second
  // passes a buffer with room for exactly that many IDs. Both must carry the same tokenPresent
  // flag, or count and list would describe different sets.
  const auto& calls = mock().calls.at("C_GetSlotList");
  ASSERT_EQ(2u, calls.size());
  EXPECT_TRUE(calls[0].outNull);
  EXPECT_FALSE(calls[1].outNull);
  EXPECT_EQ(ids.size(), calls[1].outRoom);
  EXPECT_EQ(CK_TRUE, calls[0].ulongs.at(0));
  EXPECT_EQ(CK_TRUE, calls[1].ulongs.at(0));
}

TEST_F(Info, SlotListPassesTokenPresentFalse) {
  mock().slots = {1};
  slotList(false);
  EXPECT_NOTHING_RAISED();
  for (const MockCall& c : mock().calls.at("C_GetSlotList")) EXPECT_EQ(CK_FALSE, c.ulongs.at(0));
}

TEST_F(Info, EmptySlotListStillMakesTheSecondCall) {
  jobjectArray slots = slotList(true);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, slots);
  EXPECT_EQ(0, env->GetArrayLength(slots));
  const auto& calls = mock().calls.at("C_GetSlotList");
  ASSERT_EQ(2u, calls.size());
  // With no slots the second call still gets a real pointer with room 0. A null pointer would make
  // it another length query.
  EXPECT_FALSE(calls[1].outNull);
  EXPECT_EQ(0u, calls[1].outRoom);
}

TEST_F(Info, SecondSlotListCallBufferTooSmallIsRaisedNotRetried) {
  mock().slots = {1};
  // The first call reports one slot, so the buffer has room for one, and the mock refuses to put
  // two into it. The error goes to the caller after two calls, without a loop that asks again.
  mock().slotsSecondCall = {1, 2};  // a slot added between the calls
  EXPECT_EQ(nullptr, slotList(false));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(2u, mockCallCount("C_GetSlotList"));

  mock_reset();
  mock().slots = {1, 2};
  // The queue holds one code per call: the length query succeeds and the fetch fails, although the
  // two lists have the same length this time.
  mock().rvQueue["C_GetSlotList"] = {CKR_OK, CKR_BUFFER_TOO_SMALL};
  EXPECT_EQ(nullptr, slotList(false));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(2u, mockCallCount("C_GetSlotList"));
}

// A module that answers OK but reports more slots than it was given room for
// has not written them: nothing beyond the room is read.
TEST_F(Info, SlotListLongerThanItsRoomIsRefused) {
  mock().slots = {1};
  mock().slotsSecondCall = {1, 2, 3};
  // Forcing OK overrides the refusal the mock gives for a short buffer in the test above. The code
  // expected below therefore comes from the bridge, which compares the reported count of 3 with
  // its room of 1.
  mock().rv["C_GetSlotList"] = CKR_OK;
  EXPECT_EQ(nullptr, slotList(false));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
}

TEST_F(Info, SlotListUsesTheCountOfTheSecondCall) {
  mock().slots = {1, 2, 3};
  mock().slotsSecondCall = {3};  // two slots gone between the calls
  jobjectArray slots = slotList(false);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, slots);
  // The buffer had room for three, but the second call filled one entry. Taking the first count
  // would add two slots the module never wrote.
  ASSERT_EQ(1, env->GetArrayLength(slots));
  EXPECT_EQ(3, intField(env->GetObjectArrayElement(slots, 0), "slotID"));
}

TEST_F(Info, SlotIdBeyond32BitsIsRefusedNotTruncated) {
  // A 4-byte slot ID cannot hold the value built next, and shifting such a type by 32 is
  // undefined, so there is nothing to test.
  if (sizeof(CK_SLOT_ID) < 8) GTEST_SKIP() << "slot IDs are 32 bits here";
  // The shift binds before the |, giving 0x100000005. Its low 32 bits are 5, so truncation would
  // quietly name slot 5.
  const CK_SLOT_ID wide = static_cast<CK_SLOT_ID>(1) << 32 | 5;

  mock().slots = {1, wide};
  EXPECT_EQ(nullptr, slotList(false));
  Raised r = takeRaised();
  // The refusal is a PKCS#11 exception without a code, because no module call failed: the bridge
  // itself cannot represent the ID as an int.
  EXPECT_TRUE(r.pkcs11 && !r.hasCode) << r.className << ": " << r.message;
  EXPECT_NE(std::string::npos, r.message.find("0x100000005")) << r.message;

  mock().eventSlot = wide;
  EXPECT_EQ(nullptr, waitForSlotEvent(chain.module, true));
  r = takeRaised();
  EXPECT_TRUE(r.pkcs11 && !r.hasCode) << r.className << ": " << r.message;
}

// ---------------------------------------------------------------------------
// Slot events

TEST_F(Info, WaitForSlotEventBuildsTheSlotOfTheEvent) {
  struct Case {
    bool blocking;
    CK_FLAGS flags;
  };
  // Java's blocking argument is the reverse of the module's flag: true must arrive as flags 0 and
  // false as CKF_DONT_BLOCK.
  for (Case c : {Case{true, 0}, Case{false, CKF_DONT_BLOCK}}) {
    SCOPED_TRACE(c.blocking ? "blocking" : "non-blocking");
    mock_reset();
    mock().eventSlot = 0x80000002UL;
    jobject slot = waitForSlotEvent(chain.module, c.blocking);
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(static_cast<jint>(0x80000002u), intField(slot, "slotID"));
    EXPECT_TRUE(env->IsSameObject(chain.module, objectField(slot, "pkcs11", "Lcom/ostrel/pkcs11/nat/NativePKCS11;")));
    const MockCall& call = mockLastCall("C_WaitForSlotEvent");
    EXPECT_EQ(c.flags, call.ulongs.at(0));
    EXPECT_TRUE(call.initReservedNull);  // pReserved
  }
}

TEST_F(Info, NoEventIsAResultOnlyWhenNotBlocking) {
  mock().rv["C_WaitForSlotEvent"] = CKR_NO_EVENT;
  EXPECT_EQ(nullptr, waitForSlotEvent(chain.module, false));
  EXPECT_NOTHING_RAISED();

  // The mock still answers CKR_NO_EVENT. To a caller that asked not to block this is an ordinary
  // null, but a blocking wait should not end without an event, so here the same code is raised.
  EXPECT_EQ(nullptr, waitForSlotEvent(chain.module, true));
  EXPECT_RAISED_CODE(CKR_NO_EVENT);

  mock().rv["C_WaitForSlotEvent"] = CKR_GENERAL_ERROR;
  EXPECT_EQ(nullptr, waitForSlotEvent(chain.module, false));
  EXPECT_RAISED_CODE(CKR_GENERAL_ERROR);
}

TEST_F(Info, WaitForSlotEventIsRefusedOnA20Module) {
  // The version is changed before a new binding is made; chain.module was bound in SetUp, while
  // the mock still had its default version.
  mock().version = {2, 0};
  jobject module = bindModule(MOCK_PATH);
  for (bool blocking : {true, false}) {
    EXPECT_EQ(nullptr, waitForSlotEvent(module, blocking));
    EXPECT_RAISED_MESSAGE("Function only available in Cryptoki 2.01!");
  }
  // The refusal comes from the bridge: neither the blocking nor the non-blocking call got as far
  // as the module.
  EXPECT_EQ(0u, mockCallCount("C_WaitForSlotEvent"));
}

// ---------------------------------------------------------------------------
// Token information

TEST_F(Info, TokenInfoCarriesEveryField) {
  // A reference into the mock, so the assignments below change what the module will report. The
  // numeric values all differ, which makes two mixed-up fields show.
  CK_TOKEN_INFO& t = mock().tokenInfo;
  setText(t.label, "abc");  // three letters, 29 blanks
  setText(t.manufacturerID, "Maker");
  // Sixteen characters fill the field with neither blank nor NUL at its end, as the serial number
  // does. Reading must stop at the field's length, or it would run on into the next one.
  setText(t.model, "Model 16 bytes!!");
  setText(t.serialNumber, "0123456789ABCDEF");
  t.flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED;
  t.ulMaxSessionCount = 0;
  t.ulSessionCount = CK_UNAVAILABLE_INFORMATION;
  t.ulMaxRwSessionCount = 2;
  t.ulRwSessionCount = 3;
  t.ulMaxPinLen = 255;
  t.ulMinPinLen = 4;
  t.ulTotalPublicMemory = 0x80000000UL;
  t.ulFreePublicMemory = 6;
  t.ulTotalPrivateMemory = 7;
  t.ulFreePrivateMemory = 8;
  t.hardwareVersion = {1, 2};
  t.firmwareVersion = {3, 5};

  jobject info = tokenInfo();
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(7u, mockLastCall("C_GetTokenInfo").ulongs.at(0));
  EXPECT_EQ("abc", getString(info, "getLabel"));
  EXPECT_EQ("Maker", getString(info, "getManufacturerID"));
  EXPECT_EQ("Model 16 bytes!!", getString(info, "getModel"));
  EXPECT_EQ("0123456789ABCDEF", getString(info, "getSerialNumber"));
  EXPECT_EQ(0x405, getInt(info, "getFlags"));
  EXPECT_EQ(0, getInt(info, "getMaxSessionCount"));
  // CK_UNAVAILABLE_INFORMATION has all bits set, so its low 32 bits read as -1 in Java.
  EXPECT_EQ(-1, getInt(info, "getSessionCount"));
  EXPECT_EQ(2, getInt(info, "getMaxRwSessionCount"));
  EXPECT_EQ(3, getInt(info, "getRwSessionCount"));
  EXPECT_EQ(255, getInt(info, "getMaxPinLen"));
  EXPECT_EQ(4, getInt(info, "getMinPinLen"));
  EXPECT_EQ(static_cast<jint>(0x80000000u), getInt(info, "getTotalPublicMemory"));
  EXPECT_EQ(6, getInt(info, "getFreePublicMemory"));
  EXPECT_EQ(7, getInt(info, "getTotalPrivateMemory"));
  EXPECT_EQ(8, getInt(info, "getFreePrivateMemory"));
  EXPECT_EQ(258, getInt(info, "getHardwareVersion"));
  EXPECT_EQ(773, getInt(info, "getFirmwareVersion"));
}

TEST_F(Info, UtcTimeOnlyFromATokenWithAClock) {
  struct Case {
    const char* name;
    CK_FLAGS flags;
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"no clock, digits in the field", CKF_RNG, "2026010112000000", "<null>"},
      {"clock", CKF_CLOCK_ON_TOKEN, "2026010112000000", "2026010112000000"},
      {"clock, trailing blanks", CKF_CLOCK_ON_TOKEN | CKF_RNG, "20260101120000", "20260101120000"},
      {"clock, text not a time", CKF_CLOCK_ON_TOKEN, "not a time", "not a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag alone decides whether the time is read: without a clock, even a field full of
    // digits gives null. With one the text is passed on unparsed, so "not a time" comes back as it
    // is.
    mock().tokenInfo.flags = c.flags;
    setText(mock().tokenInfo.utcTime, c.field);
    setText(mock().tokenInfo.label, "");
    jobject info = tokenInfo();
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(c.expected, getString(info, "getUtcTime"));
    EXPECT_EQ("", getString(info, "getLabel"));
  }
}

// ---------------------------------------------------------------------------
// Mechanisms

TEST_F(Info, MechanismListKeepsFirstOccurrencesInOrder) {
  struct Case {
    const char* name;
    std::vector<CK_MECHANISM_TYPE> module;
    std::vector<jint> java;
  };
  // Duplicates are judged on the full CK_MECHANISM_TYPE, before narrowing to int. Hence 0x1 and
  // 0x100000001 both stay and Java sees {1, 1}, while the repeated 0x1 is dropped.
  const Case cases[] = {
      {"one duplicate", {0x220, 0x1, 0x220}, {0x220, 0x1}},
      {"several", {1, 2, 1, 3, 2, 1, 4}, {1, 2, 3, 4}},
      {"all the same", {0x1082, 0x1082, 0x1082}, {0x1082}},
      {"vendor types as negative ints",
       {0x80000000UL, 0xFFFFFFFFUL, 0x80000001UL, 0xFFFFFFFFUL},
       {static_cast<jint>(0x80000000u), -1, static_cast<jint>(0x80000001u)}},
      {"none", {}, {}},
      {"types that differ beyond their low 32 bits stay apart", {0x1, 0x100000001UL, 0x1}, {1, 1}},
      {"a long list", {}, {}},  // filled below
  };
  // 100,000 types, each value about 25 times, in an order that sorting
  // would change: the first occurrences in the order the module gave them.
  std::vector<CK_MECHANISM_TYPE> longList;
  std::vector<jint> longKept;
  std::set<CK_MECHANISM_TYPE> seen;
  for (CK_ULONG i = 0; i < 100000; i++) {
    // The first values are 0x80000000, 3918, 3835 and 0x80000000 + 3752, so they neither rise nor
    // fall throughout, and every third one is negative as a Java int.
    CK_MECHANISM_TYPE type = (i * 7919) % 4001 + (i % 3 == 0 ? 0x80000000UL : 0);
    longList.push_back(type);
    // insert() reports true only for a type not seen before, which keeps the expected list at
    // first occurrences in module order.
    if (seen.insert(type).second) longKept.push_back(static_cast<jint>(static_cast<uint32_t>(type)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock_reset();
    // The long list's row is empty because its values are computed after the table, so the row is
    // recognised by its name.
    const bool isLong = std::string(c.name) == "a long list";
    mock().mechanisms = isLong ? longList : c.module;
    jintArray list = mechanismList();
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(isLong ? longKept : c.java, intsOf(list));
    const auto& calls = mock().calls.at("C_GetMechanismList");
    ASSERT_EQ(2u, calls.size());  // also for an empty list
    EXPECT_TRUE(calls[0].outNull);
    EXPECT_FALSE(calls[1].outNull);
    // The room is the raw count, duplicates included: they are removed after the fetch, not before
    // it.
    EXPECT_EQ(mock().mechanisms.size(), calls[1].outRoom);
    EXPECT_EQ(7u, calls[1].ulongs.at(0));
  }
}

TEST_F(Info, MechanismListSecondCallFailuresAreRaised) {
  mock().mechanisms = {1, 2};
  mock().rvQueue["C_GetMechanismList"] = {CKR_OK, CKR_BUFFER_TOO_SMALL};
  EXPECT_EQ(nullptr, mechanismList());
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(2u, mockCallCount("C_GetMechanismList"));

  // Answered OK but longer than the room it was given: not read.
  mock_reset();
  mock().mechanisms = {1};
  mock().mechanismsSecondCall = {1, 2, 3};
  mock().rv["C_GetMechanismList"] = CKR_OK;
  EXPECT_EQ(nullptr, mechanismList());
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);

  // Shorter on the second call: the second count rules.
  mock_reset();
  mock().mechanisms = {1, 2, 3};
  mock().mechanismsSecondCall = {3, 3};
  jintArray list = mechanismList();
  EXPECT_NOTHING_RAISED();
  // Two rules meet here: the second count limits the read to two of the three places, and the
  // duplicate among those two is then dropped.
  EXPECT_EQ(std::vector<jint>({3}), intsOf(list));
}

TEST_F(Info, MechanismInfoPassesTheTypeBackBitForBit) {
  mock().mechanismInfo = {512, 0x80000000UL, 0x62B00};
  for (jint type : {static_cast<jint>(0x80000001u), -1, 0x220}) {
    jobject info = mechanismInfo(type);
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, info);
    const MockCall& call = mockLastCall("C_GetMechanismInfo");
    EXPECT_EQ(7u, call.ulongs.at(0));
    EXPECT_EQ(ulongFromJint(type), call.ulongs.at(1));
    // This writes the conversion out, so that the check does not rest on ulongFromJint alone. For
    // -1 the module must see 0xFFFFFFFF, not a sign-extended value.
    EXPECT_EQ(static_cast<CK_ULONG>(static_cast<uint32_t>(type)), call.ulongs.at(1));
    EXPECT_EQ(512, getInt(info, "getMinKeySize"));
    EXPECT_EQ(static_cast<jint>(0x80000000u), getInt(info, "getMaxKeySize"));
    EXPECT_EQ(0x62B00, getInt(info, "getFlags"));
  }
}

// The methods start from the handle chain: a broken one ends them before the module is called.
TEST_F(Info, BrokenChainEndsTheCallBeforeTheModule) {
  // Two different breaks: this slot has no module object at all, while noModule is a module object
  // with nothing bound to it. Each has its own message.
  jobject orphan = newSlot(nullptr, 7);
  jobject noModule = moduleAt(0);
  EXPECT_EQ(nullptr, callObject(orphan, "getMechanismList", "()[I"));
  EXPECT_RAISED_MESSAGE("obj is null");
  EXPECT_EQ(nullptr, callObject(noModule, "getSlotList", "(Z)[Lcom/ostrel/pkcs11/PKCS11Slot;", JNI_TRUE));
  EXPECT_RAISED_MESSAGE("no module bound (the binding was closed): bind the module again");
  EXPECT_EQ(0u, mockCallCount("C_GetMechanismList"));
  EXPECT_EQ(0u, mockCallCount("C_GetSlotList"));
}

}  // namespace
