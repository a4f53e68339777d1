// A Cryptoki module for failure-path tests: it forwards every call to a real module and
// fails the calls a plan names, and it counts what is left open behind it.
//
//   P11FAULTS_MODULE  the real module's path (required)
//   P11FAULTS_PLAN    a plan file, re-read whenever it is replaced; one rule per line:
//                       <C_function|*> <n> <code> [on]
//                     the n-th call of that function (any function for *) counted from when
//                     the plan was read answers <code> (hex or decimal) without reaching the
//                     module; with "on", that call and every later one do (a lost token).
//                     Lines starting with # are comments.
//   <plan>.stats      rewritten after every call: "sessions N" (open sessions), "objects N"
//                     (session objects alive in them) and "calls C_Name N" per function called
//                     since the plan was read.
//
// Failures are injected before the module is reached, so the module's own state stays
// consistent; what a caller leaves behind after a failure is its own doing.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cryptoki.h"

#define FAULTS_EXPORT extern "C" __attribute__((visibility("default")))

FAULTS_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

namespace {

enum Function : int {
#define FAULTS_ENUM(name, params) F_##name,
  CK_FUNCTIONS(FAULTS_ENUM)
#undef FAULTS_ENUM
      kFunctionCount
};

const char* const kNames[] = {
#define FAULTS_NAME(name, params) #name,
    CK_FUNCTIONS(FAULTS_NAME)
#undef FAULTS_NAME
};

struct Rule {
  int function;  // -1: any
  unsigned long nth;
  CK_RV code;
  bool onwards;
};

struct State {
  std::mutex lock;
  CK_FUNCTION_LIST real{};
  CK_FUNCTION_LIST list{};
  bool loaded = false;
  std::string planPath;
  struct stat planStat {};
  bool planSeen = false;
  std::vector<Rule> rules;
  unsigned long calls[kFunctionCount] = {};
  unsigned long anyCalls = 0;
  std::map<CK_SESSION_HANDLE, CK_SLOT_ID> sessions;
  std::map<CK_OBJECT_HANDLE, CK_SESSION_HANDLE> objects;  // session objects and their session
};

State& st() {
  static State* s = new State();  // never destroyed: the JVM may call in at exit
  return *s;
}

int functionByName(const std::string& name) {
  for (int i = 0; i < kFunctionCount; i++) {
    if (name == kNames[i]) return i;
  }
  return -2;
}

// Re-reads the plan when the file was replaced or changed; counting starts again then.
void refreshPlan(State& s) {
  if (s.planPath.empty()) return;
  struct stat now {};
  if (stat(s.planPath.c_str(), &now) != 0) {
    if (s.planSeen) {
      s.rules.clear();
      s.planSeen = false;
    }
    return;
  }
  if (s.planSeen && now.st_ino == s.planStat.st_ino && now.st_mtim.tv_sec == s.planStat.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == s.planStat.st_mtim.tv_nsec && now.st_size == s.planStat.st_size) {
    return;
  }
  s.planStat = now;
  s.planSeen = true;
  s.rules.clear();
  std::memset(s.calls, 0, sizeof s.calls);
  s.anyCalls = 0;
  std::ifstream in(s.planPath);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, code, onwards;
    unsigned long nth = 0;
    if (!(words >> name) || name[0] == '#') continue;
    if (!(words >> nth >> code)) continue;
    words >> onwards;
    Rule r{name == "*" ? -1 : functionByName(name), nth, static_cast<CK_RV>(std::strtoul(code.c_str(), nullptr, 0)),
           onwards == "on"};
    if (r.function != -2) s.rules.push_back(r);
  }
}

void writeStats(State& s) {
  if (s.planPath.empty()) return;
  std::string path = s.planPath + ".stats";
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, "sessions %zu\nobjects %zu\n", s.sessions.size(), s.objects.size());
  for (int i = 0; i < kFunctionCount; i++) {
    if (s.calls[i] != 0) std::fprintf(f, "calls %s %lu\n", kNames[i], s.calls[i]);
  }
  std::fclose(f);
  std::rename(tmp.c_str(), path.c_str());
}

// Counts the call and says whether the plan fails it, and with what.
bool injected(int function, CK_RV* code) {
  State& s = st();
  refreshPlan(s);
  unsigned long n = ++s.calls[function];
  unsigned long any = ++s.anyCalls;
  for (const Rule& r : s.rules) {
    unsigned long count = r.function == -1 ? any : (r.function == function ? n : 0);
    if (count == 0) continue;
    if (count == r.nth || (r.onwards && count > r.nth)) {
      *code = r.code;
      return true;
    }
  }
  return false;
}

// A new object is counted when the module says it is a session object.
void created(State& s, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  CK_BBOOL onToken = CK_FALSE;
  CK_ATTRIBUTE a = {CKA_TOKEN, &onToken, sizeof onToken};
  if (s.real.C_GetAttributeValue(session, object, &a, 1) == CKR_OK && onToken == CK_FALSE) {
    s.objects[object] = session;
  }
}

void sessionGone(State& s, CK_SESSION_HANDLE session) {
  s.sessions.erase(session);
  for (auto it = s.objects.begin(); it != s.objects.end();) {
    it = it->second == session ? s.objects.erase(it) : std::next(it);
  }
}

// What a successful call changed in the counts.
template <int F, typename... A>
void observe(State& s, A... a) {
  auto args = std::make_tuple(a...);
  if constexpr (F == F_C_OpenSession) {
    s.sessions[*std::get<4>(args)] = std::get<0>(args);
  } else if constexpr (F == F_C_CloseSession) {
    sessionGone(s, std::get<0>(args));
  } else if constexpr (F == F_C_CloseAllSessions) {
    for (auto it = s.sessions.begin(); it != s.sessions.end();) {
      auto next = std::next(it);
      if (it->second == std::get<0>(args)) sessionGone(s, it->first);
      it = next;
    }
  } else if constexpr (F == F_C_Finalize) {
    s.sessions.clear();
    s.objects.clear();
  } else if constexpr (F == F_C_CreateObject) {
    created(s, std::get<0>(args), *std::get<3>(args));
  } else if constexpr (F == F_C_CopyObject || F == F_C_GenerateKey) {
    created(s, std::get<0>(args), *std::get<4>(args));
  } else if constexpr (F == F_C_GenerateKeyPair) {
    created(s, std::get<0>(args), *std::get<6>(args));
    created(s, std::get<0>(args), *std::get<7>(args));
  } else if constexpr (F == F_C_UnwrapKey) {
    created(s, std::get<0>(args), *std::get<7>(args));
  } else if constexpr (F == F_C_DeriveKey) {
    created(s, std::get<0>(args), *std::get<5>(args));
  } else if constexpr (F == F_C_DestroyObject) {
    s.objects.erase(std::get<1>(args));
  }
}

template <int F, auto Member, typename Fn>
struct Forward;

// One forwarder per function: counts, maybe fails, calls the module, updates the counts.
// Calls are serialised, which a test module can afford and which keeps the counts exact.
template <int F, auto Member, typename... A>
struct Forward<F, Member, CK_RV (*)(A...)> {
  static CK_RV call(A... a) {
    State& s = st();
    std::lock_guard<std::mutex> guard(s.lock);
    CK_RV rv = CKR_OK;
    if (!injected(F, &rv)) {
      rv = (s.real.*Member)(a...);
      if (rv == CKR_OK) observe<F>(s, a...);
    }
    writeStats(s);
    return rv;
  }
};

CK_RV load(State& s) {
  if (s.loaded) return CKR_OK;
  const char* path = std::getenv("P11FAULTS_MODULE");
  if (path == nullptr) return CKR_GENERAL_ERROR;
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return CKR_GENERAL_ERROR;
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR real = nullptr;
  if (get == nullptr || get(&real) != CKR_OK || real == nullptr) return CKR_GENERAL_ERROR;
  s.real = *real;
  s.list.version = real->version;
#define FAULTS_ENTRY(name, params) \
  s.list.name = &Forward<F_##name, &CK_FUNCTION_LIST::name, CK_##name>::call;
  CK_FUNCTIONS(FAULTS_ENTRY)
#undef FAULTS_ENTRY
  s.list.C_GetFunctionList = &::C_GetFunctionList;
  const char* plan = std::getenv("P11FAULTS_PLAN");
  if (plan != nullptr) s.planPath = plan;
  s.loaded = true;
  return CKR_OK;
}

}  // namespace

FAULTS_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  State& s = st();
  std::lock_guard<std::mutex> guard(s.lock);
  CK_RV rv = load(s);
  if (rv != CKR_OK) return rv;
  *list = &s.list;
  return CKR_OK;
}
