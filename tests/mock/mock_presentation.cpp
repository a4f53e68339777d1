// How the recording mock presents its function list: entries left empty,
// lists that end where an unreadable page begins (so that a reader that
// takes a list for longer than it is faults at once), and the "PKCS 11"
// interfaces of later versions (C_GetInterface).
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "mock_control.h"

#define MOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A 3.0 function list: the 2.x list followed by the 24 functions 3.0 added.
// The mock never fills those: a 2.01 host has no use for them.
struct FunctionList30 {
  CK_FUNCTION_LIST base;
  CK_VOID_PTR later[24];
};

struct Interface {
  CK_UTF8CHAR_PTR pInterfaceName;
  CK_VOID_PTR pFunctionList;
  CK_FLAGS flags;
};

std::mutex g_lock;

// Memory of `size` bytes that ends where an unreadable page begins. Never
// given back: a caller may keep a list for the whole process.
void* guarded(size_t size) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t pages = (size + page - 1) / page;
  void* area = mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  unsigned char* end = static_cast<unsigned char*>(area) + pages * page;
  if (mprotect(end, page, PROT_NONE) != 0) return nullptr;
  return end - size;
}

void empty(CK_FUNCTION_LIST& list) {
  for (const std::string& name : mock_state()->presentation.emptyEntries) {
#define MOCK_EMPTY(entry, params) \
  if (name == #entry) list.entry = nullptr;
    CK_FUNCTIONS(MOCK_EMPTY)
#undef MOCK_EMPTY
  }
}

bool sameVersion(CK_VERSION a, CK_VERSION b) {
  return a.major == b.major && a.minor == b.minor;
}

}  // namespace

CK_FUNCTION_LIST_PTR mock_presented_list(CK_FUNCTION_LIST_PTR base) {
  std::lock_guard<std::mutex> hold(g_lock);
  const MockPresentation& p = mock_state()->presentation;
  if (!p.guarded && p.emptyEntries.empty()) return base;
  void* room = p.guarded ? guarded(sizeof(CK_FUNCTION_LIST)) : new CK_FUNCTION_LIST;
  if (room == nullptr) return nullptr;
  CK_FUNCTION_LIST_PTR list = static_cast<CK_FUNCTION_LIST_PTR>(room);
  std::memcpy(list, base, sizeof *list);
  empty(*list);
  return list;
}

// C_GetInterface: the "PKCS 11" interface of the version asked for (any
// offered one for a null version), its list exactly as long as a 3.0 list
// and followed by an unreadable page. Recorded with the name asked for in
// initReserved (initReservedNull for none) and the version in ulongs.
MOCK_EXPORT CK_RV C_GetInterface(CK_UTF8CHAR_PTR pInterfaceName, CK_VERSION_PTR pVersion, Interface** ppInterface,
                                 CK_FLAGS flags) {
  std::lock_guard<std::mutex> hold(g_lock);
  MockState& st = *mock_state();
  if (st.recordCalls) {
    MockCall& c = st.calls["C_GetInterface"].emplace_back();
    c.initReservedNull = pInterfaceName == nullptr;
    if (pInterfaceName != nullptr) c.initReserved = reinterpret_cast<const char*>(pInterfaceName);
    if (pVersion != nullptr) c.ulongs = {pVersion->major, pVersion->minor};
    c.initFlags = flags;
  }
  const MockPresentation& p = st.presentation;
  if (p.interfaces.empty()) return CKR_FUNCTION_NOT_SUPPORTED;
  if (p.getInterfaceRv != CKR_OK) return p.getInterfaceRv;
  if (ppInterface == nullptr) return CKR_ARGUMENTS_BAD;
  if (pInterfaceName != nullptr && std::strcmp(reinterpret_cast<const char*>(pInterfaceName), "PKCS 11") != 0) {
    return CKR_ARGUMENTS_BAD;
  }
  for (CK_VERSION v : p.interfaces) {
    if (pVersion != nullptr && !sameVersion(v, *pVersion)) continue;
    CK_FUNCTION_LIST_PTR base = mock_own_list();
    FunctionList30* list = static_cast<FunctionList30*>(guarded(sizeof(FunctionList30)));
    Interface* face = static_cast<Interface*>(guarded(sizeof(Interface)));
    if (list == nullptr || face == nullptr) return CKR_HOST_MEMORY;
    std::memcpy(&list->base, base, sizeof list->base);
    std::memset(list->later, 0, sizeof list->later);
    list->base.version = v;
    empty(list->base);
    static char name[] = "PKCS 11";
    face->pInterfaceName = reinterpret_cast<CK_UTF8CHAR_PTR>(name);
    face->pFunctionList = list;
    face->flags = 0;
    *ppInterface = face;
    return CKR_OK;
  }
  return CKR_ARGUMENTS_BAD;
}
