// The 2.01 adapter: a Cryptoki module that stands in for a newer one.
//
// A host that takes only Cryptoki 2.0 and 2.01 modules refuses a module whose
// function list says 2.40 or 3.0, although a 2.x function list keeps the 2.01
// layout and its functions keep their 2.01 signatures. This module loads the
// real one named by the environment variable PKCS11_ADAPTER_MODULE and hands
// out a copy of its function list that says 2.01. Calls go through to the
// real module's functions, with two adjustments that today's modules need:
//
// - Initialisation string. Some modules read their configuration from
//   CK_C_INITIALIZE_ARGS.pReserved and refuse C_Initialize without it. When
//   PKCS11_ADAPTER_INIT_ARGS is set (and not empty), C_Initialize passes the
//   caller's arguments with pReserved pointing at a copy of that string,
//   unless the caller gave a pReserved of its own.
// - Session handles that fit. A host whose handles are 32 bits wide cannot
//   hold a session handle beyond 2^32 - 1. When the real module hands one
//   out, the host is given a small handle of the adapter's own, translated
//   back on every session call (see the session table below).
//
// - A module that lost its device. A remote module whose server went away
//   answers every call with CKR_DEVICE_REMOVED or CKR_DEVICE_ERROR until it is
//   finalised and initialised again, which a host that never finalises cannot
//   do. When C_GetSlotList gets such an answer, the adapter does it (see
//   reconnect below) and asks once more.
// - Keys that want their PIN before each use (CKA_ALWAYS_AUTHENTICATE). A
//   2.01 host knows no context-specific login: its user login while one is
//   active is passed on as one (see adapterLogin).
// - Tokens with a protected authentication path (a PIN pad) take no PIN from
//   the host: a login without one must pass a null PIN, which a host whose
//   login always passes a PIN buffer cannot say. An empty PIN is passed as
//   null to such a token.
//
// Accepted: a real list of version 2.x with x >= 1, or 3.x (whose
// C_GetFunctionList list keeps the 2.x layout). Refused: 2.0, which a host
// takes as it is and which would be promised C_WaitForSlotEvent and locking
// arguments it does not know; 1.x; and anything from 4.0 on. A refusal makes
// C_GetFunctionList fail and writes one line to standard error saying why.
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "cryptoki.h"

// The one symbol the adapter exports, and a hidden name for the same
// function. Inside the library &C_GetFunctionList would be bound at load
// time to the first C_GetFunctionList of the process's global scope, which
// may be another module's; the hidden alias always means this one.
extern "C" {
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
__attribute__((visibility("hidden"), alias("C_GetFunctionList"))) CK_RV adapterGetFunctionList(
    CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
}

namespace {

constexpr const char* kVariable = "PKCS11_ADAPTER_MODULE";
constexpr const char* kInitArgsVariable = "PKCS11_ADAPTER_INIT_ARGS";
constexpr CK_VERSION kPresentedVersion = {2, 1};

// The list handed out, built once from the first real list accepted and
// never written again, so that a caller may read it while another thread
// asks for it anew.
std::mutex g_lock;
CK_FUNCTION_LIST g_list;
CK_FUNCTION_LIST_PTR g_real = nullptr;  // the real list g_list was copied from

// One line on standard error: the reason why no list is handed out.
__attribute__((format(printf, 1, 2))) void complain(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "pkcs11adapter: %s\n", line);
  std::fflush(stderr);
}

bool acceptedVersion(CK_VERSION v) {
  return (v.major == 2 && v.minor >= 1) || v.major == 3;
}

// Loads the configured module and takes its function list; *library is the
// loader's handle, to be kept while the list is in use. On failure the
// reason has been written out and the library let go again.
CK_RV realFunctionList(CK_FUNCTION_LIST_PTR* real, void** library) {
  const char* path = std::getenv(kVariable);
  if (path == nullptr || path[0] == '\0') {
    complain("%s is not set: it must name the Cryptoki module to adapt", kVariable);
    return CKR_GENERAL_ERROR;
  }
  // RTLD_LOCAL: the real module's symbols stay out of the global scope, so
  // its C_GetFunctionList never shadows ours for later lookups.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    complain("cannot load %s: %s", path, reason ? reason : "unknown error");
    return CKR_GENERAL_ERROR;
  }
  CK_C_GetFunctionList getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
  if (getFunctionList == nullptr) {
    complain("%s is no Cryptoki module: it has no C_GetFunctionList", path);
    dlclose(handle);
    return CKR_GENERAL_ERROR;
  }
  if (getFunctionList == &adapterGetFunctionList) {
    complain("%s names this adapter itself, not the module to adapt", kVariable);
    dlclose(handle);
    return CKR_GENERAL_ERROR;
  }
  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_RV rv = getFunctionList(&list);
  if (rv != CKR_OK || list == nullptr) {
    char code[32];
    std::snprintf(code, sizeof code, "0x%lX", rv);
    complain("C_GetFunctionList of %s failed (%s)", path, rv != CKR_OK ? code : "no list");
    dlclose(handle);
    return rv != CKR_OK ? rv : CKR_FUNCTION_FAILED;
  }
  if (!acceptedVersion(list->version)) {
    char version[16];
    std::snprintf(version, sizeof version, "%u.%u", static_cast<unsigned>(list->version.major),
                  static_cast<unsigned>(list->version.minor));
    complain("%s says Cryptoki %s; only 2.1 and later 2.x, or 3.x, can be presented as 2.01", path, version);
    dlclose(handle);
    return CKR_FUNCTION_FAILED;
  }
  *real = list;
  *library = handle;
  return CKR_OK;
}

// ---------------------------------------------------------------------------
// C_Initialize with the configured initialisation string.

// The copy of PKCS11_ADAPTER_INIT_ARGS the module was last given. A module
// may keep the pointer, so a copy is never freed; a new one is made only
// when the setting has changed since.
char* g_initString = nullptr;

// The arguments of the last C_Initialize that succeeded, for reconnect.
bool g_initialized = false;
bool g_initArgsGiven = false;
CK_C_INITIALIZE_ARGS g_initArgs{};

CK_RV initializeAndKeep(CK_C_INITIALIZE_ARGS* args) {
  CK_RV rv = g_real->C_Initialize(args);
  if (rv == CKR_OK) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_initialized = true;
    g_initArgsGiven = args != nullptr;
    if (args != nullptr) g_initArgs = *args;
  }
  return rv;
}

CK_RV adapterInitialize(CK_VOID_PTR pInitArgs) {
  const char* setting = std::getenv(kInitArgsVariable);
  CK_C_INITIALIZE_ARGS* caller = static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
  if (setting == nullptr || setting[0] == '\0' || (caller != nullptr && caller->pReserved != nullptr)) {
    return initializeAndKeep(caller);
  }
  // Null arguments and all-null arguments with no flags say the same: no
  // locking is promised. The caller's own arguments are kept otherwise.
  CK_C_INITIALIZE_ARGS args{};
  if (caller != nullptr) args = *caller;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_initString == nullptr || std::strcmp(g_initString, setting) != 0) {
      char* copy = strdup(setting);
      if (copy == nullptr) return CKR_HOST_MEMORY;
      g_initString = copy;
    }
    args.pReserved = g_initString;
  }
  return initializeAndKeep(&args);
}

// ---------------------------------------------------------------------------
// The session table.
//
// The host sees the handle it was given ("handed"); the real module sees its
// own. Every open session is kept in a small locked table, entered at
// C_OpenSession and removed at C_CloseSession, C_CloseAllSessions of its slot
// and C_Finalize; a handle that fits is handed as it is. As long as the
// module has handed out no session handle beyond 32 bits, the two handles
// are the same and the other session calls pass without any lock: their only
// cost is one atomic load. From the first wide handle on, a wide handle is
// handed as a small one of the adapter's own that no open session uses, and
// every session call looks its handle up in the table.

constexpr CK_ULONG kLargestFit = 0xFFFFFFFFUL;

struct Session {
  CK_SESSION_HANDLE real;
  CK_SLOT_ID slot;
};

std::atomic<bool> g_translating{false};  // a wide handle was seen: session calls look up the table
std::mutex g_sessionLock;
std::map<CK_SESSION_HANDLE, Session> g_sessions;  // the open sessions, by handed handle
CK_SESSION_HANDLE g_nextHandle = 1;               // where the search for a free small handle starts

bool fits(CK_SESSION_HANDLE h) {
  return h <= kLargestFit;
}

// The real handle behind the one the host gave; a handle not in the table
// goes to the module unchanged, which answers it as it would.
CK_SESSION_HANDLE realSession(CK_SESSION_HANDLE handed) {
  if (!g_translating.load(std::memory_order_acquire)) return handed;
  std::lock_guard<std::mutex> hold(g_sessionLock);
  auto it = g_sessions.find(handed);
  return it == g_sessions.end() ? handed : it->second.real;
}

// A small handle that no open session uses (the caller holds the lock); 0
// when all 2^32 - 1 are taken. The search goes on from the last one handed,
// so that a handle just closed is not handed again at once.
CK_SESSION_HANDLE freeHandle() {
  for (CK_ULONG tries = 0; tries < kLargestFit; tries++) {
    CK_SESSION_HANDLE h = g_nextHandle;
    g_nextHandle = (h == kLargestFit) ? 1 : h + 1;
    if (g_sessions.find(h) == g_sessions.end()) return h;
  }
  return 0;
}

CK_RV adapterOpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                         CK_SESSION_HANDLE_PTR phSession) {
  CK_RV rv = g_real->C_OpenSession(slotID, flags, pApplication, Notify, phSession);
  if (rv != CKR_OK || phSession == nullptr) return rv;
  CK_SESSION_HANDLE real = *phSession;
  std::lock_guard<std::mutex> hold(g_sessionLock);
  CK_SESSION_HANDLE handed = real;
  // A wide handle, or one that is already handed for another session.
  if (!fits(real) || g_sessions.find(real) != g_sessions.end()) {
    handed = freeHandle();
    if (handed == 0) {
      g_real->C_CloseSession(real);
      return CKR_SESSION_COUNT;
    }
    g_translating.store(true, std::memory_order_release);
  }
  g_sessions[handed] = Session{real, slotID};
  *phSession = handed;
  return rv;
}

// Codes after which the module holds no such session any more.
bool sessionGone(CK_RV rv) {
  return rv == CKR_OK || rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_SESSION_CLOSED;
}

CK_RV adapterCloseSession(CK_SESSION_HANDLE hSession) {
  CK_SESSION_HANDLE real = realSession(hSession);
  CK_RV rv = g_real->C_CloseSession(real);
  if (sessionGone(rv)) {
    std::lock_guard<std::mutex> hold(g_sessionLock);
    auto it = g_sessions.find(hSession);
    // Another thread may have closed it and had the handle handed anew.
    if (it != g_sessions.end() && it->second.real == real) g_sessions.erase(it);
  }
  return rv;
}

CK_RV adapterCloseAllSessions(CK_SLOT_ID slotID) {
  CK_RV rv = g_real->C_CloseAllSessions(slotID);
  if (rv == CKR_OK) {
    std::lock_guard<std::mutex> hold(g_sessionLock);
    for (auto it = g_sessions.begin(); it != g_sessions.end();) {
      it = (it->second.slot == slotID) ? g_sessions.erase(it) : std::next(it);
    }
  }
  return rv;
}

CK_RV adapterFinalize(CK_VOID_PTR pReserved) {
  CK_RV rv = g_real->C_Finalize(pReserved);
  if (rv == CKR_OK) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_initialized = false;
    }
    std::lock_guard<std::mutex> hold(g_sessionLock);
    g_sessions.clear();
  }
  return rv;
}

// ---------------------------------------------------------------------------
// Reconnecting a module that lost its device.
//
// The module is finalised and initialised again with the arguments it was
// last initialised with. Every session the host had is gone with it; their
// handles stay in the table, marked dead (real handle 0, which no module
// hands out), so that a host still using one gets CKR_SESSION_HANDLE_INVALID
// and a new session is never handed a handle the host used before.

std::mutex g_reconnectLock;

bool deviceGone(CK_RV rv) {
  return rv == CKR_DEVICE_REMOVED || rv == CKR_DEVICE_ERROR;
}

CK_RV reconnect() {
  CK_C_INITIALIZE_ARGS args{};
  bool given;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    given = g_initArgsGiven;
    args = g_initArgs;
  }
  g_real->C_Finalize(nullptr);
  {
    std::lock_guard<std::mutex> hold(g_sessionLock);
    for (auto& entry : g_sessions) entry.second.real = 0;
    if (!g_sessions.empty()) g_translating.store(true, std::memory_order_release);
  }
  CK_RV rv = g_real->C_Initialize(given ? &args : nullptr);
  if (rv != CKR_OK) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_initialized = false;
  }
  return rv;
}

// Set from a reconnection until the module shows a slot again: a remote
// module initialised while its server is still away comes up without slots,
// and is reconnected again when next asked for them.
std::atomic<bool> g_lostDevice{false};

CK_RV adapterGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  CK_RV rv = g_real->C_GetSlotList(tokenPresent, pSlotList, pulCount);
  bool empty = rv == CKR_OK && pulCount != nullptr && *pulCount == 0;
  if (!deviceGone(rv) && !(empty && g_lostDevice.load())) {
    if (rv == CKR_OK && !empty) g_lostDevice.store(false);
    return rv;
  }
  std::lock_guard<std::mutex> one(g_reconnectLock);
  if (deviceGone(rv)) {
    // Another thread may have reconnected meanwhile.
    rv = g_real->C_GetSlotList(tokenPresent, pSlotList, pulCount);
    if (!deviceGone(rv)) return rv;
  }
  CK_RV first = rv;
  if (reconnect() != CKR_OK) return first;
  rv = g_real->C_GetSlotList(tokenPresent, pSlotList, pulCount);
  g_lostDevice.store(rv != CKR_OK || pulCount == nullptr || *pulCount == 0);
  return rv;
}

// C_Login. A user login in a session where the user is logged in already is
// tried once more as the context-specific login (CKU_CONTEXT_SPECIFIC of
// later versions), which a key with CKA_ALWAYS_AUTHENTICATE wants right after
// its operation started. Its own answer is kept when it logged in or judged
// the PIN; without such an operation the module refuses it, and the host gets
// CKR_USER_ALREADY_LOGGED_IN as before.
constexpr CK_USER_TYPE kContextSpecific = 2;

// Whether the session's token has a protected authentication path.
bool protectedPath(CK_SESSION_HANDLE real) {
  CK_SESSION_INFO session{};
  CK_TOKEN_INFO token{};
  return g_real->C_GetSessionInfo(real, &session) == CKR_OK &&
         g_real->C_GetTokenInfo(session.slotID, &token) == CKR_OK &&
         (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
}

CK_RV adapterLogin(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  CK_SESSION_HANDLE real = realSession(hSession);
  if (pPin != nullptr && ulPinLen == 0 && protectedPath(real)) pPin = nullptr;
  CK_RV rv = g_real->C_Login(real, userType, pPin, ulPinLen);
  if (rv != CKR_USER_ALREADY_LOGGED_IN || userType != CKU_USER) return rv;
  CK_RV context = g_real->C_Login(real, kContextSpecific, pPin, ulPinLen);
  if (context == CKR_OK || context == CKR_PIN_INCORRECT || context == CKR_PIN_LOCKED || context == CKR_PIN_EXPIRED) {
    return context;
  }
  return rv;
}

// Every other function whose first parameter is a session handle: the real
// module's, called with the real handle.
template <typename F, F CK_FUNCTION_LIST::*entry>
struct SessionCall;

template <typename... A, CK_RV (CK_CALL* CK_FUNCTION_LIST::*entry)(CK_SESSION_HANDLE, A...)>
struct SessionCall<CK_RV(CK_CALL*)(CK_SESSION_HANDLE, A...), entry> {
  static CK_RV CK_CALL call(CK_SESSION_HANDLE hSession, A... args) {
    return (g_real->*entry)(realSession(hSession), args...);
  }
};

// clang-format off
#define ADAPTER_SESSION_FUNCTIONS(X)                                                           \
  X(C_InitPIN) X(C_SetPIN) X(C_GetSessionInfo) X(C_GetOperationState) X(C_SetOperationState)  \
  X(C_Logout) X(C_CreateObject) X(C_CopyObject) X(C_DestroyObject)                 \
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

// The list handed out: the real one under version 2.01, with the adapter's
// functions where it adjusts calls. An entry the real list leaves empty
// stays empty.
void buildList(CK_FUNCTION_LIST_PTR real) {
  g_list = *real;
  g_list.version = kPresentedVersion;
  g_list.C_GetFunctionList = &adapterGetFunctionList;
#define ADAPTER_OWN(name, function) \
  if (real->name != nullptr) g_list.name = &function;
  ADAPTER_OWN(C_Initialize, adapterInitialize)
  ADAPTER_OWN(C_Finalize, adapterFinalize)
  ADAPTER_OWN(C_OpenSession, adapterOpenSession)
  ADAPTER_OWN(C_CloseSession, adapterCloseSession)
  ADAPTER_OWN(C_CloseAllSessions, adapterCloseAllSessions)
  ADAPTER_OWN(C_GetSlotList, adapterGetSlotList)
  ADAPTER_OWN(C_Login, adapterLogin)
#undef ADAPTER_OWN
#define ADAPTER_TRANSLATED(name) \
  if (real->name != nullptr) g_list.name = &SessionCall<CK_##name, &CK_FUNCTION_LIST::name>::call;
  ADAPTER_SESSION_FUNCTIONS(ADAPTER_TRANSLATED)
#undef ADAPTER_TRANSLATED
}

}  // namespace

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
  if (ppFunctionList == nullptr) return CKR_ARGUMENTS_BAD;
  std::lock_guard<std::mutex> hold(g_lock);
  CK_FUNCTION_LIST_PTR real = nullptr;
  void* library = nullptr;
  CK_RV rv = realFunctionList(&real, &library);
  if (rv != CKR_OK) return rv;
  if (g_real == nullptr) {
    // The module stays loaded from here on, since its functions are in the list.
    g_real = real;
    buildList(real);
  } else {
    // Asked again: the first load keeps the module, this one is let go.
    dlclose(library);
    if (g_real != real) {
      complain("%s now names another module than the one adapted first", kVariable);
      return CKR_GENERAL_ERROR;
    }
  }
  *ppFunctionList = &g_list;
  return CKR_OK;
}
