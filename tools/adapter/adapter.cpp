// The 2.01 adapter: a Cryptoki module that stands in for a newer one.
//
// A host that takes only Cryptoki 2.0 and 2.01 modules refuses a module whose
// function list says 2.40 or 3.0, although a 2.x function list keeps the 2.01
// layout and its functions keep their 2.01 signatures. This module loads the
// real one named by the environment variable PKCS11_ADAPTER_MODULE and hands
// out a copy of its function list that says 2.01. Every entry of the copy is
// the real module's, so calls go straight through, except C_GetFunctionList,
// which stays this module's own.
//
// Accepted: a real list of version 2.x with x >= 1, or 3.x (whose
// C_GetFunctionList list keeps the 2.x layout). Refused: 2.0, which a host
// takes as it is and which would be promised C_WaitForSlotEvent and locking
// arguments it does not know; 1.x; and anything from 4.0 on. A refusal makes
// C_GetFunctionList fail and writes one line to standard error saying why.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cryptoki.h"

// The one symbol the adapter exports, and a hidden name for the same
// function. Inside the library &C_GetFunctionList would be bound at load
// time to the first C_GetFunctionList of the process's global scope, which
// may be another module's; the hidden alias always means this one.
extern "C" {
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
__attribute__((visibility("hidden"), alias("C_GetFunctionList"))) CK_RV
adapterGetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
}

namespace {

constexpr const char* kVariable = "PKCS11_ADAPTER_MODULE";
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
  CK_C_GetFunctionList getFunctionList =
      reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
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
    complain("%s says Cryptoki %s; only 2.1 and later 2.x, or 3.x, can be presented as 2.01", path,
             version);
    dlclose(handle);
    return CKR_FUNCTION_FAILED;
  }
  *real = list;
  *library = handle;
  return CKR_OK;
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
    // The whole structure: version and all 68 entries. The module stays
    // loaded from here on, since its functions are in the list.
    g_list = *real;
    g_list.version = kPresentedVersion;
    g_list.C_GetFunctionList = &adapterGetFunctionList;
    g_real = real;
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
