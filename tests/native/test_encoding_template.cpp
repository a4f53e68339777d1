// Templates and attribute values at the byte level: the attribute table,
// the block's size and layout (values aligned for CK_ULONG on our natural
// layout), skipped elements, the refusals, dates in several time zones, and
// long templates under a small local frame.
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "encoding.h"
#include "jvm.h"
#include "test_encoding_support.h"

namespace {

constexpr jint kClass = 0x0;
constexpr jint kToken = 0x1;
constexpr jint kLabel = 0x3;
constexpr jint kValue = 0x11;
constexpr jint kValueLen = 0x161;
constexpr jint kStartDate = 0x110;
constexpr jint kModulus = 0x120;
constexpr jint kOutsideTables = 0x182;  // in neither attribute table

class Template : public BridgeTest {
 protected:
  struct Built {
    int result = 0;
    CK_ATTRIBUTE_PTR attributes = nullptr;
    CK_ULONG count = 0;
  };
  // Passes block.size, without the guard zone, as the room available, so a write just past it
  // lands in the guard. The returned attributes point into block, which has to outlive them.
  Built build(GuardedBlock& block, jobject types, jobject values) {
    Built b;
    b.result = buildTemplate(env, types, values, block.data, block.size, &b.attributes, &b.count);
    return b;
  }
};

// Rounds up to the next multiple of CK_ULONG's alignment. With an alignment of 8, 1 becomes (1 +
// 7) / 8 * 8 = 8, 8 stays 8 and 0 stays 0, so an empty value takes no room.
size_t aligned(size_t n) {
  return (n + alignof(CK_ULONG) - 1) / alignof(CK_ULONG) * alignof(CK_ULONG);
}

// ---------------------------------------------------------------------------
// The table

TEST_F(Template, AttributeKindsFollowTheTable) {
  struct Case {
    CK_ATTRIBUTE_TYPE type;
    ValueKind kind;
  };
  // The last row equals 0x1 in its low 32 bits; a lookup that cut the type to 32 bits would report
  // VALUE_BOOL.
  const Case cases[] = {
      {0x0, VALUE_INT},
      {0x1, VALUE_BOOL},
      {0x3, VALUE_STRING},
      {0x11, VALUE_BYTES},
      {0x110, VALUE_DATE},
      {0x111, VALUE_DATE},
      {0x120, VALUE_BIG_INTEGER},
      {0x170, VALUE_BOOL},
      {0x161, VALUE_INT},
      {0x182, VALUE_UNKNOWN},
      {0x600, VALUE_UNKNOWN},
      {0x80000000UL, VALUE_UNKNOWN},
      {0xFFFFFFFFUL, VALUE_UNKNOWN},
      {0x100000001UL, VALUE_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, attributeValueKind(c.type)) << std::hex << c.type;

  // 43 types in all. Comparing whole maps also catches a kind that is not listed, since an extra
  // key makes them unequal.
  const std::map<ValueKind, int> expected = {{VALUE_BOOL, 17}, {VALUE_INT, 6},  {VALUE_STRING, 2},
                                             {VALUE_BYTES, 5}, {VALUE_DATE, 2}, {VALUE_BIG_INTEGER, 11}};
  std::map<ValueKind, int> found;
  // The sweep finds types added by mistake, which the sample above cannot.
  for (CK_ATTRIBUTE_TYPE t = 0; t < 0x10000; t++) {
    ValueKind kind = attributeValueKind(t);
    if (kind != VALUE_UNKNOWN && !isLaterAttribute(t)) found[kind]++;  // the later rows: test_encoding_later
  }
  EXPECT_EQ(expected, found);
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(Template, ValuesFollowTheEntriesEachAlignedForUlong) {
  jobject types = jints({kClass, kToken, kLabel});
  jobject values = jobjects({jboxInt(4), jboxBool(true), jstr("ab")});
  // With an 8-byte CK_ULONG and 24-byte entries, the three entries take 72 bytes, the values start
  // at 72, 80 and 88, and the last one's padding brings the total to 96.
  const size_t entries = 3 * sizeof(CK_ATTRIBUTE);
  const size_t at0 = entries;
  const size_t at1 = at0 + aligned(sizeof(CK_ULONG));
  const size_t at2 = at1 + aligned(1);
  EXPECT_EQ(at2 + aligned(2), templateSize(env, values));

  GuardedBlock block(templateSize(env, values));
  Built b = build(block, types, values);
  ASSERT_EQ(1, b.result);
  EXPECT_NOTHING_RAISED();
  ASSERT_EQ(3u, b.count);
  EXPECT_EQ(reinterpret_cast<CK_ATTRIBUTE_PTR>(block.data), b.attributes);
  const CK_ATTRIBUTE* a = b.attributes;
  EXPECT_EQ(0x0u, a[0].type);
  EXPECT_EQ(0x1u, a[1].type);
  EXPECT_EQ(0x3u, a[2].type);
  EXPECT_EQ(at0, block.offsetOf(a[0].pValue));
  EXPECT_EQ(at1, block.offsetOf(a[1].pValue));
  EXPECT_EQ(at2, block.offsetOf(a[2].pValue));
  EXPECT_EQ(sizeof(CK_ULONG), a[0].ulValueLen);
  EXPECT_EQ(1u, a[1].ulValueLen);
  EXPECT_EQ(2u, a[2].ulValueLen);
  EXPECT_EQ(4u, block.read<CK_ULONG>(a[0].pValue));
  EXPECT_EQ(Bytes{1}, block.bytesAt(a[1].pValue, 1));
  EXPECT_EQ(Bytes({'a', 'b'}), block.bytesAt(a[2].pValue, 2));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a[i].pValue) % alignof(CK_ULONG)) << i;
  }
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Template, SkippedTypeStillCountsInTheSizeButTakesNoEntry) {
  jobject types = jints({-1, kToken});
  jobject values = jobjects({jboxInt(1), jboxBool(false)});
  // templateSize gets just the values and cannot know that type -1 will be skipped, so both
  // elements count: 48 + 8 + 8 = 64 bytes with 24-byte entries.
  EXPECT_EQ(2 * sizeof(CK_ATTRIBUTE) + aligned(sizeof(CK_ULONG)) + aligned(1), templateSize(env, values));
  GuardedBlock block(templateSize(env, values));
  Built b = build(block, types, values);
  ASSERT_EQ(1, b.result);
  ASSERT_EQ(1u, b.count);
  EXPECT_EQ(0x1u, b.attributes[0].type);
  // Values begin behind the room for both entries, though one is filled. The skipped Integer takes
  // no value bytes either, or the Boolean would start one CK_ULONG later.
  EXPECT_EQ(2 * sizeof(CK_ATTRIBUTE), block.offsetOf(b.attributes[0].pValue));
  EXPECT_EQ(Bytes{0}, block.bytesAt(b.attributes[0].pValue, 1));
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Template, NullElementsAreSkippedAndNullArraysGiveTheEmptyTemplate) {
  {
    jobject types = jints({kLabel, kToken});
    jobject values = jobjects({nullptr, jboxBool(true)});
    // A null element is still counted as an entry but adds no value bytes: 48 + 8 = 56 with
    // 24-byte entries.
    EXPECT_EQ(2 * sizeof(CK_ATTRIBUTE) + aligned(1), templateSize(env, values));
    GuardedBlock block(templateSize(env, values));
    Built b = build(block, types, values);
    ASSERT_EQ(1, b.result);
    ASSERT_EQ(1u, b.count);
    EXPECT_EQ(0x1u, b.attributes[0].type);
  }
  struct Case {
    const char* name;
    jobject types, values;
  };
  const Case cases[] = {
      {"null types", nullptr, jobjects({jboxBool(true)})},
      {"null values", jints({kToken}), nullptr},
      {"both null", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    GuardedBlock block(64);
    Built b = build(block, c.types, c.values);
    EXPECT_EQ(1, b.result) << c.name;
    EXPECT_EQ(nullptr, b.attributes) << c.name;
    EXPECT_EQ(0u, b.count) << c.name;
  }
  EXPECT_EQ(0u, templateSize(env, nullptr));
  GuardedBlock empty(0);
  Built b = build(empty, jints({}), jobjects({}));
  EXPECT_EQ(1, b.result);
  EXPECT_EQ(0u, b.count);
  EXPECT_NOTHING_RAISED();
}

TEST_F(Template, ArraysOfAnyReferenceTypeServeAsValues) {
  jobject types = jints({kLabel});
  jobject values = jobjects({jstr("xyz")}, "java/lang/String");
  GuardedBlock block(templateSize(env, values));
  Built b = build(block, types, values);
  ASSERT_EQ(1, b.result);
  ASSERT_EQ(1u, b.count);
  EXPECT_EQ(3u, b.attributes[0].ulValueLen);
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(Template, MismatchedArraysAreInconsistent) {
  JNIEnv* e = env;
  jlongArray longs = e->NewLongArray(1);
  struct Case {
    const char* name;
    jobject types, values;
  };
  const Case cases[] = {
      {"lengths 2 and 3", jints({kToken, kToken}), jobjects({jboxBool(true), jboxBool(true), jboxBool(true)})},
      {"long[] of types", longs, jobjects({jboxBool(true)})},
      {"int[] of values", jints({kToken}), jints({1})},
      {"types an Object[]", jobjects({jboxInt(1)}), jobjects({jboxBool(true)})},
  };
  for (const Case& c : cases) {
    // 256 bytes are more than any of these templates needs, so the refusal comes from the arrays
    // and not from lack of room.
    GuardedBlock block(256);
    Built b = build(block, c.types, c.values);
    EXPECT_EQ(0, b.result) << c.name;
    EXPECT_RAISED_CODE(CKR_TEMPLATE_INCONSISTENT);
  }
  GuardedBlock none(0);
  Built b{};
  b.result = buildTemplate(env, jints({kToken}), jobjects({jboxBool(true)}), nullptr, 0, &b.attributes, &b.count);
  EXPECT_EQ(0, b.result);
  EXPECT_RAISED_MESSAGE("memory allocation for temporary template failed!");
}

TEST_F(Template, FirstFailingElementEndsTheBuildingWithTheEarlierEntriesFilled) {
  struct Case {
    const char* name;
    jint type;
    jobject value;
    CK_RV code;
  };
  // The faulty element is third: two good entries come before it and a good label after it, so a
  // count of 2 shows both that the earlier work stands and that building stopped at once.
  const Case cases[] = {
      {"label with an Integer", kLabel, jboxInt(1), CKR_ATTRIBUTE_VALUE_INVALID},
      {"a type in neither table", kOutsideTables, jbytesOfLength(3), CKR_ATTRIBUTE_TYPE_INVALID},
      {"vendor type", static_cast<jint>(0x80000001u), jboxInt(1), CKR_ATTRIBUTE_TYPE_INVALID},
      {"token with a String", kToken, jstr("true"), CKR_ATTRIBUTE_VALUE_INVALID},
      {"modulus with a byte[]", kModulus, jbytesOfLength(3), CKR_ATTRIBUTE_VALUE_INVALID},
      {"start date with an Integer", kStartDate, jboxInt(19990611), CKR_ATTRIBUTE_VALUE_INVALID},
  };
  for (const Case& c : cases) {
    jintArray types = jints({kClass, kToken, c.type, kLabel});
    jobject values = jobjects({jboxInt(4), jboxBool(true), c.value, jstr("never")});
    // Sizing has to get through the mismatched values too, because it works from the value objects
    // without their types.
    GuardedBlock block(templateSize(env, values));
    Built b = build(block, types, values);
    EXPECT_EQ(0, b.result) << c.name;
    EXPECT_RAISED_CODE(c.code);
    EXPECT_EQ(2u, b.count) << c.name;
    const CK_ATTRIBUTE* a = reinterpret_cast<const CK_ATTRIBUTE*>(block.data);
    EXPECT_EQ(0x0u, a[0].type);
    EXPECT_EQ(4u, block.read<CK_ULONG>(a[0].pValue));
    EXPECT_EQ(0x1u, a[1].type);
    EXPECT_EQ(1u, a[1].ulValueLen);
    EXPECT_TRUE(block.guardIntact()) << c.name;
    // The types were handed back: the array is still usable and unchanged.
    EXPECT_EQ(std::vector<jint>({kClass, kToken, c.type, kLabel}), intsOf(types));
  }
}

TEST_F(Template, ValueThatGrewAfterSizingIsRefusedWithoutWritingBeyond) {
  jobjectArray values = jobjects({jbytesOfLength(4), jboxBool(true)});
  // Sized for 4 bytes and a Boolean: 48 + 8 + 8 = 64 with 24-byte entries. The swap below leaves 8
  // bytes of room for a 64-byte value, so the encoder has to compare the length with the room left
  // rather than rely on the earlier sizing.
  GuardedBlock block(templateSize(env, values));
  env->SetObjectArrayElement(values, 1, jbytesOfLength(64, 0x77));
  Built b = build(block, jints({kValue, kValue}), values);
  EXPECT_EQ(0, b.result);
  EXPECT_RAISED_CODE(CKR_ATTRIBUTE_VALUE_INVALID);
  EXPECT_TRUE(block.guardIntact());
}

TEST_F(Template, DirectAttributeEncodingRefusesNullValueAndMissingRoom) {
  unsigned char room[16];
  CK_ATTRIBUTE attribute{CKA_LABEL, room, 0};
  // The room and the attribute are good in this call, so the null value alone is refused; the next
  // call swaps the roles, with a good String and no memory.
  EXPECT_EQ(0, encodeAttribute(env, nullptr, &attribute, sizeof room));
  EXPECT_RAISED_MESSAGE("obj is null!");
  attribute.pValue = nullptr;
  EXPECT_EQ(0, encodeAttribute(env, jstr("a"), &attribute, 0));
  EXPECT_RAISED_MESSAGE("no space for temporary attribute!");
}

// ---------------------------------------------------------------------------
// Values

TEST_F(Template, AttributeValuesEncodeAsTheirKindSays) {
  struct Case {
    const char* name;
    jint type;
    jobject value;
    Bytes bytes;
  };
  // Expected bytes in the host's own order and width: -1 taken as an unsigned 32-bit value gives
  // FF FF FF FF 00 00 00 00 with a little-endian 8-byte CK_ULONG, while sign extension would fill
  // all eight with FF.
  auto ulongBytes = [](CK_ULONG v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  // The first String has an embedded U+0000, hence the explicit length 2; modified UTF-8 writes it
  // as C0 80. BigInteger 128 comes from Java as 00 80 and loses its sign byte, 0 keeps its single
  // 00, and 2^64 has nine bytes with no sign byte to drop.
  const Case cases[] = {
      {"Integer -1 zero-extended", kValueLen, jboxInt(-1), ulongBytes(0xFFFFFFFFUL)},
      {"Integer 0x80000000", kClass, jboxInt(static_cast<jint>(0x80000000u)), ulongBytes(0x80000000UL)},
      {"Boolean false", kToken, jboxBool(false), {0}},
      {"String, modified UTF-8", kLabel, jstr16(std::u16string(u"\u00e9\u0000", 2)), {0xC3, 0xA9, 0xC0, 0x80}},
      {"empty String", kLabel, jstr(""), {}},
      {"byte[]", kValue, jbytes({1, 2, 3}), {1, 2, 3}},
      {"empty byte[]", kValue, jbytes({}), {}},
      {"BigInteger with a sign byte", kModulus, jbigInteger("128"), {0x80}},
      {"BigInteger 0", kModulus, jbigInteger("0"), {0x00}},
      {"BigInteger 2^64", kModulus, jbigInteger("18446744073709551616"), {1, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    GuardedBlock block(encodedSize(env, c.value));
    CK_ATTRIBUTE attribute{ulongFromJint(c.type), block.data, 0};
    ASSERT_EQ(1, encodeAttribute(env, c.value, &attribute, block.size)) << c.name;
    EXPECT_NOTHING_RAISED();
    EXPECT_EQ(c.bytes.size(), attribute.ulValueLen) << c.name;
    EXPECT_EQ(c.bytes, block.bytesAt(block.data, c.bytes.size())) << c.name;
    EXPECT_TRUE(block.guardIntact()) << c.name;
  }
}

TEST_F(Template, BigIntegerAndDateFailuresReachJava) {
  unsigned char room[64];
  struct Case {
    const char* name;
    jint type;
    jobject value;
  };
  const Case vmErrors[] = {
      {"toByteArray throws", kModulus, newHost(FIXTURE("ThrowingBigInteger"), "()V")},
      {"getTime throws", kStartDate, newHost(FIXTURE("ThrowingDate"), "()V")},
  };
  for (const Case& c : vmErrors) {
    CK_ATTRIBUTE attribute{ulongFromJint(c.type), room, 0};
    EXPECT_EQ(0, encodeAttribute(env, c.value, &attribute, sizeof room)) << c.name;
    // The exception thrown inside the Java method has to arrive as it is, not replaced by one of
    // the bridge's own.
    Raised r = takeRaised();
    EXPECT_EQ("java.lang.IllegalStateException", r.className) << c.name;
  }
  CK_ATTRIBUTE attribute{CKA_MODULUS, room, 0};
  EXPECT_EQ(0, encodeAttribute(env, newHost(FIXTURE("OversizedBigInteger"), "(I)V", 8), &attribute, sizeof room));
  EXPECT_RAISED_CODE(CKR_ATTRIBUTE_VALUE_INVALID);
  EXPECT_EQ(0, encodeAttribute(env, newHost(FIXTURE("NullBytesBigInteger"), "()V"), &attribute, sizeof room));
  EXPECT_RAISED_MESSAGE("toByteArray() returned null");
}

// ---------------------------------------------------------------------------
// Dates

class Dates : public Template {
 protected:
  // Runs after a failed ASSERT too, so the process-wide TZ does not leak into later tests.
  void TearDown() override {
    restoreZone();
    Template::TearDown();
  }
  void setZone(const char* zone) {
    // Just the first call saves the zone; a later one would store a zone that the test itself had
    // set.
    if (!saved_) {
      const char* tz = std::getenv("TZ");
      hadZone_ = tz != nullptr;
      // Copied into a string because setenv may invalidate the pointer from getenv.
      if (hadZone_) oldZone_ = tz;
      saved_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  void restoreZone() {
    if (!saved_) return;
    // An unset TZ is restored as unset, since an empty one means something different to the C
    // library.
    if (hadZone_) {
      setenv("TZ", oldZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool saved_ = false;
  bool hadZone_ = false;
  std::string oldZone_;
};

TEST_F(Dates, CalendarDayInUtcWhateverTheLocalZone) {
  struct Case {
    const char* name;
    jlong millis;
    const char* digits;
  };
  // Many rows sit on borders. -1 ms must round down to the day before 1970, where truncating
  // division by 86400000 gives day 0 and thus 19700101. 2147483648000 is 2^31 seconds, the first
  // value past a signed 32-bit time_t.
  const Case cases[] = {
      {"1999-06-11 14:00 UTC", 929109600000LL, "19990611"},
      {"1999-06-11 23:30 UTC", 929143800000LL, "19990611"},
      {"last millisecond of the first day", 86399999LL, "19700101"},
      {"the second day", 86400000LL, "19700102"},
      {"one millisecond before 1970", -1LL, "19691231"},
      {"one second before 1970", -1000LL, "19691231"},
      {"1960-07-04 12:00 UTC", -299592000000LL, "19600704"},
      {"1900-03-01", -2203891200000LL, "19000301"},
      {"leap day 2000", 951782400000LL, "20000229"},
      {"2038-01-19 03:14:07 UTC", 2147483647000LL, "20380119"},
      {"one second after 32-bit time_t", 2147483648000LL, "20380119"},
      {"last moment of 9999", 253402300799999LL, "99991231"},
      {"first day of year 0", -62167219200000LL, "00000101"},
  };
  // POSIX offsets count westward: JST-9 is nine hours ahead of UTC and PST8PDT eight behind. Zones
  // on both sides are needed: 23:30 UTC on 11 June is already the 12th in JST, while 00:00 UTC on
  // 2 January 1970 is still the 1st in PST.
  for (const char* zone : {"UTC0", "PST8PDT", "JST-9", "NZST-12NZDT", "<+14>-14"}) {
    setZone(zone);
    for (const Case& c : cases) {
      GuardedBlock block(sizeof(CK_DATE));
      CK_ATTRIBUTE attribute{CKA_START_DATE, block.data, 0};
      ASSERT_EQ(1, encodeAttribute(env, jdate(c.millis), &attribute, block.size)) << c.name << " in " << zone;
      EXPECT_NOTHING_RAISED();
      EXPECT_EQ(8u, attribute.ulValueLen);
      EXPECT_EQ(std::string(c.digits), std::string(reinterpret_cast<char*>(block.data), 8))
          << c.name << " in " << zone;
      EXPECT_TRUE(block.guardIntact()) << "a ninth byte was written: " << c.name;
    }
  }
}

TEST_F(Dates, YearsBeyondFourDigitsAndTooLittleRoomAreRefused) {
  struct Case {
    const char* name;
    jlong millis;
    size_t room;
  };
  // The first two rows lie one millisecond outside the accepted range of 00000101 to 99991231,
  // whose ends the test above encodes. The extremes probe overflow in the calendar arithmetic. The
  // last row has a valid date, 19700101, so only the missing byte can be the reason to refuse it.
  const Case cases[] = {
      {"year 10000", 253402300800000LL, sizeof(CK_DATE)},
      {"year -1", -62167219200001LL, sizeof(CK_DATE)},
      {"largest Date", 0x7FFFFFFFFFFFFFFFLL, sizeof(CK_DATE)},
      {"smallest Date", static_cast<jlong>(0x8000000000000000ULL), sizeof(CK_DATE)},
      {"seven bytes of room", 0, sizeof(CK_DATE) - 1},
  };
  for (const Case& c : cases) {
    GuardedBlock block(c.room);
    CK_ATTRIBUTE attribute{CKA_END_DATE, block.data, 0};
    EXPECT_EQ(0, encodeAttribute(env, jdate(c.millis), &attribute, block.size)) << c.name;
    EXPECT_RAISED_CODE(CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_TRUE(block.guardIntact()) << c.name;
    // A refusal leaves the value area untouched: no digit may be written before the year and the
    // room are checked.
    for (size_t i = 0; i < block.size; i++) EXPECT_EQ(GuardedBlock::kFill, block.data[i]) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Local references

TEST_F(Template, LongTemplateStaysWithinASmallLocalFrame) {
  const jsize n = 1000;
  std::vector<jint> typeList;
  std::vector<jobject> valueList;
  for (jsize i = 0; i < n; i++) {
    // Takes the kinds in turn so that each one's path runs at least 166 times; one reference
    // leaked per element of a single kind is then enough to outgrow the frame.
    switch (i % 6) {
      case 0:
        typeList.push_back(kClass);
        valueList.push_back(jboxInt(i));
        break;
      case 1:
        typeList.push_back(kToken);
        valueList.push_back(jboxBool(true));
        break;
      case 2:
        typeList.push_back(kLabel);
        valueList.push_back(jstr("label"));
        break;
      case 3:
        typeList.push_back(kValue);
        valueList.push_back(jbytesOfLength(3));
        break;
      case 4:
        typeList.push_back(kModulus);
        valueList.push_back(jbigInteger("65537"));
        break;
      default:
        typeList.push_back(kStartDate);
        valueList.push_back(jdate(0));
        break;
    }
  }
  jintArray types = jints(typeList);
  jobjectArray values = jobjects(valueList);
  // The array keeps the objects alive. Dropping these 1000 references leaves the local references
  // to what the encoder itself creates; valueList's entries are invalid from here on.
  for (jobject v : valueList) env->DeleteLocalRef(v);

  // Far fewer references than elements: a reference kept per element or per
  // class test shows as "JNI local refs ... exceeds capacity".
  ASSERT_EQ(0, env->PushLocalFrame(16));
  size_t size = templateSize(env, values);
  GuardedBlock block(size);
  Built b = build(block, types, values);
  // Popped before the ASSERT, which would return from the test with the frame still pushed. b
  // survives, since it points into block and not at Java objects.
  env->PopLocalFrame(nullptr);
  ASSERT_EQ(1, b.result);
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(static_cast<CK_ULONG>(n), b.count);
  EXPECT_TRUE(block.guardIntact());
  // The overflow is just a warning in the JVM's output and raises nothing, so the result and the
  // count would look right without this check.
  EXPECT_EQ(std::string::npos, takeJvmOutput().find("JNI local refs"));
}

}  // namespace
