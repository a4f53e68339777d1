// The 2.01 adapter module: what it refuses, what it hands through, and that
// the bridge binds a 2.40 module through it.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jvm.h"

#ifdef ADAPTER_PATH

namespace {

constexpr const char* kVariable = "PKCS11_ADAPTER_MODULE";
constexpr const char* kInitArgsVariable = "PKCS11_ADAPTER_INIT_ARGS";

// The functions whose first parameter is a session handle, besides
// C_OpenSession and C_CloseSession: written out here on their own, not taken
// from the adapter, so that a function the adapter leaves out is caught.
// clang-format off
#define SESSION_FUNCTIONS(X)                                                                   \
  X(C_InitPIN) X(C_SetPIN) X(C_GetSessionInfo) X(C_GetOperationState) X(C_SetOperationState)  \
  X(C_Login) X(C_Logout) X(C_CreateObject) X(C_CopyObject) X(C_DestroyObject)                 \
  X(C_GetObjectSize) X(C_GetAttributeValue) X(C_SetAttributeValue) X(C_FindObjectsInit)       \
  X(C_FindObjects) X(C_FindObjectsFinal) X(C_EncryptInit) X(C_Encrypt) X(C_EncryptUpdate)     \
  X(C_EncryptFinal) X(C_DecryptInit) X(C_Decrypt) X(C_DecryptUpdate) X(C_DecryptFinal)        \
  X(C_DigestInit) X(C_Digest) X(C_DigestUpdate) X(C_DigestKey) X(C_DigestFinal)               \
  X(C_SignInit) X(C_Sign) X(C_SignUpdate) X(C_SignFinal) X(C_SignRecoverInit)                 \
  X(C_SignRecover) X(C_VerifyInit) X(C_Verify) X(C_VerifyUpdate) X(C_VerifyFinal)             \
  X(C_VerifyRecoverInit) X(C_VerifyRecover) X(C_DigestEncryptUpdate)                          \
  X(C_DecryptDigestUpdate) X(C_SignEncryptUpdate) X(C_DecryptVerifyUpdate) X(C_GenerateKey)   \
  X(C_GenerateKeyPair) X(C_WrapKey) X(C_UnwrapKey) X(C_DeriveKey) X(C_SeedRandom)             \
  X(C_GenerateRandom) X(C_GetFunctionStatus) X(C_CancelFunction)
// clang-format on

// Calls a session function with the handle and every other argument zero or null.
template <typename... A>
CK_RV callWithHandle(CK_RV (*function)(CK_SESSION_HANDLE, A...), CK_SESSION_HANDLE h) {
  return function(h, A{}...);
}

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

// A new instance of the adapter, of its own: a copy of the library in a
// folder of its own (the loader keeps one instance per file). The folder
// goes once the copy is loaded.
void* freshAdapter() {
  char folder[] = "/tmp/ostrel-adapter-test.XXXXXX";
  if (mkdtemp(folder) == nullptr) return nullptr;
  std::string copy = std::string(folder) + "/libpkcs11adapter.so";
  std::string command = std::string("cp '") + ADAPTER_PATH + "' '" + copy + "'";
  void* library = std::system(command.c_str()) == 0 ? openLibrary(copy.c_str()) : nullptr;
  std::remove(copy.c_str());
  rmdir(folder);
  return library;
}

Answer askAdapter(void* instance = adapter()) {
  Answer a{};
  testing::internal::CaptureStderr();
  a.rv = entryOf(instance)(&a.list);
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
  // Every other entry is the adapter's own, which calls the module's.
#define EXPECT_OWN_ENTRY(name, params)             \
  if (std::string(#name) != "C_GetFunctionList") { \
    EXPECT_NE(nullptr, a.list->name) << #name;     \
    EXPECT_NE(real->name, a.list->name) << #name;  \
  }
  CK_FUNCTIONS(EXPECT_OWN_ENTRY)
#undef EXPECT_OWN_ENTRY

  // Calls reach the module; asking again gives the same list.
  CK_INFO info{};
  EXPECT_EQ(CKR_OK, a.list->C_GetInfo(&info));
  EXPECT_EQ(1u, mockCallCount("C_GetInfo"));
  CK_FUNCTION_LIST_PTR again = nullptr;
  EXPECT_EQ(CKR_OK, a.list->C_GetFunctionList(&again));
  EXPECT_EQ(a.list, again);
  EXPECT_EQ(CKR_ARGUMENTS_BAD, a.list->C_GetFunctionList(nullptr));
}

TEST_F(Adapter, ExportsOnlyCGetFunctionList) {
#define EXPECT_NOT_EXPORTED(name, params)                 \
  if (std::string(#name) != "C_GetFunctionList") {        \
    EXPECT_EQ(nullptr, dlsym(adapter(), #name)) << #name; \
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

// The adapter's list on the mock, with the session table emptied by a
// C_Finalize (the adapter keeps its table for the whole process).
CK_FUNCTION_LIST_PTR adaptedMock() {
  setenv(kVariable, MOCK_PATH, 1);
  Answer a = askAdapter();
  EXPECT_EQ(CKR_OK, a.rv) << a.errors;
  if (a.list == nullptr) return nullptr;
  a.list->C_Finalize(nullptr);
  EXPECT_EQ(CKR_OK, a.list->C_Initialize(nullptr));
  mock().calls.clear();
  return a.list;
}

constexpr CK_SESSION_HANDLE kWide = 0x0100000000000001UL;  // a token number in the top byte
constexpr CK_ULONG kLargestFit = 0xFFFFFFFFUL;

CK_SESSION_HANDLE open(CK_FUNCTION_LIST_PTR list, CK_SESSION_HANDLE real, CK_SLOT_ID slot = 1) {
  mock().newSession = real;
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(CKR_OK, list->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h));
  return h;
}

// The handle the module received for a session call made with `handed`.
CK_SESSION_HANDLE received(CK_FUNCTION_LIST_PTR list, CK_SESSION_HANDLE handed) {
  CK_SESSION_INFO info{};
  list->C_GetSessionInfo(handed, &info);
  return mockLastCall("C_GetSessionInfo").ulongs.at(0);
}

class AdapterInit : public Adapter {
 protected:
  void TearDown() override {
    unsetenv(kInitArgsVariable);
    Adapter::TearDown();
  }
};

TEST_F(AdapterInit, GivesTheModuleTheConfiguredStringWhereTheCallerGaveNone) {
  struct Case {
    const char* name;
    const char* setting;         // null: unset
    bool callerArgs;             // false: the caller passes null
    const char* callerReserved;  // the caller's own pReserved
    const char* expected;        // what the module finds at pReserved (null: null)
  };
  const Case cases[] = {
      {"unset, the caller's arguments", nullptr, true, nullptr, nullptr},
      {"unset, null arguments", nullptr, false, nullptr, nullptr},
      {"set but empty", "", true, nullptr, nullptr},
      {"set, the caller's arguments", "configdir='sql:/tmp/one'", true, nullptr, "configdir='sql:/tmp/one'"},
      {"set anew", "configdir='sql:/tmp/two' flags=", true, nullptr, "configdir='sql:/tmp/two' flags="},
      {"set, null arguments", "configdir='sql:/tmp/two' flags=", false, nullptr, "configdir='sql:/tmp/two' flags="},
      {"set, the caller's own pReserved kept", "configdir='sql:/tmp/one'", true, "the caller's", "the caller's"},
  };
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setting == nullptr) {
      unsetenv(kInitArgsVariable);
    } else {
      setenv(kInitArgsVariable, c.setting, 1);
    }
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    char reserved[32] = {};
    if (c.callerReserved != nullptr) {
      std::snprintf(reserved, sizeof reserved, "%s", c.callerReserved);
      args.pReserved = reserved;
    }
    mock().calls.clear();
    EXPECT_EQ(CKR_OK, list->C_Initialize(c.callerArgs ? &args : nullptr));
    const MockCall& call = mockLastCall("C_Initialize");
    EXPECT_EQ(!c.callerArgs && c.expected == nullptr, call.initArgsNull);
    if (c.expected == nullptr) {
      EXPECT_TRUE(call.initReservedNull);
    } else {
      EXPECT_FALSE(call.initReservedNull);
      EXPECT_EQ(c.expected, call.initReserved);
    }
    // The caller's flags as they were; none where it passed no arguments.
    EXPECT_EQ(c.callerArgs ? CKF_OS_LOCKING_OK : 0, call.initFlags);
    EXPECT_EQ(0, call.initMutexPointers);
    EXPECT_EQ(c.callerReserved != nullptr ? static_cast<void*>(reserved) : nullptr, args.pReserved)
        << "the caller's arguments are not written";
  }
}

TEST_F(AdapterInit, ReachesTheModuleThroughTheBridge) {
  setenv(kInitArgsVariable, "configdir='sql:/tmp/nss'", 1);
  pointAt(MOCK_PATH);
  bindModule(ADAPTER_PATH);
  ASSERT_LE(1u, mockCallCount("C_Initialize"));
  const MockCall& call = mockLastCall("C_Initialize");
  EXPECT_EQ("configdir='sql:/tmp/nss'", call.initReserved);
  EXPECT_EQ(CKF_OS_LOCKING_OK, call.initFlags);
}

TEST_F(Adapter, SessionHandlesThatFitPassUnchanged) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(7u, open(list, 7));
  EXPECT_EQ(kLargestFit, open(list, kLargestFit));
#define EXPECT_UNCHANGED(name)   \
  callWithHandle(list->name, 7); \
  EXPECT_EQ(7u, mockLastCall(#name).ulongs.at(0)) << #name;
  SESSION_FUNCTIONS(EXPECT_UNCHANGED)
#undef EXPECT_UNCHANGED
  EXPECT_EQ(CKR_OK, list->C_CloseSession(7));
  EXPECT_EQ(7u, mockLastCall("C_CloseSession").ulongs.at(0));
}

TEST_F(Adapter, WideSessionHandlesAreHandedSmallAndTranslatedOnEveryCall) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  CK_SESSION_HANDLE first = open(list, kWide);
  CK_SESSION_HANDLE second = open(list, kWide + 1);
  for (CK_SESSION_HANDLE h : {first, second}) {
    EXPECT_NE(0u, h);
    EXPECT_LE(h, kLargestFit);
  }
  EXPECT_NE(first, second);
#define EXPECT_TRANSLATED(name)                                \
  callWithHandle(list->name, first);                           \
  EXPECT_EQ(kWide, mockLastCall(#name).ulongs.at(0)) << #name; \
  callWithHandle(list->name, second);                          \
  EXPECT_EQ(kWide + 1, mockLastCall(#name).ulongs.at(0)) << #name;
  SESSION_FUNCTIONS(EXPECT_TRANSLATED)
#undef EXPECT_TRANSLATED
  // A failed open hands out nothing.
  mock().rv["C_OpenSession"] = CKR_TOKEN_NOT_PRESENT;
  CK_SESSION_HANDLE none = 0;
  EXPECT_EQ(CKR_TOKEN_NOT_PRESENT, list->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &none));
  EXPECT_EQ(0u, none);
}

// The handle the module received for a session call made with `handed`, or
// 0 when the adapter answered the call itself as an unknown handle.
CK_SESSION_HANDLE reached(CK_FUNCTION_LIST_PTR list, CK_SESSION_HANDLE handed) {
  size_t before = mockCallCount("C_GetSessionInfo");
  CK_SESSION_INFO info{};
  CK_RV rv = list->C_GetSessionInfo(handed, &info);
  if (mockCallCount("C_GetSessionInfo") == before) {
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, rv);
    return 0;
  }
  return mockLastCall("C_GetSessionInfo").ulongs.at(0);
}

TEST_F(Adapter, AUserLoginWhileLoggedInIsTriedAsTheContextSpecificOne) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  struct Case {
    const char* name;
    CK_USER_TYPE user;
    std::deque<CK_RV> answers;  // the module's, in order
    CK_RV expected;
    size_t calls;
  };
  const Case cases[] = {
      {"logged in", CKU_USER, {CKR_OK}, CKR_OK, 1},
      {"an operation wants the key's PIN", CKU_USER, {CKR_USER_ALREADY_LOGGED_IN, CKR_OK}, CKR_OK, 2},
      {"the key's PIN is wrong", CKU_USER, {CKR_USER_ALREADY_LOGGED_IN, CKR_PIN_INCORRECT}, CKR_PIN_INCORRECT, 2},
      {"no operation wants it",
       CKU_USER,
       {CKR_USER_ALREADY_LOGGED_IN, CKR_OPERATION_NOT_INITIALIZED},
       CKR_USER_ALREADY_LOGGED_IN,
       2},
      {"the security officer", CKU_SO, {CKR_USER_ALREADY_LOGGED_IN}, CKR_USER_ALREADY_LOGGED_IN, 1},
  };
  CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
  CK_SESSION_HANDLE session = open(list, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().calls.clear();
    mock().rvQueue["C_Login"] = c.answers;
    EXPECT_EQ(c.expected, list->C_Login(session, c.user, pin, sizeof pin));
    ASSERT_EQ(c.calls, mockCallCount("C_Login"));
    const MockCall& last = mockLastCall("C_Login");
    EXPECT_EQ(c.calls == 2 ? 2u : c.user, last.ulongs.at(1));
    EXPECT_EQ(sizeof pin, last.ulongs.at(2));
    EXPECT_EQ(Bytes(pin, pin + sizeof pin), last.inputs.at(0));
  }
}

TEST_F(Adapter, AnEmptyPinReachesATokenWithAPinPadAsNone) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  struct Case {
    const char* name;
    CK_FLAGS tokenFlags;
    CK_ULONG pinLength;
    bool pinNull;  // what the module receives
  };
  const Case cases[] = {
      {"PIN pad, no PIN", CKF_PROTECTED_AUTHENTICATION_PATH, 0, true},
      {"PIN pad, a PIN given", CKF_PROTECTED_AUTHENTICATION_PATH, 4, false},
      {"no PIN pad, an empty PIN", 0, 0, false},
  };
  CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
  CK_SESSION_HANDLE session = open(list, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock().calls.clear();
    mock().tokenInfo.flags = c.tokenFlags;
    EXPECT_EQ(CKR_OK, list->C_Login(session, CKU_USER, pin, c.pinLength));
    const MockCall& last = mockLastCall("C_Login");
    EXPECT_EQ(c.pinLength, last.ulongs.at(2));
    EXPECT_EQ(c.pinNull, static_cast<bool>(last.inputNull.at(0)));
  }
}

TEST_F(Adapter, AModuleThatLostItsDeviceIsInitialisedAgainAndItsOldSessionsAreInvalid) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(CKR_OK, list->C_Initialize(nullptr));
  mock().slots = {3};
  CK_SESSION_HANDLE before = open(list, 7);
  EXPECT_EQ(7u, before);
  mock().calls.clear();
  // Gone: the first answers say so; after finalising and initialising, the module answers.
  mock().rvQueue["C_GetSlotList"] = {CKR_DEVICE_REMOVED, CKR_DEVICE_REMOVED};
  CK_ULONG count = 0;
  EXPECT_EQ(CKR_OK, list->C_GetSlotList(CK_TRUE, nullptr, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(1u, mockCallCount("C_Finalize"));
  EXPECT_EQ(1u, mockCallCount("C_Initialize"));
  // The session of before reaches the module as no session at all; a new one never gets its handle.
  EXPECT_EQ(0u, received(list, before));
  CK_SESSION_HANDLE after = open(list, 7);
  EXPECT_NE(before, after);
  EXPECT_EQ(7u, received(list, after));
  // A module that answers is left alone.
  mock().calls.clear();
  EXPECT_EQ(CKR_OK, list->C_GetSlotList(CK_TRUE, nullptr, &count));
  EXPECT_EQ(0u, mockCallCount("C_Finalize"));
  EXPECT_EQ(CKR_OK, list->C_Finalize(nullptr));
}

TEST_F(Adapter, SessionEntriesGoAtCloseCloseAllAndFinalize) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);

  // C_CloseSession: the real handle is closed; afterwards the small one
  // names no session and is answered as such, never passed on.
  CK_SESSION_HANDLE h = open(list, kWide);
  EXPECT_EQ(CKR_OK, list->C_CloseSession(h));
  EXPECT_EQ(kWide, mockLastCall("C_CloseSession").ulongs.at(0));
  EXPECT_EQ(0u, reached(list, h));

  // A close that fails keeps the entry; one the module does not know ends it.
  h = open(list, kWide + 1);
  mock().rv["C_CloseSession"] = CKR_DEVICE_ERROR;
  EXPECT_EQ(CKR_DEVICE_ERROR, list->C_CloseSession(h));
  EXPECT_EQ(kWide + 1, reached(list, h));
  mock().rv["C_CloseSession"] = CKR_SESSION_HANDLE_INVALID;
  EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, list->C_CloseSession(h));
  EXPECT_EQ(0u, reached(list, h));
  mock().rv.erase("C_CloseSession");

  // C_CloseAllSessions: the entries of that slot only, and only when it worked.
  CK_SESSION_HANDLE onOne = open(list, kWide + 2, 1);
  CK_SESSION_HANDLE onTwo = open(list, kWide + 3, 2);
  mock().rv["C_CloseAllSessions"] = CKR_DEVICE_ERROR;
  EXPECT_EQ(CKR_DEVICE_ERROR, list->C_CloseAllSessions(1));
  EXPECT_EQ(kWide + 2, reached(list, onOne));
  mock().rv.erase("C_CloseAllSessions");
  EXPECT_EQ(CKR_OK, list->C_CloseAllSessions(1));
  EXPECT_EQ(0u, reached(list, onOne));
  EXPECT_EQ(kWide + 3, reached(list, onTwo));

  // C_Finalize: all of them, and only when it worked.
  mock().rv["C_Finalize"] = CKR_GENERAL_ERROR;
  EXPECT_EQ(CKR_GENERAL_ERROR, list->C_Finalize(nullptr));
  EXPECT_EQ(kWide + 3, reached(list, onTwo));
  mock().rv.erase("C_Finalize");
  EXPECT_EQ(CKR_OK, list->C_Finalize(nullptr));
  EXPECT_EQ(CKR_OK, list->C_Initialize(nullptr));
  EXPECT_EQ(0u, reached(list, onTwo));
}

TEST_F(Adapter, AfterFinalizeEveryCallAnswersNotInitializedUntilInitialize) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  CK_SESSION_HANDLE h = open(list, 7);
  EXPECT_EQ(CKR_OK, list->C_Finalize(nullptr));
  // The module, initialised again by someone else, is not reached.
  mock().calls.clear();
#define EXPECT_NOT_INITIALIZED(name) EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, callWithHandle(list->name, h)) << #name;
  SESSION_FUNCTIONS(EXPECT_NOT_INITIALIZED)
#undef EXPECT_NOT_INITIALIZED
  CK_INFO info{};
  CK_ULONG count = 0;
  CK_SESSION_HANDLE another = 0;
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_GetInfo(&info));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_GetSlotList(CK_FALSE, nullptr, &count));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_InitToken(1, nullptr, 0, nullptr));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &another));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_CloseSession(h));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_CloseAllSessions(1));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_Finalize(nullptr));
  EXPECT_TRUE(mock().calls.empty()) << "nothing reached the module";
  EXPECT_EQ(CKR_OK, list->C_Initialize(nullptr));
  EXPECT_EQ(CKR_OK, list->C_GetInfo(&info));
  EXPECT_EQ(1u, mockCallCount("C_GetInfo"));
}

TEST_F(Adapter, AModuleInitialisedElsewhereIsSharedAndNeverFinalised) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(CKR_OK, list->C_Finalize(nullptr));
  // Another part of the process initialised the module: the adapter uses it as it is.
  mock().rv["C_Initialize"] = CKR_CRYPTOKI_ALREADY_INITIALIZED;
  CK_C_INITIALIZE_ARGS osLocking = {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr};
  EXPECT_EQ(CKR_OK, list->C_Initialize(&osLocking));
  // Initialised through this adapter now: a second C_Initialize is told so.
  EXPECT_EQ(CKR_CRYPTOKI_ALREADY_INITIALIZED, list->C_Initialize(&osLocking));
  CK_SESSION_HANDLE h = open(list, 41);
  mock().calls.clear();
  // Its C_Finalize leaves the module initialised, and closes the sessions it opened there.
  EXPECT_EQ(CKR_OK, list->C_Finalize(nullptr));
  EXPECT_EQ(0u, mockCallCount("C_Finalize"));
  ASSERT_EQ(1u, mockCallCount("C_CloseSession"));
  EXPECT_EQ(41u, mockLastCall("C_CloseSession").ulongs.at(0));
  CK_INFO info{};
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_GetInfo(&info));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, callWithHandle(list->C_GenerateRandom, h));
  // Initialised by the adapter itself afterwards: finalised for real again.
  mock().rv.erase("C_Initialize");
  EXPECT_EQ(CKR_OK, list->C_Initialize(&osLocking));
  EXPECT_EQ(CKR_OK, list->C_Finalize(nullptr));
  EXPECT_EQ(1u, mockCallCount("C_Finalize"));
  EXPECT_EQ(CKR_OK, list->C_Initialize(nullptr));
}

// A call held inside the module until the test lets it go.
std::atomic<bool> g_holdRandom{false};
std::atomic<bool> g_randomEntered{false};
void holdRandom(const char* name) {
  if (std::string(name) != "C_GenerateRandom") return;
  g_randomEntered = true;
  while (g_holdRandom.load()) std::this_thread::yield();
}

TEST_F(Adapter, FinalizeWaitsForTheCallsInFlightAndLetsNoNewOneIn) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  CK_SESSION_HANDLE h = open(list, 9);
  g_holdRandom = true;
  g_randomEntered = false;
  mock().onCall = holdRandom;
  CK_BYTE out[8];
  std::atomic<CK_RV> random{0xFFFF};
  std::thread caller([&] { random = list->C_GenerateRandom(h, out, sizeof out); });
  while (!g_randomEntered.load()) std::this_thread::yield();
  std::atomic<bool> finalised{false};
  std::atomic<CK_RV> finalize{0xFFFF};
  std::thread closer([&] {
    finalize = list->C_Finalize(nullptr);
    finalised = true;
  });
  // The module is not finalised under the running call, and no new call gets in meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(finalised.load());
  CK_INFO info{};
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, list->C_GetInfo(&info));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, callWithHandle(list->C_Digest, h));
  g_holdRandom = false;
  caller.join();
  closer.join();
  mock().onCall = nullptr;
  EXPECT_EQ(CKR_OK, random.load());
  EXPECT_EQ(CKR_OK, finalize.load());
  EXPECT_EQ(1u, mockCallCount("C_Finalize"));
  EXPECT_EQ(0u, mockCallCount("C_GetInfo"));
  EXPECT_EQ(0u, mockCallCount("C_Digest"));
  EXPECT_EQ(CKR_OK, list->C_Initialize(nullptr));
}

TEST_F(Adapter, AStaleHandleNeverReachesTheSessionThatNowHasItsNumber) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  // The module hands out a narrow handle once the table translates: the
  // host's stale small handle of a closed wide session must not reach it.
  CK_SESSION_HANDLE stale = open(list, kWide);
  EXPECT_EQ(CKR_OK, list->C_CloseSession(stale));
  CK_SESSION_HANDLE other = open(list, stale + 100);
  ASSERT_EQ(stale + 100, other);
  size_t closes = mockCallCount("C_CloseSession");
#define EXPECT_REFUSED(name) EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, callWithHandle(list->name, stale)) << #name;
  SESSION_FUNCTIONS(EXPECT_REFUSED)
#undef EXPECT_REFUSED
  EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, list->C_CloseSession(stale));
  EXPECT_EQ(closes, mockCallCount("C_CloseSession"));
  EXPECT_EQ(stale + 100, reached(list, other)) << "the open session is reached as before";
}

TEST_F(Adapter, AnEntryTheModuleLeavesEmptyAnswersFunctionNotSupported) {
  mock().presentation.emptyEntries = {"C_Logout", "C_GetInfo", "C_WaitForSlotEvent", "C_Finalize"};
  mock().version = {2, 40};
  pointAt(MOCK_PATH);
  Answer a = askAdapter(freshAdapter());
  ASSERT_EQ(CKR_OK, a.rv) << a.errors;
  ASSERT_NE(nullptr, a.list);
#define EXPECT_FILLED(name, params) EXPECT_NE(nullptr, a.list->name) << #name;
  CK_FUNCTIONS(EXPECT_FILLED)
#undef EXPECT_FILLED
  CK_INFO info{};
  EXPECT_EQ(CKR_FUNCTION_NOT_SUPPORTED, a.list->C_GetInfo(&info));
  EXPECT_EQ(CKR_FUNCTION_NOT_SUPPORTED, a.list->C_Logout(1));
  EXPECT_EQ(CKR_FUNCTION_NOT_SUPPORTED, a.list->C_WaitForSlotEvent(0, nullptr, nullptr));
  EXPECT_EQ(CKR_FUNCTION_NOT_SUPPORTED, a.list->C_Finalize(nullptr));
  EXPECT_EQ(0u, mockCallCount("C_GetInfo") + mockCallCount("C_Logout"));
}

TEST_F(Adapter, NeverHandsOutAHandleThatAnOpenSessionUses) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  // The search for a small handle goes on after the last one handed: a
  // session whose own small handle is next in line keeps it, and the next
  // wide one is handed another.
  CK_SESSION_HANDLE last = open(list, kWide);
  ASSERT_LT(last, kLargestFit - 2);
  EXPECT_EQ(CKR_OK, list->C_CloseSession(last));
  CK_SESSION_HANDLE narrow = open(list, last + 1);
  EXPECT_EQ(last + 1, narrow);
  CK_SESSION_HANDLE wide = open(list, kWide + 1);
  EXPECT_NE(narrow, wide);
  EXPECT_EQ(last + 1, received(list, narrow));
  EXPECT_EQ(kWide + 1, received(list, wide));

  // A small handle from the module that is handed for a wide session already.
  CK_SESSION_HANDLE clash = open(list, wide);
  EXPECT_NE(wide, clash);
  EXPECT_NE(narrow, clash);
  EXPECT_EQ(wide, received(list, clash));
  EXPECT_EQ(kWide + 1, received(list, wide));
}

TEST_F(Adapter, SessionTableHoldsUnderSixteenThreads) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  constexpr int kThreads = 16, kRounds = 100, kHeld = 4;
  mock().recordCalls = false;
  mock().echoSession = true;
  mock().newSession = 0x0200000000000000UL;
  mock().newSessionStep = 1;

  std::atomic<int> failures{0};
  std::vector<std::vector<CK_SESSION_HANDLE>> reals(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; round++) {
        CK_SESSION_HANDLE handed[kHeld] = {}, real[kHeld] = {};
        for (int i = 0; i < kHeld; i++) {
          CK_SESSION_INFO info{};
          if (list->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &handed[i]) != CKR_OK || handed[i] == 0 ||
              handed[i] > kLargestFit || list->C_GetSessionInfo(handed[i], &info) != CKR_OK ||
              info.slotID <= kLargestFit) {
            failures++;
          }
          real[i] = info.slotID;
        }
        // While other threads open and close theirs, each handle keeps its session.
        for (int i = 0; i < kHeld; i++) {
          CK_SESSION_INFO info{};
          list->C_GetSessionInfo(handed[i], &info);
          if (info.slotID != real[i]) failures++;
          if (list->C_CloseSession(handed[i]) != CKR_OK) failures++;
          reals[t].push_back(real[i]);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());

  // Each session the module opened was reached through exactly one handle.
  std::set<CK_SESSION_HANDLE> distinct;
  for (const auto& list_ : reals) distinct.insert(list_.begin(), list_.end());
  EXPECT_EQ(static_cast<size_t>(kThreads * kRounds * kHeld), distinct.size());
  // All closed: the table is empty, no handle names a session.
  mock().echoSession = false;
  mock().recordCalls = true;
  for (CK_SESSION_HANDLE h = 1; h <= 64; h++) EXPECT_EQ(0u, reached(list, h));
}

TEST_F(Adapter, LetsTheBridgeUseAModuleWithWideSessionHandles) {
  CK_FUNCTION_LIST_PTR list = adaptedMock();
  ASSERT_NE(nullptr, list);
  jobject module = bindModule(ADAPTER_PATH);
  jobject slot = newSlot(module, 1);
  mock().newSession = kWide;
  jobject session = env->CallObjectMethod(
      slot,
      methodOf(slot, "openSession",
               "(ILjava/lang/Object;Ljava/lang/Object;)Lcom/ostrel/pkcs11/nat/NativePKCS11Session;"),
      static_cast<jint>(CKF_SERIAL_SESSION | CKF_RW_SESSION), nullptr, nullptr);
  EXPECT_NOTHING_RAISED();
  ASSERT_NE(nullptr, session);
  jint handed = intField(session, "sessionID");
  EXPECT_NE(0, handed);
  env->CallVoidMethod(session, methodOf(session, "login", "(ZLjava/lang/String;)V"), JNI_FALSE, jstr("1234"));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(kWide, mockLastCall("C_Login").ulongs.at(0));
  env->CallVoidMethod(session, methodOf(session, "close", "()V"));
  EXPECT_NOTHING_RAISED();
  EXPECT_EQ(kWide, mockLastCall("C_CloseSession").ulongs.at(0));
  EXPECT_EQ(1u, mockCallCount("C_CloseSession")) << "the bridge closed nothing else";
}

// A copy of the adapter of its own in a new folder of `mode`, with the
// settings file `settings` beside it (none when null). The folder is kept for
// the test to read what the adapter wrote there, and removed with the object.
struct AdapterCopy {
  void* library = nullptr;
  std::string folder;
  ~AdapterCopy() {
    if (!folder.empty() && std::system(("rm -rf '" + folder + "'").c_str()) != 0) {
      std::fprintf(stderr, "could not remove %s\n", folder.c_str());
    }
  }
  std::string messages() const {
    std::string text;
    if (FILE* f = std::fopen((folder + "/adapter.messages").c_str(), "r")) {
      char buffer[1024];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }
};

void makeCopy(AdapterCopy& copy, const char* settings, mode_t mode = 0700) {
  char folder[] = "/tmp/ostrel-adapter-test.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  copy.folder = folder;
  ASSERT_EQ(0, std::system(("cp '" + std::string(ADAPTER_PATH) + "' '" + copy.folder + "/'").c_str()));
  if (settings != nullptr) {
    FILE* f = std::fopen((copy.folder + "/adapter.settings").c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs(settings, f);
    std::fclose(f);
  }
  ASSERT_EQ(0, chmod(folder, mode));
  copy.library = openLibrary((copy.folder + "/libpkcs11adapter.so").c_str());
}

TEST_F(Adapter, TakesThePkcs11InterfaceWhereOfferedAndReadsNoListPastIts2xPart) {
  struct Case {
    const char* name;
    std::vector<CK_VERSION> offered;
    CK_RV interfaceRv;
    size_t interfaceQueries;  // C_GetInterface calls expected
    bool functionList;        // C_GetFunctionList asked in the end
  };
  const Case cases[] = {
      {"3.0 offered: taken", {{3, 0}, {3, 1}}, CKR_OK, 1, false},
      {"only 3.1 offered: 3.0 asked for, then any", {{3, 1}}, CKR_OK, 2, false},
      {"C_GetInterface not supported: C_GetFunctionList", {}, CKR_OK, 1, true},
      {"C_GetInterface fails: C_GetFunctionList", {{3, 0}}, CKR_GENERAL_ERROR, 2, true},
  };
  pointAt(MOCK_PATH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock_reset();
    // C_GetFunctionList's list claims 3.2 and is only as long as a 2.x list,
    // with an unreadable page right after it: reading past it faults.
    mock().version = {3, 2};
    mock().presentation.guarded = true;
    mock().presentation.interfaces = c.offered;
    mock().presentation.getInterfaceRv = c.interfaceRv;
    Answer a = askAdapter(freshAdapter());
    ASSERT_EQ(CKR_OK, a.rv) << a.errors;
    ASSERT_NE(nullptr, a.list);
    EXPECT_EQ(2, a.list->version.major);
    EXPECT_EQ(1, a.list->version.minor);
    ASSERT_EQ(c.interfaceQueries, mockCallCount("C_GetInterface"));
    const MockCall& first = mock().calls.at("C_GetInterface").front();
    EXPECT_EQ("PKCS 11", first.initReserved);
    EXPECT_EQ((std::vector<CK_ULONG>{3, 0}), first.ulongs);
    if (c.interfaceQueries > 1) {
      EXPECT_TRUE(mockLastCall("C_GetInterface").ulongs.empty()) << "any version";
    }
    EXPECT_EQ(c.functionList ? 1u : 0u, mockCallCount("C_GetFunctionList"));
    CK_INFO info{};
    EXPECT_EQ(CKR_OK, a.list->C_Initialize(nullptr));
    EXPECT_EQ(CKR_OK, a.list->C_GetInfo(&info));
    EXPECT_EQ(CKR_OK, a.list->C_Finalize(nullptr));
  }
}

class AdapterSettings : public Adapter {};

TEST_F(AdapterSettings, AreTakenFromTheFileBesideItsCopyAndNotFromTheEnvironment) {
  pointAt(NOLIST_PATH);  // never read while a settings file is there
  AdapterCopy copy;
  std::string settings = std::string("module=") + MOCK_PATH + "\ninit=configdir='sql:/tmp/beside'\n";
  makeCopy(copy, settings.c_str());
  Answer a = askAdapter(copy.library);
  ASSERT_EQ(CKR_OK, a.rv) << a.errors;
  ASSERT_NE(nullptr, a.list);
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  EXPECT_EQ(CKR_OK, a.list->C_Initialize(&args));
  EXPECT_EQ("configdir='sql:/tmp/beside'", mockLastCall("C_Initialize").initReserved);
  EXPECT_EQ("", copy.messages());
}

TEST_F(AdapterSettings, RefusedOrFailingSayWhyInTheMessagesFile) {
  struct Case {
    const char* name;
    std::string settings;
    mode_t mode;
    const char* said;       // in the messages file (null: nothing there)
    const char* errorLine;  // on standard error (null: nothing, since the messages file has it)
  };
  const Case cases[] = {
      {"a folder others may enter", std::string("module=") + MOCK_PATH + "\n", 0755, nullptr,
       "not private to this user"},
      {"no such module", "module=/nonexistent/libnone.so\n", 0700, "cannot load /nonexistent/libnone.so", nullptr},
      {"not a Cryptoki module", std::string("module=") + NOLIST_PATH + "\n", 0700, "has no C_GetFunctionList",
       nullptr},
      {"an unknown setting", "module=/x.so\ncolour=blue\n", 0700, "unknown setting \"colour=blue\"", nullptr},
      {"no module named", "init=flags=\n", 0700, "names no module", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdapterCopy copy;
    makeCopy(copy, c.settings.c_str(), c.mode);
    Answer a = askAdapter(copy.library);
    EXPECT_NE(CKR_OK, a.rv);
    EXPECT_EQ(nullptr, a.list);
    if (c.errorLine == nullptr) {
      EXPECT_EQ("", a.errors);
    } else {
      EXPECT_NE(std::string::npos, a.errors.find(c.errorLine)) << a.errors;
    }
    if (c.said == nullptr) {
      EXPECT_EQ("", copy.messages());
    } else {
      EXPECT_NE(std::string::npos, copy.messages().find(c.said)) << copy.messages();
    }
  }
}

}  // namespace

#else
TEST(Adapter, NotBuilt) {
  GTEST_SKIP() << "the adapter module is not part of this build";
}
#endif
