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
// Where the settings come from. A copy of the adapter made for one module
// finds them in the file adapter.settings beside itself ("module=PATH" and
// optionally "init=STRING", one a line), which the host wrote into a folder
// that only this user can enter; the folder and the file are checked for
// that before they are read, and the adapter then writes its messages to
// adapter.messages there, for the host to read, instead of standard error.
// Without such a file the settings come from the environment, as
// PKCS11_ADAPTER_MODULE and PKCS11_ADAPTER_INIT_ARGS.
//
// The real module's list: where the module exports C_GetInterface, the list
// of its "PKCS 11" interface of version 3.0, else of any version; otherwise,
// or when it has none, C_GetFunctionList's. Only the 2.x part of a list is
// read, whatever version it says: the 2.01 functions are all a 2.01 host
// calls, and a list's version does not tell its length.
//
// After a C_Finalize that worked, every call but C_Initialize answers
// CKR_CRYPTOKI_NOT_INITIALIZED until a C_Initialize works again: a host's
// stale objects never reach a module that someone else initialised anew.
// C_Finalize first waits for the calls in flight through the adapter (see
// the gate below), so that the module is never finalised under a running
// call.
//
// A module that another part of the process initialised already (its
// C_Initialize answers CKR_CRYPTOKI_ALREADY_INITIALIZED, and not because
// this adapter initialised it) is shared: C_Initialize answers CKR_OK, and
// C_Finalize leaves the module initialised for its other users, closing
// only the sessions opened through the adapter.
//
// The environment's settings are taken only where it can be trusted:
// in a process that runs with more privileges than its caller (setuid,
// setgid, file capabilities: AT_SECURE) they are refused, since the caller
// would name the module that the privileged process loads.
//
// An entry the real list leaves empty is never handed on empty: the adapter
// answers CKR_FUNCTION_NOT_SUPPORTED there, as a module without the function
// would.
//
// Accepted: a real list of version 2.x with x >= 1, or 3.x (whose
// C_GetFunctionList list keeps the 2.x layout). Refused: 2.0, which a host
// takes as it is and which would be promised C_WaitForSlotEvent and locking
// arguments it does not know; 1.x; and anything from 4.0 on. A refusal makes
// C_GetFunctionList fail and writes one line saying why (see complain).
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <jni.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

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
// The host layer's one native function, which only this library exports besides C_GetFunctionList.
constexpr const char* kLifecycleSymbol = "Java_com_ostrel_pkcs11_nat_ModuleLifecycle_finalizeModule";

// The list handed out, built once from the first real list accepted and
// never written again, so that a caller may read it while another thread
// asks for it anew.
std::mutex g_lock;
CK_FUNCTION_LIST g_list;
CK_FUNCTION_LIST_PTR g_real = nullptr;  // the real list g_list was copied from

// The folder of this copy of the adapter when it was made for one module
// (its settings file was found and trusted there); empty otherwise.
std::string g_folder;

// One line naming the reason why no list is handed out: in the messages file
// of the folder, where the host that made this copy reads it and tells its
// caller; else (or when it cannot be written) on standard error.
__attribute__((format(printf, 1, 2))) void complain(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (!g_folder.empty()) {
    int fd =
        open((g_folder + "/adapter.messages").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::string text = std::string(line) + "\n";
      ssize_t written = write(fd, text.data(), text.size());
      close(fd);
      if (written == static_cast<ssize_t>(text.size())) return;
    }
  }
  std::fprintf(stderr, "pkcs11adapter: %s\n", line);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// The settings file beside this copy of the adapter.

constexpr const char* kSettingsFile = "adapter.settings";

struct Settings {
  bool found = false;  // a settings file was there (and then the environment is not read)
  bool usable = false;
  std::string module, init;
  bool hasInit = false;
};

// Where this copy of the adapter was loaded from: the path the loader was given.
std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&adapterGetFunctionList), &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Whether st belongs to this process's user and no one else may change it.
bool privateTo(const struct stat& st, mode_t forbidden) {
  return st.st_uid == geteuid() && (st.st_mode & forbidden) == 0;
}

// Reads the settings file, when there is one, after checking that only this
// user can have written it: the folder this user's and closed to all others,
// the file a regular file of this user's that nobody else may write.
Settings readSettings() {
  Settings settings;
  std::string folder = ownFolder();
  if (folder.empty()) return settings;
  std::string path = folder + "/" + kSettingsFile;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return settings;
  settings.found = true;
  struct stat dir {};
  if (lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || !privateTo(dir, S_IRWXG | S_IRWXO)) {
    complain("%s is not read: the folder %s is not private to this user", path.c_str(), folder.c_str());
    return settings;
  }
  g_folder = folder;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !privateTo(st, S_IWGRP | S_IWOTH)) {
    if (fd >= 0) close(fd);
    complain("%s is not read: not a regular file of this user's that only this user may write", path.c_str());
    return settings;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
    text.append(buffer, static_cast<size_t>(n));
  close(fd);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("module=", 0) == 0) {
      settings.module = line.substr(7);
    } else if (line.rfind("init=", 0) == 0) {
      settings.init = line.substr(5);
      settings.hasInit = true;
    } else if (!line.empty()) {
      complain("%s: unknown setting \"%.40s\"", path.c_str(), line.c_str());
      return settings;
    }
  }
  if (settings.module.empty()) {
    complain("%s names no module", path.c_str());
    return settings;
  }
  settings.usable = true;
  return settings;
}

// The settings as read once, at the first C_GetFunctionList (under g_lock).
Settings g_settings;
bool g_settingsRead = false;

// A setting from the environment; null when unset, empty, or refused in a
// privileged process (said on standard error, and *refused set).
const char* setting(const char* name, bool* refused = nullptr) {
  const char* value = secure_getenv(name);
  if (value != nullptr && value[0] != '\0') return value;
  if (getauxval(AT_SECURE) != 0 && std::getenv(name) != nullptr) {
    complain("%s is ignored: this process runs with privileges its caller does not have", name);
    if (refused != nullptr) *refused = true;
  }
  return nullptr;
}

bool acceptedVersion(CK_VERSION v) {
  return (v.major == 2 && v.minor >= 1) || v.major == 3;
}

// The "PKCS 11" interface of a module that exports C_GetInterface.
struct Interface {
  CK_UTF8CHAR_PTR pInterfaceName;
  CK_VOID_PTR pFunctionList;
  CK_FLAGS flags;
};
typedef CK_RV(CK_CALL* GetInterface)(CK_UTF8CHAR_PTR pInterfaceName, CK_VERSION_PTR pVersion, Interface** ppInterface,
                                     CK_FLAGS flags);

// The list of the module's "PKCS 11" interface, 3.0 first, then any version;
// null when the module exports no C_GetInterface or offers none that fits
// (then C_GetFunctionList is asked). Its entries past the 2.x part are
// never read.
CK_FUNCTION_LIST_PTR interfaceList(void* handle) {
  GetInterface getInterface = reinterpret_cast<GetInterface>(dlsym(handle, "C_GetInterface"));
  if (getInterface == nullptr) return nullptr;
  static CK_UTF8CHAR name[] = "PKCS 11";
  CK_VERSION three = {3, 0};
  for (CK_VERSION_PTR version : {&three, static_cast<CK_VERSION_PTR>(nullptr)}) {
    Interface* found = nullptr;
    CK_RV rv = getInterface(name, version, &found, 0);
    if (rv == CKR_FUNCTION_NOT_SUPPORTED) return nullptr;
    if (rv != CKR_OK || found == nullptr || found->pFunctionList == nullptr) continue;
    CK_FUNCTION_LIST_PTR list = static_cast<CK_FUNCTION_LIST_PTR>(found->pFunctionList);
    if (acceptedVersion(list->version)) return list;
  }
  return nullptr;
}

// Loads the configured module and takes its function list; *library is the
// loader's handle, to be kept while the list is in use. On failure the
// reason has been written out and the library let go again.
CK_RV realFunctionList(CK_FUNCTION_LIST_PTR* real, void** library) {
  if (!g_settingsRead) {
    g_settings = readSettings();
    g_settingsRead = true;
  }
  const char* path = nullptr;
  if (g_settings.found) {
    if (!g_settings.usable) return CKR_GENERAL_ERROR;
    path = g_settings.module.c_str();
  } else {
    bool refused = false;
    path = setting(kVariable, &refused);
    if (path == nullptr) {
      if (refused) return CKR_GENERAL_ERROR;
      complain("%s is not set: it must name the Cryptoki module to adapt", kVariable);
      return CKR_GENERAL_ERROR;
    }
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
    complain("%s names this adapter itself, not the module to adapt", g_settings.found ? path : kVariable);
    dlclose(handle);
    return CKR_GENERAL_ERROR;
  }
  // Another copy of the adapter (it alone has the host layer's function):
  // adapting it again would only add a second layer. A host binds it directly.
  if (dlsym(handle, kLifecycleSymbol) != nullptr) {
    complain("%s is a copy of the 2.01 adapter, which is bound as it is", path);
    dlclose(handle);
    return CKR_GENERAL_ERROR;
  }
  CK_FUNCTION_LIST_PTR list = interfaceList(handle);
  CK_RV rv = list != nullptr ? CKR_OK : getFunctionList(&list);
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
// The gate: the calls in flight, and closed from C_Finalize on.
//
// Every call through the list (but C_Initialize, C_Finalize and
// C_GetFunctionList) passes the gate for as long as it runs in the module.
// C_Finalize closes the gate, so that no call enters any more, waits until
// the calls in flight have left, and only then finalises the module: a
// module finalised under a running call frees what that call is using. From
// a C_Finalize that worked until a C_Initialize that works, every call
// answers CKR_CRYPTOKI_NOT_INITIALIZED.
//
// The count is striped by CPU, each stripe on a cache line of its own: a
// call changes only the stripe of the CPU it entered on (one uncontended
// atomic add on the way in and one on the way out, and a read of the closed
// flag, which only C_Finalize writes), so threads on different CPUs never
// share a written line. One counter for all would move its line between the
// calling cores at every call. The sum over the stripes is exact once the
// gate is closed: an entry either sees the gate closed and leaves again, or
// its add comes before the close in the order of these sequentially
// consistent operations and is seen by the count after it.
class Gate {
 public:
  // The stripe entered, or -1 when the gate is closed (nothing is held then).
  int enter() {
    int cpu = sched_getcpu();
    int stripe = cpu < 0 ? 0 : cpu % kStripes;
    stripes_[stripe].calls.fetch_add(1);
    if (closed_.load()) {
      stripes_[stripe].calls.fetch_sub(1);
      return -1;
    }
    return stripe;
  }
  void leave(int stripe) { stripes_[stripe].calls.fetch_sub(1); }
  bool closed() const { return closed_.load(std::memory_order_acquire); }

  // Closes the gate and waits for the calls in flight to leave; false when
  // it was closed already.
  bool closeAndDrain() {
    if (closed_.exchange(true)) return false;
    for (unsigned spins = 0; inFlight() != 0; spins++) {
      if (spins < 1000) {
        sched_yield();
      } else {
        struct timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
      }
    }
    return true;
  }
  void open() { closed_.store(false); }

 private:
  static constexpr int kStripes = 64;
  struct alignas(64) Stripe {
    std::atomic<long> calls{0};
  };
  long inFlight() const {
    long sum = 0;
    for (const Stripe& s : stripes_) sum += s.calls.load();
    return sum;
  }
  Stripe stripes_[kStripes];
  alignas(64) std::atomic<bool> closed_{false};
};

Gate g_gate;

// One call through the gate, for as long as it lives: false when refused.
class InFlight {
 public:
  InFlight() : stripe_(g_gate.enter()) {}
  ~InFlight() {
    if (stripe_ >= 0) g_gate.leave(stripe_);
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  explicit operator bool() const { return stripe_ >= 0; }

 private:
  int stripe_;
};

// ---------------------------------------------------------------------------
// C_Initialize with the configured initialisation string.

// The copy of PKCS11_ADAPTER_INIT_ARGS the module was last given. A module
// may keep the pointer, so a copy is never freed; a new one is made only
// when the setting has changed since.
char* g_initString = nullptr;

CK_RV initializeReal(CK_VOID_PTR pInitArgs);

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

// Set when the module had been initialised by another part of the process
// (another provider, another binding, NSS itself) before this adapter's
// C_Initialize: it is used as it is, and never finalised from here.
bool g_shared = false;

// One C_Initialize or C_Finalize at a time.
std::mutex g_lifecycleLock;

CK_RV adapterInitialize(CK_VOID_PTR pInitArgs) {
  std::lock_guard<std::mutex> one(g_lifecycleLock);
  bool here;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    here = g_initialized;
  }
  CK_RV rv = initializeReal(pInitArgs);
  // Initialised already, and not through this adapter: shared, not failed.
  if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED && !here) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_initialized = true;
    g_shared = true;
    rv = CKR_OK;
  }
  if (rv == CKR_OK) g_gate.open();
  return rv;
}

CK_RV initializeReal(CK_VOID_PTR pInitArgs) {
  const char* initString = g_settings.found
                               ? (g_settings.hasInit && !g_settings.init.empty() ? g_settings.init.c_str() : nullptr)
                               : setting(kInitArgsVariable);
  CK_C_INITIALIZE_ARGS* caller = static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
  if (initString == nullptr || (caller != nullptr && caller->pReserved != nullptr)) {
    return initializeAndKeep(caller);
  }
  // Null arguments and all-null arguments with no flags say the same: no
  // locking is promised. The caller's own arguments are kept otherwise.
  CK_C_INITIALIZE_ARGS args{};
  if (caller != nullptr) args = *caller;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_initString == nullptr || std::strcmp(g_initString, initString) != 0) {
      char* copy = strdup(initString);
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

// The real handle behind the one the host gave, in *real. Once handles are
// translated, a handle not in the table names no open session: passing it
// on could reach a session the module handed out under that number, so it
// is refused (false) instead.
bool realSession(CK_SESSION_HANDLE handed, CK_SESSION_HANDLE* real) {
  *real = handed;
  if (!g_translating.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> hold(g_sessionLock);
  auto it = g_sessions.find(handed);
  if (it == g_sessions.end()) return false;
  *real = it->second.real;
  return true;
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
  InFlight inFlight;
  if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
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
  InFlight inFlight;
  if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
  CK_SESSION_HANDLE real = 0;
  if (!realSession(hSession, &real)) return CKR_SESSION_HANDLE_INVALID;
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
  InFlight inFlight;
  if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
  CK_RV rv = g_real->C_CloseAllSessions(slotID);
  if (rv == CKR_OK) {
    std::lock_guard<std::mutex> hold(g_sessionLock);
    for (auto it = g_sessions.begin(); it != g_sessions.end();) {
      it = (it->second.slot == slotID) ? g_sessions.erase(it) : std::next(it);
    }
  }
  return rv;
}

// The sessions this adapter opened, closed in the module: those of a shared
// module outlive this adapter's C_Finalize otherwise.
void closeOwnSessions() {
  std::lock_guard<std::mutex> hold(g_sessionLock);
  for (auto& entry : g_sessions) {
    if (entry.second.real != 0) g_real->C_CloseSession(entry.second.real);
  }
}

// C_Finalize: the gate is closed and the calls in flight are waited for
// first; a shared module keeps running for its other users, without the
// sessions opened here. When the module refuses, the gate opens again.
CK_RV adapterFinalize(CK_VOID_PTR pReserved) {
  std::lock_guard<std::mutex> one(g_lifecycleLock);
  if (!g_gate.closeAndDrain()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  bool shared;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    shared = g_shared;
  }
  CK_RV rv = CKR_OK;
  if (!shared) {
    rv = g_real->C_Finalize(pReserved);
  } else if (pReserved != nullptr) {
    rv = CKR_ARGUMENTS_BAD;
  } else {
    closeOwnSessions();
  }
  if (rv != CKR_OK) {
    g_gate.open();
    return rv;
  }
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_initialized = false;
    g_shared = false;
  }
  std::lock_guard<std::mutex> hold(g_sessionLock);
  g_sessions.clear();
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
    // A shared module is not this adapter's to finalise, not even to revive it.
    if (g_shared) return CKR_DEVICE_REMOVED;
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
  InFlight inFlight;
  if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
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
  return g_real->C_GetSessionInfo != nullptr && g_real->C_GetTokenInfo != nullptr &&
         g_real->C_GetSessionInfo(real, &session) == CKR_OK &&
         g_real->C_GetTokenInfo(session.slotID, &token) == CKR_OK &&
         (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
}

CK_RV adapterLogin(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  InFlight inFlight;
  if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
  CK_SESSION_HANDLE real = 0;
  if (!realSession(hSession, &real)) return CKR_SESSION_HANDLE_INVALID;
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
    InFlight inFlight;
    if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
    CK_SESSION_HANDLE real = 0;
    if (!realSession(hSession, &real)) return CKR_SESSION_HANDLE_INVALID;
    return (g_real->*entry)(real, args...);
  }
};

// Every other function but C_GetFunctionList: the real module's, while not finalised.
template <typename F, F CK_FUNCTION_LIST::*entry>
struct GuardedCall;

template <typename... A, CK_RV (CK_CALL* CK_FUNCTION_LIST::*entry)(A...)>
struct GuardedCall<CK_RV(CK_CALL*)(A...), entry> {
  static CK_RV CK_CALL call(A... args) {
    InFlight inFlight;
    if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
    return (g_real->*entry)(args...);
  }
};

// C_WaitForSlotEvent. A wait that blocks is not held in the gate: C_Finalize
// is what ends it (the module then answers CKR_CRYPTOKI_NOT_INITIALIZED), so
// C_Finalize must not wait for it.
CK_RV adapterWaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
  if ((flags & CKF_DONT_BLOCK) == 0) {
    if (g_gate.closed()) return CKR_CRYPTOKI_NOT_INITIALIZED;
    return g_real->C_WaitForSlotEvent(flags, pSlot, pReserved);
  }
  InFlight inFlight;
  if (!inFlight) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return g_real->C_WaitForSlotEvent(flags, pSlot, pReserved);
}

// clang-format off
#define ADAPTER_GUARDED_FUNCTIONS(X)                                                     \
  X(C_GetInfo) X(C_GetSlotInfo) X(C_GetTokenInfo) X(C_GetMechanismList) \
  X(C_GetMechanismInfo) X(C_InitToken)
// clang-format on

// The entry for a function the real list leaves empty.
template <typename F>
struct Unsupported;

template <typename... A>
struct Unsupported<CK_RV(CK_CALL*)(A...)> {
  static CK_RV CK_CALL call(A...) { return CKR_FUNCTION_NOT_SUPPORTED; }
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

// The list handed out: the adapter's own functions under version 2.01, each
// calling the real module's. An entry the real list leaves empty answers
// CKR_FUNCTION_NOT_SUPPORTED. Only the 2.x part of the real list is read.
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
  ADAPTER_OWN(C_WaitForSlotEvent, adapterWaitForSlotEvent)
#undef ADAPTER_OWN
#define ADAPTER_TRANSLATED(name) \
  if (real->name != nullptr) g_list.name = &SessionCall<CK_##name, &CK_FUNCTION_LIST::name>::call;
  ADAPTER_SESSION_FUNCTIONS(ADAPTER_TRANSLATED)
#undef ADAPTER_TRANSLATED
#define ADAPTER_GUARDED(name) \
  if (real->name != nullptr) g_list.name = &GuardedCall<CK_##name, &CK_FUNCTION_LIST::name>::call;
  ADAPTER_GUARDED_FUNCTIONS(ADAPTER_GUARDED)
#undef ADAPTER_GUARDED
#define ADAPTER_NOT_EMPTY(name, params) \
  if (g_list.name == nullptr) g_list.name = &Unsupported<CK_##name>::call;
  CK_FUNCTIONS(ADAPTER_NOT_EMPTY)
#undef ADAPTER_NOT_EMPTY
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
      complain("%s now names another module than the one adapted first",
               g_settings.found ? "the settings file" : kVariable);
      return CKR_GENERAL_ERROR;
    }
  }
  *ppFunctionList = &g_list;
  return CKR_OK;
}

// ---------------------------------------------------------------------------
// For the Java host layer: C_Finalize of a bound module, reached through its
// function list. The bridge has no native method for it (its set of native
// methods is fixed), and the host layer loads this library for the bindings
// it makes anyway; the function reads no state of the adapter, so any copy
// of the library serves any module, adapted or bound directly.
extern "C" JNIEXPORT jlong JNICALL Java_com_ostrel_pkcs11_nat_ModuleLifecycle_finalizeModule(JNIEnv*, jclass,
                                                                                             jlong functionList) {
  CK_FUNCTION_LIST_PTR list = reinterpret_cast<CK_FUNCTION_LIST_PTR>(static_cast<intptr_t>(functionList));
  if (list == nullptr) return static_cast<jlong>(CKR_ARGUMENTS_BAD);
  if (list->C_Finalize == nullptr) return static_cast<jlong>(CKR_FUNCTION_NOT_SUPPORTED);
  return static_cast<jlong>(list->C_Finalize(nullptr));
}
