// A function list without null entries. A module may leave entries null for
// functions it lacks; the bridge would jump to address 0 on their first use.
// The list is checked once, when the module is bound, rather than at each
// call: every call site then stays one indirect call, a list without gaps
// (every module seen so far) is used as it is, and no later call site can
// forget the check.
#include "function_list.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// One stand-in per function, of the entry's own type.
#define UNSUPPORTED_ENTRY(name, params)     \
  CK_RV CK_CALL unsupported_##name params { \
    return CKR_FUNCTION_NOT_SUPPORTED;      \
  }
CK_FUNCTIONS(UNSUPPORTED_ENTRY)
#undef UNSUPPORTED_ENTRY
#pragma GCC diagnostic pop

// A checked copy together with the module's list as it was when copied, so
// that binding the same module again finds the same copy.
struct CheckedList {
  CK_FUNCTION_LIST_PTR module;
  CK_FUNCTION_LIST original;
  CK_FUNCTION_LIST checked;
  CheckedList* next;
};

// The copies made so far, never freed: Java holds their addresses for as
// long as the process runs (modules are never unloaded either). One per
// module and distinct content of its list: few. Published lock-free; two
// threads binding one module at once may each add a copy, which is harmless.
std::atomic<CheckedList*> g_copies{nullptr};

bool hasNullEntry(const CK_FUNCTION_LIST& list) {
#define NULL_ENTRY(name, params) \
  if (list.name == nullptr) return true;
  CK_FUNCTIONS(NULL_ENTRY)
#undef NULL_ENTRY
  return false;
}

}  // namespace

CK_FUNCTION_LIST_PTR checkedFunctionList(CK_FUNCTION_LIST_PTR list) {
  if (!hasNullEntry(*list)) return list;
  for (CheckedList* c = g_copies.load(std::memory_order_acquire); c != nullptr; c = c->next) {
    if (c->module == list && std::memcmp(&c->original, list, sizeof *list) == 0) return &c->checked;
  }
  CheckedList* copy = new (std::nothrow) CheckedList;
  if (copy == nullptr) return nullptr;
  copy->module = list;
  std::memcpy(&copy->original, list, sizeof *list);
  copy->checked = *list;
#define FILL_ENTRY(name, params) \
  if (copy->checked.name == nullptr) copy->checked.name = unsupported_##name;
  CK_FUNCTIONS(FILL_ENTRY)
#undef FILL_ENTRY
  copy->next = g_copies.load(std::memory_order_relaxed);
  while (!g_copies.compare_exchange_weak(copy->next, copy, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return &copy->checked;
}
