// The 2.01 adapter module: what it refuses, what it hands through, and that
// the bridge binds a 2.40 module through it.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "jvm.h"

#ifdef ADAPTER_PATH

namespace {

constexpr const char* kVariable = "PKCS11_ADAPTER_MODULE";

void* openLibrary(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(nullptr, library) << dlerror();
  return library;
}

CK_C_GetFunctionList entryOf(void* library) {
  return reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
}

void* adapter() {
  static void* library = openLibrary(ADAPTER_PATH);
  return library;
}

// What one C_GetFunctionList of the adapter gave, and what it wrote to standard error.
struct Answer {
  CK_RV rv;
  CK_FUNCTION_LIST_PTR list;
  std::string errors;
};

Answer askAdapter() {
  Answer a{};
  testing::internal::CaptureStderr();
  a.rv = entryOf(adapter())(&a.list);
  a.errors = testing::internal::GetCapturedStderr();
  return a;
}

// One line naming the adapter, and nothing else.
void expectOneLine(const std::string& errors, const std::string& about) {
  EXPECT_EQ(0u, errors.rfind("pkcs11adapter: ", 0)) << errors;
  EXPECT_EQ(errors.size() - 1, errors.find('\n')) << errors;
  EXPECT_NE(std::string::npos, errors.find(about)) << errors;
}

class Adapter : public BridgeTest {
 protected:
  void TearDown() override {
    unsetenv(kVariable);
    BridgeTest::TearDown();
  }
  void pointAt(const char* path) { setenv(kVariable, path, 1); }
};

TEST_F(Adapter, RefusesWhenItHasNoModuleToAdapt) {
  struct Case {
    const char* name;
    const char* value;  // null: the variable is unset
    const char* reason;
  };
  const Case cases[] = {
      {"variable unset", nullptr, "PKCS11_ADAPTER_MODULE is not set"},
      {"variable empty", "", "PKCS11_ADAPTER_MODULE is not set"},
      {"no such file", "/nonexistent/libnothing.so", "cannot load /nonexistent/libnothing.so"},
      {"library without C_GetFunctionList", NOLIST_PATH, "has no C_GetFunctionList"},
      {"the adapter itself", ADAPTER_PATH, "names this adapter itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value == nullptr) {
      unsetenv(kVariable);
    } else {
      pointAt(c.value);
    }
    Answer a = askAdapter();
    EXPECT_EQ(CKR_GENERAL_ERROR, a.rv);
    EXPECT_EQ(nullptr, a.list);
    expectOneLine(a.errors, c.reason);
  }
}

TEST_F(Adapter, AcceptsTwoOneAndLaterAndThreeXAndRefusesTheRest) {
  struct Case {
    CK_VERSION version;
    bool accepted;
  };
  const Case cases[] = {
      {{2, 1}, true},  {{2, 11}, true}, {{2, 40}, true}, {{3, 0}, true},  {{3, 1}, true},
      {{2, 0}, false}, {{1, 0}, false}, {{1, 2}, false}, {{4, 0}, false}, {{0, 0}, false},
  };
  pointAt(MOCK_PATH);
  for (const Case& c : cases) {
    std::string version = std::to_string(c.version.major) + "." + std::to_string(c.version.minor);
    SCOPED_TRACE(version);
    mock().version = c.version;
    Answer a = askAdapter();
    if (c.accepted) {
      EXPECT_EQ(CKR_OK, a.rv);
      ASSERT_NE(nullptr, a.list);
      EXPECT_EQ(2, a.list->version.major);
      EXPECT_EQ(1, a.list->version.minor);
      EXPECT_EQ("", a.errors);
    } else {
      EXPECT_EQ(CKR_FUNCTION_FAILED, a.rv);
      EXPECT_EQ(nullptr, a.list);
      expectOneLine(a.errors, "says Cryptoki " + version);
    }
  }
}

TEST_F(Adapter, PassesTheRealModulesFailureOn) {
  pointAt(MOCK_PATH);
  mock().getFunctionListRv = CKR_HOST_MEMORY;
  Answer failed = askAdapter();
  EXPECT_EQ(CKR_HOST_MEMORY, failed.rv);
  EXPECT_EQ(nullptr, failed.list);
  expectOneLine(failed.errors, "failed (0x2)");

  mock().getFunctionListRv = CKR_OK;
  mock().nullFunctionList = true;
  Answer empty = askAdapter();
  EXPECT_EQ(CKR_FUNCTION_FAILED, empty.rv);
  EXPECT_EQ(nullptr, empty.list);
  expectOneLine(empty.errors, "failed (no list)");
}

TEST_F(Adapter, HandsOutTheRealEntriesUnderVersionTwoOne) {
  pointAt(MOCK_PATH);
  mock().version = {2, 40};
  Answer a = askAdapter();
  ASSERT_EQ(CKR_OK, a.rv);
  ASSERT_NE(nullptr, a.list);

  CK_FUNCTION_LIST_PTR real = nullptr;
  ASSERT_EQ(CKR_OK, entryOf(openLibrary(MOCK_PATH))(&real));
  EXPECT_EQ(2, real->version.major) << "the real list is left as it is";
  EXPECT_EQ(40, real->version.minor);

  EXPECT_EQ(2, a.list->version.major);
  EXPECT_EQ(1, a.list->version.minor);
  EXPECT_EQ(entryOf(adapter()), a.list->C_GetFunctionList);
#define EXPECT_REAL_ENTRY(name, params)                         \
  if (std::string(#name) != "C_GetFunctionList") {              \
    EXPECT_EQ(real->name, a.list->name) << #name;               \
  }
  CK_FUNCTIONS(EXPECT_REAL_ENTRY)
#undef EXPECT_REAL_ENTRY

  // Calls go straight to the module; asking again gives the same list.
  CK_INFO info{};
  EXPECT_EQ(CKR_OK, a.list->C_GetInfo(&info));
  EXPECT_EQ(1u, mockCallCount("C_GetInfo"));
  CK_FUNCTION_LIST_PTR again = nullptr;
  EXPECT_EQ(CKR_OK, a.list->C_GetFunctionList(&again));
  EXPECT_EQ(a.list, again);
  EXPECT_EQ(CKR_ARGUMENTS_BAD, a.list->C_GetFunctionList(nullptr));
}

TEST_F(Adapter, ExportsOnlyCGetFunctionList) {
#define EXPECT_NOT_EXPORTED(name, params)                       \
  if (std::string(#name) != "C_GetFunctionList") {              \
    EXPECT_EQ(nullptr, dlsym(adapter(), #name)) << #name;       \
  }
  CK_FUNCTIONS(EXPECT_NOT_EXPORTED)
#undef EXPECT_NOT_EXPORTED
  EXPECT_NE(nullptr, entryOf(adapter()));
}

TEST_F(Adapter, LetsTheBridgeBindAModuleThatSaysTwoForty) {
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11");
  jmethodID load = methodOf(cls, "loadPKCS11Library", "(Ljava/lang/String;)J");
  mock().version = {2, 40};

  EXPECT_EQ(0, env->CallStaticLongMethod(cls, load, jstr(MOCK_PATH)));
  EXPECT_RAISED_MESSAGE("wrong Cryptoki version (2.40)");
  EXPECT_EQ(0u, mockCallCount("C_Initialize"));

  pointAt(MOCK_PATH);
  jlong list = env->CallStaticLongMethod(cls, load, jstr(ADAPTER_PATH));
  EXPECT_NOTHING_RAISED();
  Answer a = askAdapter();
  EXPECT_EQ(reinterpret_cast<jlong>(a.list), list);
  // The bridge took the module for a 2.01 one: initialised with OS locking.
  ASSERT_EQ(1u, mockCallCount("C_Initialize"));
  EXPECT_FALSE(mockLastCall("C_Initialize").initArgsNull);
  EXPECT_EQ(CKF_OS_LOCKING_OK, mockLastCall("C_Initialize").initFlags);
}

}  // namespace

#else
TEST(Adapter, NotBuilt) {
  GTEST_SKIP() << "the adapter module is not part of this build";
}
#endif
