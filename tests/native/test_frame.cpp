// The bridge frame: exceptions, JNI helpers, binding and the handle chain.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "bridge.h"
#include "lookup.h"
#include "jvm.h"

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);  // the mock's

namespace {

// Adds nothing to BridgeTest; the type only gives these tests a suite name of their own. The env
// pointer and the helpers for Java objects come from the base class and the shared headers.
class Frame : public BridgeTest {};

// Goes through the Java class and its static native method instead of calling the C++ function, so
// the string arrives as a real jstring. An exception raised by the method stays pending for the
// test to examine; the failing cases below also expect the value 0.
jlong load(JNIEnv* env, jstring name) {
  jclass cls = jclassOf(CLASS_PKCS11);
  return env->CallStaticLongMethod(cls, methodOf(cls, "loadPKCS11Library", "(Ljava/lang/String;)J"), name);
}

// The modified UTF-8 form of UTF-16 text, written out by hand so that the
// tests do not ask the VM what they check.
std::string modifiedUtf8(const std::u16string& text) {
  // Works on single UTF-16 units, so a character beyond U+FFFF comes out as its two surrogates in
  // three bytes each. U+1F600 is the pair D83D DE00 and becomes ED A0 BD ED B8 80, six bytes,
  // where standard UTF-8 would use four.
  std::string out;
  for (char16_t c : text) {
    // Zero is kept out of the one-byte branch on purpose. It falls into the next one and becomes
    // C0 80, so the encoded text holds no zero byte.
    if (c != 0 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Example: U+00E9 shifted right by 6 is 3, which gives C3, and its low six bits 0x29 give
      // A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Example: U+20AC has the top four bits 2, the middle six bits 2 and the low six bits 0x2C,
      // which gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Counts repetitions of the whole unit, which may be longer than one char16_t: eight times U+1F600
// makes 16 units. An n of 0 gives the empty string.
std::u16string repeat(const std::u16string& unit, size_t n) {
  std::u16string out;
  for (size_t i = 0; i < n; i++) out += unit;
  return out;
}

// A temporary directory with links of chosen path lengths; removed at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/frame-XXXXXX";
    // mkdtemp replaces the six X in place, hence the writable array instead of a pointer to a
    // literal. If it fails, path_ stays empty and the destructor leaves out the rmdir.
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    // The entries go first because rmdir removes only an empty directory. Unlinking a symbolic
    // link removes the link and leaves the library it points to alone.
    for (const std::string& f : files_) unlink(f.c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  // A symbolic link to target whose whole path is exactly `length` bytes.
  std::string linkOfLength(const char* target, size_t length) {
    // One byte is for the slash and the rest of the length is filled with 'm'. The directory name
    // has 17 bytes, so a length of 200 takes 182 letters. The length must be greater than
    // path_.size(), since the subtraction is unsigned.
    std::string file = path_ + "/" + std::string(length - path_.size() - 1, 'm');
    EXPECT_EQ(0, symlink(target, file.c_str())) << file;
    files_.push_back(file);
    return file;
  }
  std::string file(const char* name, const std::string& content) {
    std::string file = path_ + "/" + name;
    int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    // The content is compared by size and written by length, so it may hold any bytes. The path is
    // recorded afterwards for the destructor; a file that is not in files_ would keep rmdir from
    // succeeding.
    EXPECT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
    close(fd);
    files_.push_back(file);
    return file;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// ---------------------------------------------------------------------------
// throwPKCS11Exception

TEST_F(Frame, ExceptionCarriesEitherTheCodeOrTheMessage) {
  struct Case {
    const char* name;
    CK_RV code;
    const char* message;
    // Tells which of the two forms the exception must have: built from a code, or built from a
    // message. For the message form expectedCode is 0, although the call passes CKR_GENERAL_ERROR,
    // which shows that the code was dropped.
    bool hasCode;
    jint expectedCode;
  };
  const Case cases[] = {
      {"code 0 goes through the int constructor", 0, nullptr, true, 0},
      {"a bridge code", CKR_BUFFER_TOO_SMALL, nullptr, true, 0x150},
      {"a vendor code keeps its 32 bits", 0x80000001UL, nullptr, true, static_cast<jint>(0x80000001u)},
      {"a message ignores the code", CKR_GENERAL_ERROR, "obj is null", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The helper yields a null pointer and leaves the Java exception pending. It must be taken
    // before the next round, or the first exception would hide the following ones.
    EXPECT_EQ(nullptr, throwPKCS11Exception(env, c.code, c.message));
    Raised r = takeRaised();
    // Stops the test here, because the code and the message mean something only for a
    // PKCS11Exception.
    ASSERT_TRUE(r.pkcs11) << r.className;
    EXPECT_EQ(c.hasCode, r.hasCode);
    EXPECT_EQ(c.expectedCode, r.code);
    if (c.message != nullptr) {
      EXPECT_EQ(c.message, r.message);
    }
  }
}

TEST_F(Frame, FirstExceptionOfACallIsTheOneJavaSees) {
  // Both orders are tried, a code before a message and then a message before a code. A helper that
  // let one form replace the other would fail one of the two halves. The check between them has to
  // consume the first exception, otherwise it would still be pending in the second half.
  throwPKCS11Exception(env, CKR_DATA_INVALID, nullptr);
  throwPKCS11Exception(env, 0, "second");
  EXPECT_RAISED_CODE(CKR_DATA_INVALID);

  throwPKCS11Exception(env, 0, "first");
  throwPKCS11Exception(env, CKR_GENERAL_ERROR, nullptr);
  EXPECT_RAISED_MESSAGE("first");

  // A VM error pending from a failed JNI call stays in place.
  EXPECT_EQ(nullptr, env->FindClass("com/ostrel/pkcs11/NoSuchClass"));
  throwPKCS11Exception(env, CKR_DATA_INVALID, nullptr);
  Raised r = takeRaised();
  EXPECT_FALSE(r.pkcs11);
  EXPECT_EQ("java.lang.NoClassDefFoundError", r.className);
}

// ---------------------------------------------------------------------------
// Instance tests and construction raise nothing of their own

namespace {
// These objects live at namespace scope and so outlast a single round of the test below. That is
// what lets its second round meet whatever the first round remembered.
NamedClass objectClass("java/lang/Object");
NamedClass slotInterface("com/ostrel/pkcs11/PKCS11Slot");
NamedClass byteArrays("[B");
NamedClass missingClass("com/ostrel/pkcs11/NoSuchClass");
NamedClass mechanismInfoClass("com/ostrel/pkcs11/PKCS11MechanismInfo");
NamedMethod mechanismInfoInit(mechanismInfoClass, "<init>", "(III)V");
// Fails at the class, before any constructor can be looked up.
NamedMethod missingInit(missingClass, "<init>", "()V");
// Here the class exists and only the constructor signature is wrong, so the failure comes from the
// method lookup. Together with missingInit this covers both steps of finding a constructor.
NamedMethod wrongInit(mechanismInfoClass, "<init>", "(J)V");
}  // namespace

TEST_F(Frame, InstanceTestsAndConstructionLeaveOnlyTheVmsError) {
  jobject slot = newSlot(nullptr, 1);
  // Twice each: once found, once remembered; a failed lookup is not remembered.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    // JNI's own IsInstanceOf answers true for a null reference, whatever the class. The expected 0
    // therefore needs a null check in the bridge before it asks the VM.
    EXPECT_EQ(0, isInstanceOf(env, nullptr, objectClass));
    EXPECT_NOTHING_RAISED();
    EXPECT_EQ(1, isInstanceOf(env, slot, slotInterface)) << "a subclass is an instance";
    EXPECT_EQ(0, isInstanceOf(env, jstr("x"), byteArrays));
    EXPECT_NOTHING_RAISED();
    EXPECT_EQ(0, isInstanceOf(env, slot, missingClass));
    // The VM's error has to be taken here, since the construction that follows makes JNI calls,
    // and most of those are not allowed while an exception is pending.
    EXPECT_RAISED_VM_ERROR();

    jobject info = newObject(env, mechanismInfoInit, 1, 2, 3);
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, info);
    // flags is filled from the last of the three constructor arguments, so the value 3 shows that
    // they were passed on in order.
    EXPECT_EQ(3, intField(info, "flags"));
    EXPECT_EQ(nullptr, newObject(env, missingInit));
    EXPECT_RAISED_VM_ERROR();
    // The argument is a jlong because the variadic call has to match the (J)V signature; the
    // compiler cannot check it against the string.
    EXPECT_EQ(nullptr, newObject(env, wrongInit, jlong(1)));
    EXPECT_RAISED_VM_ERROR();
  }
}

// ---------------------------------------------------------------------------
// copyStringUTF

TEST_F(Frame, CopyStringCountsModifiedUtf8BytesAgainstTheCapacity) {
  struct Case {
    const char* name;
    // A UTF-16 string with its own length, so that U+0000 can stand inside the text. The tables
    // build it from a count and a character, because a plain literal would end at the NUL.
    std::u16string text;
    jint capacity;
    bool fits;
  };
  // The capacity is in encoded bytes, not characters. 17 times three bytes is 51 and too much for
  // 50, 16 times three plus two is exactly 50, and eight characters of six bytes plus "ab" is 50
  // again. The last two rows show that a text of no bytes fits even a capacity of 0.
  const Case cases[] = {
      {"50 ASCII bytes fit 50", repeat(u"a", 50), 50, true},
      {"51 ASCII bytes do not fit 50", repeat(u"a", 51), 50, false},
      {"25 two-byte characters fill 50", repeat(u"\u00E9", 25), 50, true},
      {"17 three-byte characters need 51", repeat(u"\u20AC", 17), 50, false},
      {"16 three-byte and one two-byte character fill 50", repeat(u"\u20AC", 16) + u"\u00E9", 50, true},
      {"U+0000 counts two bytes: 25 fill 50", repeat(std::u16string(1, u'\0'), 25), 50, true},
      {"U+0000 counts two bytes: 26 need 52", repeat(std::u16string(1, u'\0'), 26), 50, false},
      {"a character beyond U+FFFF counts six", repeat(u"\U0001F600", 8) + u"ab", 50, true},
      {"the empty string copies nothing", u"", 50, true},
      {"the empty string fits no room", u"", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = modifiedUtf8(c.text);
    char dest[64];
    // The filler makes stray writes visible. 0xAA has the form of a continuation byte and cannot
    // begin an encoded character, so finding it in dest[0] proves that nothing was copied. With 64
    // bytes, the byte after a full copy of 50 is still inside the array.
    std::memset(dest, 0xAA, sizeof dest);
    // A copy, because the argument works both ways: it brings in the room and takes back the
    // number of bytes written, which the check below compares with the expected size.
    jint capacity = c.capacity;
    int ok = copyStringUTF(env, jstr16(c.text), dest, &capacity);
    if (c.fits) {
      EXPECT_NOTHING_RAISED();
      ASSERT_EQ(1, ok);
      EXPECT_EQ(static_cast<jint>(expected.size()), capacity);
      EXPECT_EQ(expected, std::string(dest, expected.size()));
      EXPECT_EQ('\xAA', dest[expected.size()]) << "no terminator is written";
    } else {
      EXPECT_RAISED_MESSAGE("buffer too small for string!");
      EXPECT_EQ(0, ok);
      EXPECT_EQ('\xAA', dest[0]) << "nothing is copied";
    }
  }
}

TEST_F(Frame, CopyStringNeverExceedsAGivenRoomAndRefusesNull) {
  char dest[8];
  // A room that is given bounds the copy.
  jint capacity = 4;
  // The eight bytes would fit into dest itself, so the refusal can only come from the room of 4.
  EXPECT_EQ(0, copyStringUTF(env, jstr("abcdefgh"), dest, &capacity));
  EXPECT_RAISED_MESSAGE("buffer too small for string!");

  // Without a room the caller sized dest itself.
  EXPECT_EQ(1, copyStringUTF(env, jstr("abc"), dest, nullptr));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ("abc", std::string(dest, 3));

  // A null string is refused before any JNI call on it (-Xcheck:jni would report one).
  capacity = 8;
  EXPECT_EQ(0, copyStringUTF(env, nullptr, dest, &capacity));
  EXPECT_RAISED_MESSAGE("string is null");
  // A refused null leaves the caller's capacity as it was, instead of setting it to a length of 0.
  EXPECT_EQ(8, capacity);
}

// ---------------------------------------------------------------------------
// textFieldToString

TEST_F(Frame, TextFieldTrimsOnlyBlanksAndEndsAtTheFirstNul) {
  struct Case {
    const char* name;
    // Held as std::string and passed with its size, because the fields contain NUL bytes and have
    // no terminator. Where a NUL stands inside a literal, the length is given explicitly for the
    // same reason.
    std::string field;  // the whole field, padding included
    int trim;
    std::string expected;  // modified UTF-8 of the Java string
  };
  const std::string blanks29(29, ' ');
  // The results fit trimming from the end of the whole field first and cutting at the first NUL
  // second. In "abc  " with 27 NULs the last byte is not a blank, so nothing is trimmed and both
  // blanks stay; the other order would give "abc". In "ab\0cd" with 27 blanks the blanks go first,
  // and the cut then leaves "ab".
  const Case cases[] = {
      {"blanks only give the empty string", std::string(32, ' '), 1, ""},
      {"three letters and 29 blanks give the letters", "abc" + blanks29, 1, "abc"},
      {"without the trim flag the blanks stay", "abc" + blanks29, 0, "abc" + blanks29},
      {"leading blanks stay", "  ab" + std::string(28, ' '), 1, "  ab"},
      {"tabs and line ends are not trimmed", "ab\t\n" + std::string(28, ' '), 1, "ab\t\n"},
      {"NUL padding ends the text", "abc" + std::string(29, '\0'), 1, "abc"},
      {"blanks before NUL padding are not trimmed", "abc  " + std::string(27, '\0'), 1, "abc  "},
      {"the text ends at the first NUL", std::string("ab\0cd", 5) + std::string(27, ' '), 1, "ab"},
      {"a field of width 0", "", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jstring s = textFieldToString(env, c.field.data(), c.field.size(), c.trim);
    EXPECT_NOTHING_RAISED();
    // A field without text must give an empty Java string, so null is not accepted even for width
    // 0.
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.expected, stringOf(s));
  }
}

TEST_F(Frame, TextFieldPassesValidModifiedUtf8AndReplacesTheRest) {
  struct Case {
    const char* name;
    std::string field;
    std::string expected;
  };
  // The three-byte form of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  // A malformed sequence is replaced as a whole: F0 9F 98 80 gives one replacement, while F8 FF
  // gives two. C1 81 would decode to 0x41, which has a one-byte form, so it is overlong; C0 80 is
  // the one such form that passes. The literals are split before "b" because a hex escape would
  // otherwise swallow that letter as another digit.
  const Case cases[] = {
      {"two- and three-byte characters pass", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"the two-byte form of U+0000 passes",
       std::string("a\xC0\x80"
                   "b"),
       std::string("a\xC0\x80"
                   "b")},
      {"a surrogate pair passes", "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       "a" + fffd + "b"},
      {"a Latin-1 byte", "caf\xE9", "caf" + fffd},
      {"a sequence cut by the field's end", "ab\xE2\x82", "ab" + fffd},
      {"a sequence cut by a blank", "\xE2\x82 x", fffd + " x"},
      {"an overlong two-byte form", "\xC1\x81z", fffd + "z"},
      {"an overlong form of U+0000 in three bytes", "\xE0\x80\x80z", fffd + "z"},
      {"a four-byte form", "\xF0\x9F\x98\x80", fffd},
      {"bytes 0xF8 to 0xFF", "\xF8\xFF", fffd + fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The padding makes the input look like a real field. The trim flag of 1 removes it again, so
    // the expected strings do not mention it.
    std::string field = c.field + std::string(8, ' ');
    jstring s = textFieldToString(env, field.data(), field.size(), 1);
    EXPECT_NOTHING_RAISED();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.expected, stringOf(s));
  }

  // A long field of invalid bytes needs more room than the stack block holds.
  std::string invalid(1000, '\xFF');
  // The text grows while it is converted: each 0xFF becomes one character of three bytes. 1000
  // input bytes therefore give 1000 UTF-16 units and 3000 encoded bytes, and a buffer sized after
  // the input would be too small.
  jstring s = textFieldToString(env, invalid.data(), invalid.size(), 1);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1000, env->GetStringLength(s));
  EXPECT_EQ(3000u, stringOf(s).size());
}

// ---------------------------------------------------------------------------
// Window and checkByteWindow

TEST_F(Frame, ByteArrayWindowsAreCheckedBeforeTheElementsAreTaken) {
  struct Case {
    const char* name;
    bool null;
    jint offset, length;
    CK_RV code;  // CKR_OK: the window is taken
    jint room;
  };
  const Case cases[] = {
      {"offset at the end, length 0", false, 16, 0, CKR_OK, 0},
      {"the whole array", false, 0, 16, CKR_OK, 0},
      {"a window inside", false, 4, 8, CKR_OK, 4},
      {"an output window", false, 5, 0, CKR_OK, 11},
      {"a null array", true, 0, 0, CKR_DATA_INVALID, 0},
      {"a negative offset", false, -1, 0, CKR_DATA_INVALID, 0},
      {"the smallest offset", false, INT_MIN, 1, CKR_DATA_INVALID, 0},
      {"a negative length", false, 0, -1, CKR_DATA_INVALID, 0},
      {"one byte past the end", false, 8, 9, CKR_BUFFER_TOO_SMALL, 0},
      {"an offset past the end", false, 17, 0, CKR_BUFFER_TOO_SMALL, 0},
      {"2147483647 + 1 does not wrap", false, INT_MAX, 1, CKR_BUFFER_TOO_SMALL, 0},
      {"2147483647 + 2147483647 does not wrap", false, INT_MAX, INT_MAX, CKR_BUFFER_TOO_SMALL, 0},
  };
  Bytes content;
  for (unsigned char i = 0; i < 16; i++) content.push_back(static_cast<unsigned char>(0x40 + i));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jbyteArray array = c.null ? nullptr : jbytes(content);
    jint n = -7;
    int ok = checkByteWindow(env, array, c.offset, c.length, &n);
    if (c.code == CKR_OK) {
      EXPECT_EQ(1, ok);
      EXPECT_NOTHING_RAISED();
      EXPECT_EQ(16, n);
    } else {
      EXPECT_EQ(0, ok);
      EXPECT_EQ(-7, n) << "nothing written after a failure";
      EXPECT_RAISED_CODE(c.code);
    }

    // A window checks the same, and holds the bytes from the offset on.
    jint room = -7;
    Window window(env, array, c.offset, c.length, &room, kReadOnly);
    if (c.code == CKR_OK) {
      EXPECT_NOTHING_RAISED();
      ASSERT_TRUE(window);
      EXPECT_EQ(c.room, room);
      ASSERT_TRUE(window.pin());
      if (c.offset < 16) {
        EXPECT_EQ(0x40 + c.offset, window.at(c.offset)[0]) << "the element at the offset";
      }
      window.release();
    } else {
      EXPECT_FALSE(window);
      EXPECT_RAISED_CODE(c.code);
    }
  }

  // An empty array, and no room pointer.
  jbyteArray empty = jbytes({});
  Window window(env, empty, 0, 0, nullptr, kReadOnly);
  EXPECT_NOTHING_RAISED();
  EXPECT_TRUE(window);
}

// ---------------------------------------------------------------------------
// loadPKCS11Library

TEST_F(Frame, EveryBindingFailureIsRaisedWithItsMessage) {
  TempDir dir;
  // This file exists and can be opened, so the loader has to reject its content. The row before it
  // covers a path where there is no file at all.
  std::string text = dir.file("not-a-library.so", "this is text, not a shared library\n");
  struct Case {
    const char* name;
    std::string path;
    CK_VERSION version;
    CK_RV getFunctionListRv;
    bool nullList;
    const char* message;
  };
  // The rows follow the order of the binding steps: load the file, find the symbol, call it, check
  // the list, check the version. 2.10 shows that the minor number is compared as a number and not
  // read as 2.1. 2.255 shows that it is printed unsigned, since a signed byte would appear as -1.
  const Case cases[] = {
      {"a missing file", "/nonexistent/libnothing.so", {2, 1}, CKR_OK, false, "LoadLibrary() failed"},
      {"a file that is no library", text, {2, 1}, CKR_OK, false, "LoadLibrary() failed"},
      {"a library without C_GetFunctionList", NOLIST_PATH, {2, 1}, CKR_OK, false, "GetProcAddress() failed"},
      {"C_GetFunctionList fails", MOCK_PATH, {2, 1}, CKR_GENERAL_ERROR, false, "C_GetFunctionList() failed"},
      {"C_GetFunctionList yields no list", MOCK_PATH, {2, 1}, CKR_OK, true, "C_GetFunctionList() failed"},
      {"version 1.0", MOCK_PATH, {1, 0}, CKR_OK, false, "wrong Cryptoki version (1.0)"},
      {"version 2.10", MOCK_PATH, {2, 10}, CKR_OK, false, "wrong Cryptoki version (2.10)"},
      {"version 2.2", MOCK_PATH, {2, 2}, CKR_OK, false, "wrong Cryptoki version (2.2)"},
      {"version 3.0", MOCK_PATH, {3, 0}, CKR_OK, false, "wrong Cryptoki version (3.0)"},
      {"version 2.255 in unsigned decimal", MOCK_PATH, {2, 255}, CKR_OK, false, "wrong Cryptoki version (2.255)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the settings and call counts of the previous row; without it the count of
    // C_Initialize would not belong to this case alone.
    mock_reset();
    mock().version = c.version;
    mock().getFunctionListRv = c.getFunctionListRv;
    mock().nullFunctionList = c.nullList;
    EXPECT_EQ(0, load(env, jstr(c.path.c_str())));
    EXPECT_RAISED_MESSAGE(c.message);
    EXPECT_EQ(0u, mockCallCount("C_Initialize")) << "refused before C_Initialize";
  }

  // The same message as in the copyStringUTF test above: a null name ends the call before any path
  // reaches the loader.
  EXPECT_EQ(0, load(env, nullptr));
  EXPECT_RAISED_MESSAGE("string is null");
}

TEST_F(Frame, VersionsTwoZeroAndTwoOneAreBound) {
  const CK_VERSION versions[] = {{2, 0}, {2, 1}};
  for (CK_VERSION v : versions) {
    // The version parts are single unsigned bytes, which a stream would print as characters; the
    // casts make them numbers.
    SCOPED_TRACE(testing::Message() << int(v.major) << "." << int(v.minor));
    mock_reset();
    mock().version = v;
    EXPECT_NE(0, load(env, jstr(MOCK_PATH)));
    EXPECT_NOTHING_RAISED();
    EXPECT_EQ(1u, mockCallCount("C_Initialize"));
  }
}

// A module whose function list leaves entries null: each such function
// answers CKR_FUNCTION_NOT_SUPPORTED as a module without it would, and the
// bridge never jumps to address 0. The other entries are the module's own.
TEST_F(Frame, NullFunctionListEntriesAnswerFunctionNotSupported) {
  mock_reset();
  CK_FUNCTION_LIST_PTR own = nullptr;  // the mock's list without gaps
  ASSERT_EQ(CKR_OK, C_GetFunctionList(&own));
  mock().nullEntries = {"C_Logout",   "C_GetInfo",         "C_Encrypt", "C_GetSlotList", "C_GetAttributeValue",
                        "C_Finalize", "C_WaitForSlotEvent"};
  jlong address = load(env, jstr(MOCK_PATH));
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(0, address);
  EXPECT_EQ(1u, mockCallCount("C_Initialize"));
  EXPECT_NE(reinterpret_cast<jlong>(own), address) << "a list with gaps is called through a checked copy";

  jobject module = moduleAt(address);
  jobject slot = newSlot(module, 1);
  jobject session = newSession(slot, 2);
  jobject object = newNativeObject(session, 3);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"logout", [&] { env->CallVoidMethod(session, methodOf(session, "logout", "()V")); }},
      {"getInfo",
       [&] { env->CallObjectMethod(module, methodOf(module, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11Info;")); }},
      {"getSlotList",
       [&] {
         env->CallObjectMethod(module, methodOf(module, "getSlotList", "(Z)[Lcom/ostrel/pkcs11/PKCS11Slot;"),
                               JNI_TRUE);
       }},
      {"encrypt",
       [&] {
         env->CallIntMethod(session, methodOf(session, "encrypt", "([BII[BI)I"), jbytesOfLength(4), 0, 4,
                            jbytesOfLength(8), 0);
       }},
      {"getByteArrayAttributeValue",
       [&] { env->CallObjectMethod(object, methodOf(object, "getByteArrayAttributeValue", "(I)[B"), 0x11); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().calls.clear();
    c.call();
    EXPECT_RAISED_CODE(CKR_FUNCTION_NOT_SUPPORTED);
  }
  // The entries that are set are the module's: they are called.
  env->CallObjectMethod(session, methodOf(session, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11SessionInfo;"));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(1u, mockCallCount("C_GetSessionInfo"));

  // Bound again, the same module finds the same checked copy; without gaps,
  // the module's own list is used as it is.
  EXPECT_EQ(address, load(env, jstr(MOCK_PATH)));
  EXPECT_NOTHING_RAISED();
  mock_reset();
  EXPECT_EQ(reinterpret_cast<jlong>(own), load(env, jstr(MOCK_PATH)));
  EXPECT_NOTHING_RAISED();
}

// Without C_Initialize the module cannot be bound: its answer is raised.
TEST_F(Frame, AModuleWithoutCInitializeIsRefusedWithFunctionNotSupported) {
  mock_reset();
  mock().nullEntries = {"C_Initialize"};
  EXPECT_EQ(0, load(env, jstr(MOCK_PATH)));
  EXPECT_RAISED_CODE(CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(Frame, FileNameOf200BytesLoadsAnd201IsRefusedBeforeTheLoader) {
  TempDir dir;
  // Both links lead to the same library and differ only in the length of their path, so a
  // different outcome can only come from that length.
  std::string fits = dir.linkOfLength(MOCK_PATH, 200);
  std::string tooLong = dir.linkOfLength(MOCK_PATH, 201);
  ASSERT_EQ(200u, fits.size());

  EXPECT_NE(0, load(env, jstr(fits.c_str())));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(1u, mockCallCount("C_GetFunctionList"));

  // The successful load above has already counted one C_GetFunctionList, so the zero expected
  // below needs a fresh count.
  mock_reset();
  EXPECT_EQ(0, load(env, jstr(tooLong.c_str())));
  EXPECT_RAISED_MESSAGE("buffer too small for string!");
  EXPECT_EQ(0u, mockCallCount("C_GetFunctionList"));
}

TEST_F(Frame, InitialisationTellsA201ModuleToLockAndFallsBackToOwnMutexes) {
  struct Case {
    const char* name;
    CK_VERSION version;
    // Taken from the front, one for each call. An empty list, and a call after the last entry,
    // rely on the mock's default answer being success.
    std::vector<CK_RV> answers;  // C_Initialize's answers, in order
    CK_RV raised;                // CKR_OK: bound
    size_t calls;
  };
  // Only CKR_CANT_LOCK from a 2.1 module leads to a second attempt. Any other failure is raised
  // after one call, and so is the same code from a 2.0 module, which was given no locking
  // arguments that could be varied. If the second attempt fails too, its code is raised.
  const Case cases[] = {
      {"2.01: OS locking", {2, 1}, {}, CKR_OK, 1},
      {"2.01 that cannot lock: the bridge's mutexes", {2, 1}, {CKR_CANT_LOCK}, CKR_OK, 2},
      {"2.01 that cannot lock either way", {2, 1}, {CKR_CANT_LOCK, CKR_CANT_LOCK}, CKR_CANT_LOCK, 2},
      {"2.01 with another failure: raised, no retry", {2, 1}, {CKR_GENERAL_ERROR}, CKR_GENERAL_ERROR, 1},
      {"2.0: a null argument", {2, 0}, {}, CKR_OK, 1},
      {"2.0 that cannot lock: raised, no retry", {2, 0}, {CKR_CANT_LOCK}, CKR_CANT_LOCK, 1},
      {"2.0 with a failure", {2, 0}, {CKR_GENERAL_ERROR}, CKR_GENERAL_ERROR, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock_reset();
    mock().version = c.version;
    mock().rvQueue["C_Initialize"] = std::deque<CK_RV>(c.answers.begin(), c.answers.end());
    jlong list = load(env, jstr(MOCK_PATH));
    if (c.raised == CKR_OK) {
      EXPECT_NOTHING_RAISED();
      EXPECT_NE(0, list);
    } else {
      EXPECT_RAISED_CODE(c.raised);
      EXPECT_EQ(0, list);
    }
    // Has to stop the test on a mismatch, since the lines below index the recorded calls by
    // position.
    ASSERT_EQ(c.calls, mockCallCount("C_Initialize"));
    const std::vector<MockCall>& calls = mock().calls["C_Initialize"];
    // The remaining checks look inside the argument structure, and a 2.0 module is given none.
    if (c.version.minor == 0) {
      EXPECT_TRUE(calls[0].initArgsNull);
      continue;
    }
    EXPECT_FALSE(calls[0].initArgsNull);
    // The first attempt asks the module to lock with the operating system's primitives and
    // supplies no functions of its own.
    EXPECT_EQ(CKF_OS_LOCKING_OK, calls[0].initFlags);
    EXPECT_EQ(0, calls[0].initMutexPointers);
    EXPECT_TRUE(calls[0].initReservedNull);
    if (c.calls == 2) {
      EXPECT_FALSE(calls[1].initArgsNull);
      EXPECT_EQ(0u, calls[1].initFlags);
      // The four are create, destroy, lock and unlock. Cryptoki wants them supplied all together
      // or not at all, so a partly filled structure would be wrong.
      EXPECT_EQ(4, calls[1].initMutexPointers);
      EXPECT_TRUE(calls[1].initReservedNull);
    }
    // Follows the number of calls and not the result: the mock uses the supplied functions even in
    // the row where it then answers CKR_CANT_LOCK again.
    EXPECT_EQ(c.calls == 2 ? 1 : 0, mock().mutexRoundTrips) << "the mock locked and unlocked one of ours";
  }
}

TEST_F(Frame, BridgeMutexesAnswerMisuseWithCryptokiCodes) {
  void* mutex = nullptr;
  ASSERT_EQ(CKR_OK, createMutex(&mutex));
  // The mutex has been created but not locked yet, so the unlock must report an error code. The
  // lock and unlock that follow show that this misuse did not damage it.
  EXPECT_EQ(CKR_MUTEX_NOT_LOCKED, unlockMutex(mutex)) << "unlocking a mutex nobody holds";
  EXPECT_EQ(CKR_OK, lockMutex(mutex));
  EXPECT_EQ(CKR_OK, unlockMutex(mutex));
  EXPECT_EQ(CKR_OK, destroyMutex(mutex));
  // A missing place for the result is a bad argument, while a missing mutex in the three calls
  // below is a bad mutex; the codes differ accordingly.
  EXPECT_EQ(CKR_ARGUMENTS_BAD, createMutex(nullptr));
  EXPECT_EQ(CKR_MUTEX_BAD, lockMutex(nullptr));
  EXPECT_EQ(CKR_MUTEX_BAD, unlockMutex(nullptr));
  EXPECT_EQ(CKR_MUTEX_BAD, destroyMutex(nullptr));
}

// ---------------------------------------------------------------------------
// The handle chain

TEST_F(Frame, HandleChainYieldsTheFunctionListAndHandlesBitForBit) {
  struct Case {
    const char* name;
    jlong address;
    jint slot, session, object;
  };
  const Case cases[] = {
      {"small handles", 0x1000, 1, 2, 3},
      {"address 2^31, handles of 2^31 and more", 0x80000000LL, -1, INT_MIN, INT_MAX},
      {"a negative long address", static_cast<jlong>(0xFFFFFFFF80000000ULL), 0, 0, 0},
      {"an address above 2^32", 0x00007F0012345678LL, 7, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobject module = moduleAt(c.address);
    jobject slot = newSlot(module, c.slot);
    jobject session = newSession(slot, c.session);
    jobject object = newNativeObject(session, c.object);
    CK_FUNCTION_LIST_PTR list = nullptr;
    CK_SLOT_ID slotID = 99;
    CK_SESSION_HANDLE sessionHandle = 99;
    CK_OBJECT_HANDLE objectHandle = 99;

    ASSERT_EQ(1, getOwnHandles(env, module, &list, nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<uintptr_t>(c.address), reinterpret_cast<uintptr_t>(list));
    list = nullptr;
    ASSERT_EQ(1, getOwnHandles(env, slot, &list, &slotID, nullptr, nullptr));
    EXPECT_EQ(static_cast<uintptr_t>(c.address), reinterpret_cast<uintptr_t>(list));
    EXPECT_EQ(ulongFromJint(c.slot), slotID);
    ASSERT_EQ(1, getOwnHandles(env, session, &list, nullptr, &sessionHandle, nullptr));
    EXPECT_EQ(ulongFromJint(c.session), sessionHandle);
    slotID = 99;
    sessionHandle = 99;
    ASSERT_EQ(1, getOwnHandles(env, object, &list, &slotID, &sessionHandle, &objectHandle));
    EXPECT_EQ(static_cast<uintptr_t>(c.address), reinterpret_cast<uintptr_t>(list));
    EXPECT_EQ(ulongFromJint(c.slot), slotID);
    EXPECT_EQ(ulongFromJint(c.session), sessionHandle);
    EXPECT_EQ(ulongFromJint(c.object), objectHandle);
    EXPECT_NOTHING_RAISED();
  }
  EXPECT_EQ(0xFFFFFFFFu, ulongFromJint(-1)) << "zero-extended, never sign-extended";
}

TEST_F(Frame, BrokenChainsEndTheCallWithTheirMessage) {
  jobject unbound = moduleAt(0);
  enum Want { kList, kSlot, kSession, kObject };
  struct Case {
    const char* name;
    jobject start;
    Want want;
    const char* message;
  };
  const Case cases[] = {
      {"a null module", nullptr, kList, "obj is null"},
      {"a slot without its module", newSlot(nullptr, 1), kSlot, "obj is null"},
      {"a session without its slot", newSession(nullptr, 2), kSession, "obj is null"},
      {"an object without its session", newNativeObject(nullptr, 3), kObject, "obj is null"},
      {"a null session", nullptr, kSession, "obj is null"},
      {"no module bound", unbound, kList, "no module bound (the binding was closed): bind the module again"},
      {"an object on an unbound module", newNativeObject(newSession(newSlot(unbound, 1), 2), 3), kObject,
       "no module bound (the binding was closed): bind the module again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CK_FUNCTION_LIST_PTR list = nullptr;
    CK_SLOT_ID slotID = 0;
    CK_SESSION_HANDLE sessionHandle = 0;
    CK_OBJECT_HANDLE objectHandle = 0;
    int ok = getOwnHandles(env, c.start, &list, c.want == kSlot ? &slotID : nullptr,
                           c.want == kSession || c.want == kObject ? &sessionHandle : nullptr,
                           c.want == kObject ? &objectHandle : nullptr);
    EXPECT_EQ(0, ok);
    EXPECT_RAISED_MESSAGE(c.message);
  }
}

TEST_F(Frame, NativeMethodsResolveTheirChainFromTheHostObjects) {
  jlong address = load(env, jstr(MOCK_PATH));
  EXPECT_NOTHING_RAISED();
  EXPECT_GE(static_cast<uint64_t>(address), 0x80000000ull) << "this platform maps libraries above 2^31";

  // The address that loadPKCS11Library returned finds the module again.
  jobject module = moduleAt(address);
  jobject info = env->CallObjectMethod(module, methodOf(module, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11Info;"));
  EXPECT_NOTHING_RAISED();
  EXPECT_NE(nullptr, info);
  EXPECT_EQ(1u, mockCallCount("C_GetInfo"));

  // A session handle of 2^31 reaches the module zero-extended.
  jobject session = newSession(newSlot(module, 1), INT_MIN);
  jmethodID sessionInfo = methodOf(session, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11SessionInfo;");
  env->CallObjectMethod(session, sessionInfo);
  EXPECT_NOTHING_RAISED();
  ASSERT_EQ(1u, mockCallCount("C_GetSessionInfo"));
  EXPECT_EQ(0x80000000u, mockLastCall("C_GetSessionInfo").ulongs.at(0));

  EXPECT_EQ(nullptr, env->CallObjectMethod(newSession(nullptr, 2), sessionInfo));
  EXPECT_RAISED_MESSAGE("obj is null");
  EXPECT_EQ(nullptr,
            env->CallObjectMethod(moduleAt(0), methodOf(module, "getInfo", "()Lcom/ostrel/pkcs11/PKCS11Info;")));
  EXPECT_RAISED_MESSAGE("no module bound (the binding was closed): bind the module again");

  // A key without a handle ends the call silently; a null key is refused.
  jmethodID digestKey = methodOf(session, "digestKey", "(Lcom/ostrel/pkcs11/nat/NativePKCS11Object;)V");
  env->CallVoidMethod(session, digestKey, newNativeObject(session, 0));
  EXPECT_NOTHING_RAISED();
  env->CallVoidMethod(session, digestKey, nullptr);
  EXPECT_RAISED_MESSAGE("obj is null");
  EXPECT_EQ(0u, mockCallCount("C_DigestKey"));
}

TEST_F(Frame, KeyHandlesAreReadFromTheKeyObject) {
  jobject session = newSession(newSlot(moduleAt(0x1000), 1), 2);
  struct Case {
    const char* name;
    jobject key;
    CK_OBJECT_HANDLE handle;
    const char* raised;  // "": nothing; "VM": the VM's error; else the message
  };
  const Case cases[] = {
      {"a key with a handle", newNativeObject(session, 7), 7, ""},
      {"a handle of 2^31 or more", newNativeObject(session, -1), 0xFFFFFFFFu, ""},
      {"a key whose handle is 0", newNativeObject(session, 0), 0, ""},
      {"a null key", nullptr, 0, "obj is null"},
      {"an object without objectID", jstr("no key"), 0, "VM"},
      {"a slot given where an object is expected", newSlot(moduleAt(0x1000), 1), 0, "VM"},
      {"a session given where an object is expected", session, 0, "VM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.handle, getObjectHandle(env, c.key));
    if (std::string(c.raised).empty()) {
      EXPECT_NOTHING_RAISED();
    } else if (std::string(c.raised) == "VM") {
      EXPECT_RAISED_VM_ERROR();
    } else {
      EXPECT_RAISED_MESSAGE(c.raised);
    }
  }
}

TEST_F(Frame, HandlesFromTheModuleMustFitAJavaInt) {
  struct Case {
    CK_ULONG handle;
    bool fits;
    jint value;
  };
  // The limit is 32 unsigned bits, so 0xFFFFFFFF fits and becomes -1. One more, 0x100000000, would
  // be cut to 0, and a value of all ones would be cut to the same -1; both are refused so that two
  // handles cannot become one.
  const Case cases[] = {
      {0, true, 0},
      {0x7FFFFFFFUL, true, INT_MAX},
      {0x80000000UL, true, INT_MIN},
      {0xFFFFFFFFUL, true, -1},
      {0x100000000UL, false, 0},
      {~0UL, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.handle);
    // Preset to a number that no row expects, which shows after a refusal that the output was not
    // touched.
    jint out = 12345;
    int ok = handleToJint(env, c.handle, &out);
    if (c.fits) {
      EXPECT_NOTHING_RAISED();
      EXPECT_EQ(1, ok);
      EXPECT_EQ(c.value, out);
    } else {
      Raised r = takeRaised();
      EXPECT_TRUE(r.pkcs11 && !r.hasCode);
      EXPECT_NE(std::string::npos, r.message.find("does not fit in 32 bits")) << r.message;
      EXPECT_EQ(0, ok);
      EXPECT_EQ(12345, out) << "nothing truncated is handed out";
    }
  }
  jint out = 0;
  handleToJint(env, 0x100000000UL, &out);
  EXPECT_RAISED_MESSAGE("the module returned the handle 0x100000000, which does not fit in 32 bits");
}

// ---------------------------------------------------------------------------
// Scratch blocks

TEST_F(Frame, ScratchBlocksLiveOnTheStackUpToTheBoundAndOnTheHeapBeyond) {
  struct Case {
    size_t size;
    bool inlineBlock;
  };
  // The bound belongs to the inline side: kInline bytes still fit into the object, and one more
  // goes to the heap. A size of 0 also gives a usable pointer.
  const Case cases[] = {
      {0, true}, {1, true}, {Scratch::kInline, true}, {Scratch::kInline + 1, false}, {1u << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Scratch block(c.size);
    ASSERT_NE(nullptr, block.data());
    EXPECT_EQ(c.size, block.size());
    const unsigned char* self = reinterpret_cast<const unsigned char*>(&block);
    // The inline storage is part of the Scratch object, which is a local variable here. An address
    // between the start and the end of the object therefore means that the data is on the stack.
    bool inside = block.data() >= self && block.data() < self + sizeof block;
    EXPECT_EQ(c.inlineBlock, inside);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block.data()) % alignof(std::max_align_t));
    // ASSERT stops at the first byte that is not zero; otherwise the block of 2^20 bytes could
    // report a million failures.
    for (size_t i = 0; i < c.size; i++) ASSERT_EQ(0, block.data()[i]) << "zeroed at " << i;
  }
  EXPECT_EQ(nullptr, Scratch(kSizeOverflow).data());
  EXPECT_EQ(nullptr, Scratch(mulSize(SIZE_MAX / 2, 3)).data()) << "an overflowing size saturates";
  // With plain unsigned arithmetic SIZE_MAX - 1 + 2 would wrap to 0, and a block of size 0 has a
  // non-null pointer. The null expected here shows that the sum was not allowed to wrap.
  EXPECT_EQ(nullptr, Scratch(addSize(SIZE_MAX - 1, 2)).data());
}

}  // namespace
