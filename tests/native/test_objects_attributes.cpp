// Attribute reading and writing on objects: kinds tested before the module,
// the room each reader gives, the values as Java sees them, and the bytes
// each writer sends.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bridge.h"
#include "jvm.h"

namespace {

constexpr jint kOutsideTables = 0x182;  // in neither attribute table
// Has the top bit set, so as a jint it is negative (-2147483647). That makes it a probe for
// readers that widen a Java int to the module's unsigned type.
constexpr jint kVendorType = static_cast<jint>(0x80000001u);
constexpr CK_ATTRIBUTE_TYPE kId = 0x102;  // CKA_ID

// The bytes of a CK_ULONG as the module holds them in memory: native byte order, and as wide as
// the platform's CK_ULONG. Expected values built this way hold for a 4-byte and an 8-byte type
// alike.
Bytes ulongBytes(CK_ULONG value) {
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// Stops at the first zero byte and leaves the terminator out, so "label" gives 5 bytes. Values
// with a zero byte inside have to be spelt as byte lists instead.
Bytes text(const char* s) {
  return Bytes(s, s + std::strlen(s));
}

// Java passes attribute types as int while the constants are CK_ULONG wide, so the cast narrows.
// The bit pattern of the low 32 bits is what both sides agree on.
jint t(CK_ATTRIBUTE_TYPE type) {
  return static_cast<jint>(type);
}

// Every call is followed by a check, as JNI asks; the exception stays
// pending for the test to take.
template <typename T>
T checked(T result) {
  jenv()->ExceptionCheck();
  return result;
}

// The native methods, called through the Java class.
jboolean getBool(jobject o, jint type) {
  // The signature string must match the Java declaration exactly, since JNI finds methods by name
  // and signature. The Call...Method variant must match the return type as well, here Z with
  // CallBooleanMethod.
  return checked(jenv()->CallBooleanMethod(o, methodOf(o, "getBoolAttributeValue", "(I)Z"), type));
}
jint getInt(jobject o, jint type) {
  return checked(jenv()->CallIntMethod(o, methodOf(o, "getIntAttributeValue", "(I)I"), type));
}
jstring getString(jobject o, jint type) {
  return checked(static_cast<jstring>(
      jenv()->CallObjectMethod(o, methodOf(o, "getStringAttributeValue", "(I)Ljava/lang/String;"), type)));
}
jbyteArray getBytes(jobject o, jint type) {
  return checked(
      static_cast<jbyteArray>(jenv()->CallObjectMethod(o, methodOf(o, "getByteArrayAttributeValue", "(I)[B"), type)));
}
jobject getDate(jobject o, jint type) {
  return checked(jenv()->CallObjectMethod(o, methodOf(o, "getDateAttributeValue", "(I)Ljava/util/Date;"), type));
}
jobject getBig(jobject o, jint type) {
  return checked(
      jenv()->CallObjectMethod(o, methodOf(o, "getBigIntegerAttributeValue", "(I)Ljava/math/BigInteger;"), type));
}
jobject getValue(jobject o, jint type) {
  return checked(jenv()->CallObjectMethod(o, methodOf(o, "getAttributeValue", "(I)Ljava/lang/Object;"), type));
}
// A void call has no result to hand to checked(), so this and the other setters make the exception
// check themselves.
void setValue(jobject o, jint type, jobject value) {
  jenv()->CallVoidMethod(o, methodOf(o, "setAttributeValue", "(ILjava/lang/Object;)V"), type, value);
  jenv()->ExceptionCheck();
}
void setValues(jobject o, jobject types, jobject values) {
  jenv()->CallVoidMethod(o, methodOf(o, "setAttributeValues", "([I[Ljava/lang/Object;)V"), types, values);
  jenv()->ExceptionCheck();
}
void setBool(jobject o, jint type, bool value) {
  jenv()->CallVoidMethod(o, methodOf(o, "setBoolAttributeValue", "(IZ)V"), type, value ? JNI_TRUE : JNI_FALSE);
  jenv()->ExceptionCheck();
}
void setInt(jobject o, jint type, jint value) {
  jenv()->CallVoidMethod(o, methodOf(o, "setIntAttributeValue", "(II)V"), type, value);
  jenv()->ExceptionCheck();
}

// Goes through the object's own toString(), so one string comparison serves Boolean, Integer,
// String and BigInteger results. The value must not be null, because the method is looked up on
// it.
std::string javaString(jobject value) {
  jstring s = checked(
      static_cast<jstring>(jenv()->CallObjectMethod(value, methodOf(value, "toString", "()Ljava/lang/String;"))));
  return stringOf(s);
}

jlong millisOf(jobject date) {
  return checked(dateMillis(date));
}

// Gives each test a working object and one whose chain is broken. A test stores values and answers
// in the mock, calls a native method through Java, takes the pending exception, then looks at the
// recorded calls. Comparing the two objects shows the order of checks: an error seen on the broken
// one in place of "obj is null" was raised before the chain was followed.
class Attributes : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    chain = mockChain(1, 2, 3);
    brokenObject = newNativeObject(newSession(nullptr, 2), 3);  // its chain ends at a null slot
  }
  // Counts the calls recorded since the record was last cleared. Tests that loop over cases clear
  // it first when they need the count of one case.
  size_t reads() { return mockCallCount("C_GetAttributeValue"); }
  // The attribute the n-th C_GetAttributeValue was given (before the module wrote).
  const MockAttribute& given(size_t n) {
    // Counts from 0. With no calls recorded, reads() - 1 wraps to a huge index and at() throws, so
    // the test fails instead of reading a wrong entry.
    return mock().calls["C_GetAttributeValue"].at(n).templates[0].entries.at(0);
  }
  const MockTemplate& sent() { return mockLastCall("C_SetAttributeValue").templates[0]; }

  MockChain chain{};
  jobject brokenObject = nullptr;
};

// ---------------------------------------------------------------------------
// Reading

TEST_F(Attributes, TypedReadersRefuseATypeOfAnotherKindWithoutCallingTheModule) {
  struct Case {
    const char* name;
    jint type;
    std::function<bool(jobject, jint)> call;  // true when the result is neutral
  };
  const Case cases[] = {
      {"bool of CKA_LABEL", t(CKA_LABEL), [](jobject o, jint ty) { return !getBool(o, ty); }},
      {"int of CKA_TOKEN", t(CKA_TOKEN), [](jobject o, jint ty) { return getInt(o, ty) == 0; }},
      {"string of CKA_CLASS", t(CKA_CLASS), [](jobject o, jint ty) { return getString(o, ty) == nullptr; }},
      {"date of CKA_LABEL", t(CKA_LABEL), [](jobject o, jint ty) { return getDate(o, ty) == nullptr; }},
      {"big integer of CKA_VALUE", t(CKA_VALUE), [](jobject o, jint ty) { return getBig(o, ty) == nullptr; }},
      {"int of a type outside the table", kOutsideTables, [](jobject o, jint ty) { return getInt(o, ty) == 0; }},
      {"object of a type outside the table", kOutsideTables,
       [](jobject o, jint ty) { return getValue(o, ty) == nullptr; }},
      {"object of a vendor type", kVendorType, [](jobject o, jint ty) { return getValue(o, ty) == nullptr; }},
  };
  // Gives the label a real value, so a bool or date reader that skipped its kind test would find
  // something to read and be caught by the count at the end.
  mock().attributes[CKA_LABEL] = text("label");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind test comes first, even before a broken chain is found.
    EXPECT_TRUE(c.call(brokenObject, c.type));
    EXPECT_RAISED_CODE(CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_TRUE(c.call(chain.object, c.type));
    EXPECT_RAISED_CODE(CKR_ATTRIBUTE_TYPE_INVALID);
  }
  // Checked once after the loop: none of the 16 calls, eight cases on two objects, may have
  // reached the module.
  EXPECT_EQ(0u, reads());
}

// Unlike the typed readers, this one has no kind test: a string type, a vendor type and a type
// outside the tables are all read as raw bytes.
TEST_F(Attributes, TheByteReaderReadsEveryTypeAsBytes) {
  mock().attributes[CKA_LABEL] = text("my label");
  // The mock is keyed by the module's unsigned type, hence ulongFromJint. A plain conversion of
  // the negative jint would sign-extend to 0xFFFFFFFF80000001 where CK_ULONG has 64 bits, and the
  // value would sit under another key.
  mock().attributes[ulongFromJint(kVendorType)] = {0xDE, 0xAD};
  mock().attributes[ulongFromJint(kOutsideTables)] = {0x06, 0x01, 0x2A};
  EXPECT_EQ(text("my label"), bytesOf(getBytes(chain.object, t(CKA_LABEL))));
  EXPECT_EQ(Bytes({0xDE, 0xAD}), bytesOf(getBytes(chain.object, kVendorType)));
  EXPECT_EQ(Bytes({0x06, 0x01, 0x2A}), bytesOf(getBytes(chain.object, kOutsideTables)));
  EXPECT_NOTHING_RAISED();

  // A length query (null pValue) and the read into the array, each naming
  // the object in its session.
  ASSERT_EQ(6u, reads());
  // Three reads of two calls each make six, so indexes 4 and 5 are the query and the read of the
  // last one, whose value has 3 bytes.
  EXPECT_TRUE(given(4).valueNull);
  EXPECT_FALSE(given(5).valueNull);
  EXPECT_EQ(3u, given(5).length);
  // The session handle 2 and object handle 3 from mockChain, then the template count of 1.
  EXPECT_EQ(std::vector<CK_ULONG>({2, 3, 1}), mockLastCall("C_GetAttributeValue").ulongs);
}

TEST_F(Attributes, AnEmptyByteValueIsAnEmptyArrayAndTheSecondCallIsStillMade) {
  mock().attributes[CKA_VALUE] = {};
  jbyteArray value = getBytes(chain.object, t(CKA_VALUE));
  EXPECT_NOTHING_RAISED();
  // Null would mean failure to a Java caller, so an empty value has to come back as an array of
  // length 0. The assertion must be fatal, as GetArrayLength needs a real array.
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(0, env->GetArrayLength(value));
  EXPECT_EQ(2u, reads());
}

// A module whose length query claims more than it then writes: the value is
// what the second answer reports, never padded to the claim (a magnitude of
// 16 bytes claimed as 32 would read as the number times 2^128).
TEST_F(Attributes, AShorterSecondAnswerGivesExactlyTheBytesItReports) {
  mock().attributes[CKA_VALUE] = {1, 2, 3, 4};
  // The length query claims 6 bytes while 4 are stored, so the room made for the read is 2 bytes
  // too large and the result has to be cut to 4.
  mock().attributeReportLength = 6;
  EXPECT_EQ(Bytes({1, 2, 3, 4}), bytesOf(getBytes(chain.object, t(CKA_VALUE))));
  EXPECT_NOTHING_RAISED();

  // Sixteen big-endian bytes with the last one 0x2A, so the number is 42. The 15 leading zeros
  // must not change it.
  Bytes magnitude(16, 0);
  magnitude[15] = 0x2A;
  mock().attributes[CKA_MODULUS] = magnitude;
  mock().attributeReportLength = 32;
  jobject value = getBig(chain.object, t(CKA_MODULUS));
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, value);
  jint number = env->CallIntMethod(value, methodOf(value, "intValue", "()I"));
  EXPECT_NOTHING_RAISED();
  // intValue() gives only the low 32 bits, so the bit length is needed to rule out anything above
  // them. 42 is 101010 in binary, 6 bits; padded with 16 zero bytes at the end it would have 134
  // bits and an intValue() of 0.
  jint bits = env->CallIntMethod(value, methodOf(value, "bitLength", "()I"));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(42, number);
  EXPECT_EQ(6, bits);
}

TEST_F(Attributes, ReportedLengthsThatCannotBeHadAreRefusedCleanly) {
  struct Case {
    const char* name;
    long long reported;
    std::function<jobject(jobject)> call;
    const char* message;
  };
  // The shared bound is 256 << 20 bytes. 0x7FFFFFF0 would still fit a Java array length, so only
  // the bound refuses it; 0x80000000 would turn negative as a jint. The mechanism list goes 8
  // over, not 1, which keeps the claim a whole number of CK_ULONGs, so that its size is the only
  // thing to object to.
  const Case cases[] = {
      {"string of 300 MB", 300LL << 20, [](jobject o) { return getString(o, t(CKA_LABEL)); },
       "getStringAttributeValue(): alloca() failed"},
      {"string of 2^40 bytes", 1LL << 40, [](jobject o) { return getString(o, t(CKA_LABEL)); },
       "getStringAttributeValue(): alloca() failed"},
      {"bytes just beyond the bound all readers share", (256LL << 20) + 1,
       [](jobject o) { return getBytes(o, t(CKA_LABEL)); }, "NewByteArray() failed"},
      {"bytes of 0x7FFFFFF0 (never a 2 GiB array)", 0x7FFFFFF0LL, [](jobject o) { return getBytes(o, t(CKA_LABEL)); },
       "NewByteArray() failed"},
      {"bytes beyond a Java array length", 0x80000000LL, [](jobject o) { return getBytes(o, t(CKA_LABEL)); },
       "NewByteArray() failed"},
      {"bytes of 2^32 + 4 (never cut to 4)", (1LL << 32) + 4, [](jobject o) { return getBytes(o, t(CKA_LABEL)); },
       "NewByteArray() failed"},
      {"big integer of 2^40 bytes", 1LL << 40, [](jobject o) { return getBig(o, t(CKA_MODULUS)); },
       "NewByteArray() failed"},
      {"string just beyond the bound", (256LL << 20) + 1, [](jobject o) { return getString(o, t(CKA_LABEL)); },
       "getStringAttributeValue(): alloca() failed"},
      {"mechanism list just beyond the bound", (256LL << 20) + 8,
       [](jobject o) { return getValue(o, t(CKA_ALLOWED_MECHANISMS)); }, "getAttributeValue(): alloca() failed"},
  };
  // Four bytes on purpose: a length of 2^32 + 4 cut to 32 bits is 4, so a reader that cut it would
  // succeed with "abcd" and fail this test.
  mock().attributes[CKA_LABEL] = text("abcd");
  mock().attributes[CKA_MODULUS] = {1};
  mock().attributes[CKA_ALLOWED_MECHANISMS] = Bytes(sizeof(CK_ULONG), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().calls.clear();
    mock().attributeReportLength = c.reported;
    EXPECT_EQ(nullptr, c.call(chain.object));
    EXPECT_RAISED_MESSAGE(c.message);
    EXPECT_EQ(1u, reads());  // only the length query
  }
}

TEST_F(Attributes, ASecondAnswerLongerThanTheRoomIsRefused) {
  // The value grew between the length query and the read.
  mock().attributes[CKA_LABEL] = text("abcdef");
  // The query reports 3 bytes and the read then reports 6. Because both return codes are forced to
  // CKR_OK, the refusal has to come from comparing the second length with the room, not from the
  // module's answer. Without that comparison a reader would take 6 bytes from a room of 3.
  mock().attributeReportLength = 3;
  mock().rvQueue["C_GetAttributeValue"] = {CKR_OK, CKR_OK};  // a module that says OK all the same
  EXPECT_EQ(nullptr, getString(chain.object, t(CKA_LABEL)));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
  // The first reader used up both queued answers, one for the query and one for the read, so the
  // queue is filled again for the byte reader.
  mock().rvQueue["C_GetAttributeValue"] = {CKR_OK, CKR_OK};
  EXPECT_EQ(nullptr, getBytes(chain.object, t(CKA_LABEL)));
  EXPECT_RAISED_CODE(CKR_BUFFER_TOO_SMALL);
}

TEST_F(Attributes, ModuleAnswersOfEitherCallAreRaised) {
  struct Case {
    const char* name;
    std::function<bool(jobject)> call;  // true when the result is neutral
    size_t callsMade;
  };
  // One call in every row, for two reasons: bool, int and date readers make a single call anyway,
  // while string, bytes and big integer readers must stop once their length query fails.
  const Case cases[] = {
      {"bool", [](jobject o) { return !getBool(o, t(CKA_TOKEN)); }, 1},
      {"int", [](jobject o) { return getInt(o, t(CKA_CLASS)) == 0; }, 1},
      {"string", [](jobject o) { return getString(o, t(CKA_LABEL)) == nullptr; }, 1},
      {"bytes", [](jobject o) { return getBytes(o, t(CKA_VALUE)) == nullptr; }, 1},
      {"date", [](jobject o) { return getDate(o, t(CKA_START_DATE)) == nullptr; }, 1},
      {"big integer", [](jobject o) { return getBig(o, t(CKA_MODULUS)) == nullptr; }, 1},
      {"object of a bool", [](jobject o) { return getValue(o, t(CKA_TOKEN)) == nullptr; }, 1},
      {"object of an int", [](jobject o) { return getValue(o, t(CKA_CLASS)) == nullptr; }, 1},
      {"object of bytes (sensitive value)", [](jobject o) { return getValue(o, t(CKA_VALUE)) == nullptr; }, 1},
  };
  const CK_ATTRIBUTE_TYPE types[] = {CKA_TOKEN, CKA_CLASS, CKA_LABEL, CKA_VALUE, CKA_START_DATE, CKA_MODULUS};
  // Set by attribute type, so the same answer meets a length query and a direct read alike.
  for (CK_ATTRIBUTE_TYPE type : types) mock().attributeRv[type] = CKR_ATTRIBUTE_SENSITIVE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().calls.clear();
    EXPECT_TRUE(c.call(chain.object));
    EXPECT_RAISED_CODE(CKR_ATTRIBUTE_SENSITIVE);
    EXPECT_EQ(c.callsMade, reads());
  }

  // The read after a good length query fails: the array is not returned.
  mock().attributeRv.clear();
  mock().attributes[CKA_VALUE] = {1, 2};
  // Answers are used in call order: the length query gets CKR_OK and the read gets
  // CKR_DEVICE_ERROR. By then the array already exists, and the reader must still return null.
  mock().rvQueue["C_GetAttributeValue"] = {CKR_OK, CKR_DEVICE_ERROR};
  EXPECT_EQ(nullptr, getBytes(chain.object, t(CKA_VALUE)));
  EXPECT_RAISED_CODE(CKR_DEVICE_ERROR);
  mock().attributes[CKA_LABEL] = text("x");
  mock().rvQueue["C_GetAttributeValue"] = {CKR_OK, CKR_DEVICE_ERROR};
  EXPECT_EQ(nullptr, getString(chain.object, t(CKA_LABEL)));
  EXPECT_RAISED_CODE(CKR_DEVICE_ERROR);

  // A broken chain is found by the module call's own resolution.
  EXPECT_EQ(0, getInt(brokenObject, t(CKA_CLASS)));
  EXPECT_RAISED_MESSAGE("obj is null");
}

TEST_F(Attributes, BoolAndIntReadersGiveTheModuleTheRoomOfTheirCryptokiType) {
  struct BoolCase {
    Bytes stored;
    bool expected;
  };
  // Any non-zero byte counts as true, not just 1. The comparison with JNI_TRUE below also demands
  // that 0x5A arrives in Java as 1.
  const BoolCase bools[] = {{{0}, false}, {{1}, true}, {{0x5A}, true}};
  for (const BoolCase& c : bools) {
    mock().attributes[CKA_SENSITIVE] = c.stored;
    EXPECT_EQ(c.expected, getBool(chain.object, t(CKA_SENSITIVE)) == JNI_TRUE);
    // The last recorded call is the read itself, so this length is the room offered: one CK_BBOOL.
    EXPECT_EQ(sizeof(CK_BBOOL), given(reads() - 1).length);
  }

  struct IntCase {
    CK_ULONG stored;
    jint expected;
  };
  // 0x80000000 does not fit a positive jint. Its 32 bits are kept and Java sees -2147483648, with
  // no exception.
  const IntCase ints[] = {{CKO_PRIVATE_KEY, 3}, {0x80000000u, static_cast<jint>(0x80000000u)}, {0, 0}};
  for (const IntCase& c : ints) {
    mock().attributes[CKA_CLASS] = ulongBytes(c.stored);  // a whole CK_ULONG
    EXPECT_EQ(c.expected, getInt(chain.object, t(CKA_CLASS)));
    // The room must be that of a CK_ULONG and not of a jint: where CK_ULONG has 8 bytes, a 4-byte
    // room would be too short for what the module stores.
    EXPECT_EQ(sizeof(CK_ULONG), given(reads() - 1).length);
  }
  EXPECT_NOTHING_RAISED();
}

TEST_F(Attributes, StringsAreNotTrimmedAndEndAtAZeroByte) {
  struct Case {
    const char* name;
    Bytes stored;
    std::string expected;  // modified UTF-8
  };
  // The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, whose encoding is EF BF BD. That
  // literal is split before the "b", because a hex escape would otherwise take the letter in as
  // another digit.
  const Case cases[] = {
      {"two words and blanks", text("two words   "), "two words   "},
      {"empty", {}, ""},
      {"zero byte inside", {'a', 'b', 0, 'c', 'd'}, "ab"},
      {"invalid UTF-8",
       {'a', 0xFF, 'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"two-byte character", {'x', 0xC3, 0xA9}, "x\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().calls.clear();
    mock().attributes[CKA_APPLICATION] = c.stored;
    jstring s = getString(chain.object, t(CKA_APPLICATION));
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.expected, stringOf(s));
    ASSERT_EQ(2u, reads());
    EXPECT_TRUE(given(0).valueNull);
    // The read gets room for exactly the stored bytes, with none added for a terminator. For the
    // value with a zero inside that is 5 bytes, although the string ends after "ab".
    EXPECT_EQ(c.stored.size(), given(1).length);
  }
}

TEST_F(Attributes, BigIntegersAreUnsignedMagnitudes) {
  struct Case {
    Bytes stored;
    const char* expected;
  };
  // A set top bit must not be taken for a sign: 80 00 is 32768 where two's complement would give
  // -32768, and FF is 255, not -1. No bytes at all count as zero.
  const Case cases[] = {{{0x80, 0x00}, "32768"}, {{0xFF}, "255"}, {{}, "0"}, {{0, 0}, "0"}};
  for (const Case& c : cases) {
    mock().attributes[CKA_MODULUS] = c.stored;
    jobject big = getBig(chain.object, t(CKA_MODULUS));
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(std::string(c.expected), javaString(big));
  }
}

// Midnight, local standard time, of the stored day, in the zone set for the case.
class Dates : public Attributes {
 protected:
  void TearDown() override {
    restoreZone();
    Attributes::TearDown();
  }
  void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value; changing the variable alone does not guarantee
    // that for every time function.
    tzset();
  }
  void restoreZone() {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(Dates, ADateIsMidnightLocalStandardTimeOfTheStoredDay) {
  struct Case {
    const char* name;
    const char* zone;
    const char* stored;
    jlong millis;
  };
  // In a POSIX zone string the sign runs against common use: CET-1 lies one hour east of UTC.
  // Midnight there comes 3,600,000 ms before UTC midnight, so 929059200000 becomes 929055600000;
  // counting summer time would take off another hour. Month 13 of 1998 rolls over to 11 January
  // 1999.
  const Case cases[] = {
      {"UTC, summer", "UTC0", "19990611", 929059200000LL},
      {"UTC, winter", "UTC0", "19990115", 916358400000LL},
      {"one hour east, summer (daylight time ignored)", "CET-1CEST,M3.5.0,M10.5.0/3", "19990611", 929055600000LL},
      {"one hour east, winter", "CET-1CEST,M3.5.0,M10.5.0/3", "19990115", 916354800000LL},
      {"month 13 is normalised", "UTC0", "19981311", 916012800000LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useZone(c.zone);
    mock().attributes[CKA_START_DATE] = text(c.stored);
    jobject date = getDate(chain.object, t(CKA_START_DATE));
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, date);
    EXPECT_EQ(c.millis, millisOf(date));
    EXPECT_EQ(8u, given(reads() - 1).length);  // no length query: the 8 bytes of a CK_DATE
  }
  // Five cases with one call each. The record is not cleared in the loop, so a length query made
  // by any case would show here.
  EXPECT_EQ(5u, reads());
}

TEST_F(Dates, AnEmptyOrUnreadableDateIsNullWithoutAnException) {
  struct Case {
    const char* name;
    Bytes stored;
  };
  // Each value falls short of a date in its own way: no bytes, one byte too few, letters in the
  // month, and 8 bytes that are the right length but hold no digits.
  const Case cases[] = {
      {"empty", {}},
      {"seven bytes", text("1999061")},
      {"not digits", text("19ab0611")},
      {"blanks", text("        ")},
  };
  useZone("UTC0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().attributes[CKA_END_DATE] = c.stored;
    EXPECT_EQ(nullptr, getDate(chain.object, t(CKA_END_DATE)));
    EXPECT_NOTHING_RAISED();
    // The general reader has to treat such a date like the typed one, giving null with nothing
    // raised. A null result for these types therefore does not mean failure by itself.
    EXPECT_EQ(nullptr, getValue(chain.object, t(CKA_END_DATE)));
    EXPECT_NOTHING_RAISED();
  }
}

TEST_F(Attributes, GetAttributeValuePicksTheReaderByKind) {
  struct Case {
    const char* name;
    CK_ATTRIBUTE_TYPE type;
    Bytes stored;
    const char* javaClass;
    std::string shown;  // toString() of the result
  };
  // The trailing blank in "key 1 " shows that strings come through untrimmed by this path too, and
  // 01 00 gives 256 because the magnitude is big-endian.
  const Case cases[] = {
      {"bool", CKA_TOKEN, {1}, "java/lang/Boolean", "true"},
      {"int", CKA_CLASS, ulongBytes(CKO_SECRET_KEY), "java/lang/Integer", "4"},
      {"string", CKA_LABEL, text("key 1 "), "java/lang/String", "key 1 "},
      {"big integer", CKA_MODULUS, {0x01, 0x00}, "java/math/BigInteger", "256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().attributes[c.type] = c.stored;
    jobject value = getValue(chain.object, t(c.type));
    EXPECT_NOTHING_RAISED();
    // Needed before IsInstanceOf, which JNI defines as true for a null object whatever the class.
    ASSERT_NE(nullptr, value);
    EXPECT_TRUE(env->IsInstanceOf(value, jclassOf(c.javaClass)));
    EXPECT_EQ(c.shown, javaString(value));
  }
  // Byte arrays and dates stay out of the table above because toString() does not suit them: an
  // array does not show its contents, and a date's text depends on the zone.
  mock().attributes[kId] = {7, 8};
  jobject bytes = getValue(chain.object, t(kId));
  ASSERT_TRUE(bytes != nullptr && env->IsInstanceOf(bytes, jclassOf("[B")));
  EXPECT_EQ(Bytes({7, 8}), bytesOf(static_cast<jbyteArray>(bytes)));
  setenv("TZ", "UTC0", 1);
  tzset();
  mock().attributes[CKA_START_DATE] = text("19990611");
  jobject date = getValue(chain.object, t(CKA_START_DATE));
  // The zone is put back before the next fatal assertion, which would leave the test at once if it
  // failed. The Date already holds its milliseconds, so the change no longer affects it.
  unsetenv("TZ");
  tzset();
  ASSERT_TRUE(date != nullptr && env->IsInstanceOf(date, jclassOf("java/util/Date")));
  EXPECT_EQ(929059200000LL, millisOf(date));
  EXPECT_NOTHING_RAISED();
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(Attributes, PrimitiveSettersSendTheCryptokiTypeOfTheirKind) {
  struct Case {
    const char* name;
    std::function<void(jobject)> call;
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
  };
  // The int -1 must arrive as 0xFFFFFFFF. Where CK_ULONG has 8 bytes, sign extension would set the
  // upper four as well and send all ones, the value PKCS#11 uses for unavailable information.
  const Case cases[] = {
      {"bool true", [](jobject o) { setBool(o, t(CKA_SENSITIVE), true); }, CKA_SENSITIVE, {1}},
      {"bool false", [](jobject o) { setBool(o, t(CKA_TOKEN), false); }, CKA_TOKEN, {0}},
      {"int 24", [](jobject o) { setInt(o, t(CKA_VALUE_LEN), 24); }, CKA_VALUE_LEN, ulongBytes(24)},
      {"int -1, zero-extended", [](jobject o) { setInt(o, t(CKA_VALUE_LEN), -1); }, CKA_VALUE_LEN,
       ulongBytes(0xFFFFFFFFu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call(chain.object);
    EXPECT_NOTHING_RAISED();
    const MockCall& call = mockLastCall("C_SetAttributeValue");
    EXPECT_EQ(std::vector<CK_ULONG>({2, 3, 1}), call.ulongs);
    ASSERT_EQ(1u, call.templates[0].count);
    EXPECT_EQ(c.type, call.templates[0].entries[0].type);
    EXPECT_EQ(c.value.size(), call.templates[0].entries[0].length);
    EXPECT_EQ(c.value, call.templates[0].entries[0].value);
  }
}

TEST_F(Attributes, SetAttributeValueEncodesTheValueByTheTypesKind) {
  struct Case {
    const char* name;
    CK_ATTRIBUTE_TYPE type;
    // A function rather than a ready object, so each Java value is created only when its case runs
    // and the table holds no JNI references.
    std::function<jobject()> value;
    Bytes sent;
  };
  // The end date is 23:00 UTC on 11 June, which is already 12 June in the zone set below, so a
  // writer using local time would send 19990612. The modulus goes out as 80 00, without the
  // leading zero byte that BigInteger.toByteArray() puts there for the sign.
  const Case cases[] = {
      {"label", CKA_LABEL, [] { return jstr("abc"); }, text("abc")},
      {"end date, the day in UTC", CKA_END_DATE, [] { return jdate(929142000000LL); },  // 1999-06-11 23:00 UTC
       text("19990611")},
      {"class", CKA_CLASS, [] { return jboxInt(3); }, ulongBytes(3)},
      {"modulus", CKA_MODULUS, [] { return jbigInteger("32768"); }, {0x80, 0x00}},
      {"id", kId, [] { return jbytes({}); }, {}},
  };
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // the date is written in UTC whatever the zone
  tzset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue(chain.object, t(c.type), c.value());
    EXPECT_NOTHING_RAISED();
    const MockTemplate& tpl = sent();
    ASSERT_EQ(1u, tpl.count);
    EXPECT_EQ(c.type, tpl.entries[0].type);
    // Length and bytes are compared separately, so the empty id has to be sent with a length of 0
    // as well as no bytes.
    EXPECT_EQ(c.sent.size(), tpl.entries[0].length);
    EXPECT_EQ(c.sent, tpl.entries[0].value);
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(Attributes, WritersRefuseBadAttributesBeforeTheChainAndTheModule) {
  struct Case {
    const char* name;
    std::function<void(jobject)> call;
    CK_RV code;  // 0: by message
    const char* message;
  };
  // Two codes are kept apart: a type the setter cannot handle is CKR_ATTRIBUTE_TYPE_INVALID, while
  // a known type with a Java value of the wrong class is CKR_ATTRIBUTE_VALUE_INVALID. "obj is
  // null!" with its exclamation mark belongs to the null value; the broken chain's message has
  // none.
  const Case cases[] = {
      {"bool setter on CKA_LABEL", [](jobject o) { setBool(o, t(CKA_LABEL), true); }, CKR_ATTRIBUTE_TYPE_INVALID,
       nullptr},
      {"int setter on CKA_TOKEN", [](jobject o) { setInt(o, t(CKA_TOKEN), 1); }, CKR_ATTRIBUTE_TYPE_INVALID, nullptr},
      {"int setter outside the table", [](jobject o) { setInt(o, kOutsideTables, 1); }, CKR_ATTRIBUTE_TYPE_INVALID,
       nullptr},
      {"value of a type outside the table", [](jobject o) { setValue(o, kOutsideTables, jbytes({1})); },
       CKR_ATTRIBUTE_TYPE_INVALID, nullptr},
      {"Integer for CKA_LABEL", [](jobject o) { setValue(o, t(CKA_LABEL), jboxInt(1)); }, CKR_ATTRIBUTE_VALUE_INVALID,
       nullptr},
      {"long String for CKA_TOKEN", [](jobject o) { setValue(o, t(CKA_TOKEN), jstr("a long string")); },
       CKR_ATTRIBUTE_VALUE_INVALID, nullptr},
      {"null value", [](jobject o) { setValue(o, t(CKA_LABEL), nullptr); }, 0, "obj is null!"},
      {"template of unequal lengths",
       [](jobject o) {
         // One type against two values. The mismatch is reported as an inconsistent template
         // instead of being cut to the shorter array.
         setValues(o, jints({t(CKA_LABEL)}), jobjects({jstr("a"), jstr("b")}));
       },
       CKR_TEMPLATE_INCONSISTENT, nullptr},
  };
  // Each case must fail the same way on both objects. The broken one shows that the check precedes
  // the chain; the working one shows that the refusal does not depend on it.
  const jobject objects[] = {brokenObject, chain.object};
  for (const Case& c : cases) {
    for (jobject o : objects) {
      SCOPED_TRACE(std::string(c.name) + (o == brokenObject ? ", broken chain" : ""));
      c.call(o);
      if (c.message != nullptr) {
        EXPECT_RAISED_MESSAGE(c.message);
      } else {
        EXPECT_RAISED_CODE(c.code);
      }
    }
  }
  EXPECT_EQ(0u, mockCallCount("C_SetAttributeValue"));

  // A good attribute on a broken chain: the chain's failure.
  setBool(brokenObject, t(CKA_TOKEN), true);
  EXPECT_RAISED_MESSAGE("obj is null");
  EXPECT_EQ(0u, mockCallCount("C_SetAttributeValue"));
}

TEST_F(Attributes, AValueWhoseSizeCannotBeHadIsNotWritten) {
  jclass unsizableClass = jclassOf("com/ostrel/pkcs11/testfixtures/ObjectsUnsizableBigInteger");
  // The constructor is looked up on the class itself, since no object exists yet. CKA_MODULUS
  // takes a BigInteger, so the kind is right and the failure arises only while the value is being
  // encoded.
  setValue(chain.object, t(CKA_MODULUS), env->NewObject(unsizableClass, methodOf(unsizableClass, "<init>", "()V")));
  EXPECT_RAISED_VM_ERROR();
  EXPECT_EQ(0u, mockCallCount("C_SetAttributeValue"));
}

TEST_F(Attributes, SetAttributeValuesSendsTheRemainingAttributesAndTheModulesAnswer) {
  // The entry of type -1 is dropped together with its Integer, so two entries go in and a template
  // of one goes out.
  setValues(chain.object, jints({t(CKA_LABEL), -1}), jobjects({jstr("lbl"), jboxInt(5)}));
  EXPECT_NOTHING_RAISED();
  ASSERT_EQ(1u, sent().count);
  EXPECT_EQ(CKA_LABEL, sent().entries[0].type);
  EXPECT_EQ(text("lbl"), sent().entries[0].value);

  // Set for the function and not queued, so the same answer serves both setters below. Type and
  // value are good in each call, which leaves the module's refusal as the only error, and it must
  // reach Java with its code unchanged.
  mock().rv["C_SetAttributeValue"] = CKR_ATTRIBUTE_READ_ONLY;
  setInt(chain.object, t(CKA_CLASS), 2);
  EXPECT_RAISED_CODE(CKR_ATTRIBUTE_READ_ONLY);
  setValue(chain.object, t(CKA_LABEL), jstr("x"));
  EXPECT_RAISED_CODE(CKR_ATTRIBUTE_READ_ONLY);
}

}  // namespace
