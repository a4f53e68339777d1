#include "platform.h"

#include <new>

#if defined(_WIN32)
#include <windows.h>

void* loadLibrary(const char* fileName) {
  return reinterpret_cast<void*>(LoadLibraryA(fileName));
}

void* lookupSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* reservePages(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releasePages(void* pages, size_t) {
  // MEM_RELEASE demands a size of 0 and the base address from VirtualAlloc, and frees the whole
  // reservation, so the size parameter stays unnamed.
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

void* reserveLargePages(size_t size) {
  return reservePages(size);
}

size_t largePagesSpan(size_t size) {
  return size;
}

void releaseLargePages(void* pages, size_t size) {
  releasePages(pages, size);
}

unsigned processorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

int pinBridge() {
  HMODULE self = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&pinBridge), &self) != 0;
}

CK_RV CK_CALL createMutex(CK_VOID_PTR_PTR mutex) {
  if (mutex == nullptr) return CKR_ARGUMENTS_BAD;
  CRITICAL_SECTION* section = new (std::nothrow) CRITICAL_SECTION;
  if (section == nullptr) return CKR_HOST_MEMORY;
  InitializeCriticalSection(section);
  *mutex = section;
  return CKR_OK;
}

CK_RV CK_CALL destroyMutex(CK_VOID_PTR mutex) {
  if (mutex == nullptr) return CKR_MUTEX_BAD;
  CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(mutex);
  DeleteCriticalSection(section);
  delete section;
  return CKR_OK;
}

CK_RV CK_CALL lockMutex(CK_VOID_PTR mutex) {
  if (mutex == nullptr) return CKR_MUTEX_BAD;
  // A critical section is recursive: the owning thread may enter again and must leave as often as
  // it entered.
  EnterCriticalSection(static_cast<CRITICAL_SECTION*>(mutex));
  return CKR_OK;
}

CK_RV CK_CALL unlockMutex(CK_VOID_PTR mutex) {
  if (mutex == nullptr) return CKR_MUTEX_BAD;
  LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(mutex));
  return CKR_OK;
}

#else
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

void* loadLibrary(const char* fileName) {
  // An empty name would be the program itself to dlopen, and its global
  // scope would then answer for C_GetFunctionList: it names no library.
  if (fileName[0] == '\0') return nullptr;
  // RTLD_NOW makes an unresolved symbol fail the load here instead of a later call; RTLD_LOCAL
  // keeps one module's exports from answering for another's.
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* lookupSymbol(void* library, const char* name) {
  return dlsym(library, name);
}

void* reservePages(size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
  // test for null.
  return pages == MAP_FAILED ? nullptr : pages;
}

void releasePages(void* pages, size_t size) {
  if (pages != nullptr) munmap(pages, size);
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Rounds up to whole huge pages: 3 MiB becomes 4 MiB, 2 MiB stays as it is. A size too close to
// SIZE_MAX wraps round and yields 0, which reserveLargePages detects as a span below the size.
size_t hugePageSpan(size_t size) {
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* reserveLargePages(size_t size) {
  // Mapped with a huge page of slack, then cut to a span that starts on a
  // huge page boundary, so that the kernel can back it with huge pages.
  size_t span = hugePageSpan(size);
  // The first test catches the wrapped rounding, the second keeps span + kHugePage below from
  // wrapping.
  if (span < size || span > SIZE_MAX - kHugePage) return nullptr;
  void* mapped = mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  // With a start 1 MiB past a boundary, aligned lies 1 MiB further on, so head and tail are 1 MiB
  // each. With a start on a boundary, head is 0 and the whole 2 MiB of slack is cut off as tail.
  uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  size_t head = aligned - start;
  if (head > 0) munmap(mapped, head);
  size_t tail = kHugePage - head;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + span), tail);
  void* pages = reinterpret_cast<void*>(aligned);
  madvise(pages, span, MADV_HUGEPAGE);  // advice only: without huge pages it works as before
  return pages;
}

void releaseLargePages(void* pages, size_t size) {
  // Head and tail went back when the block was reserved, so the span recomputed from the same size
  // is exactly what is still mapped.
  if (pages != nullptr) munmap(pages, hugePageSpan(size));
}

size_t largePagesSpan(size_t size) {
  return hugePageSpan(size);
}

unsigned processorCount() {
#if defined(__linux__)
  // The processors of its affinity mask: a process pinned to four runs on four.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

int pinBridge() {
  static std::atomic<bool> pinned{false};
  if (pinned.load(std::memory_order_acquire)) return 1;
  // Opened once more by its own path, already loaded, and marked never to
  // be unloaded: the loader then keeps it past every dlclose.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&pinBridge), &self) == 0 || self.dli_fname == nullptr) return 0;
  if (dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) return 0;
  pinned.store(true, std::memory_order_release);
  return 1;
}

CK_RV CK_CALL createMutex(CK_VOID_PTR_PTR mutex) {
  if (mutex == nullptr) return CKR_ARGUMENTS_BAD;
  pthread_mutex_t* m = new (std::nothrow) pthread_mutex_t;
  if (m == nullptr) return CKR_HOST_MEMORY;
  // Error-checking, so that unlocking a mutex this thread does not hold is
  // answered with CKR_MUTEX_NOT_LOCKED instead of undefined behaviour.
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    delete m;
    return CKR_GENERAL_ERROR;
  }
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  int rc = pthread_mutex_init(m, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (rc != 0) {
    delete m;
    return CKR_GENERAL_ERROR;
  }
  *mutex = m;
  return CKR_OK;
}

CK_RV CK_CALL destroyMutex(CK_VOID_PTR mutex) {
  if (mutex == nullptr) return CKR_MUTEX_BAD;
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(mutex);
  // A mutex that pthreads refuses to destroy, for instance because it is still held, is not
  // deleted.
  if (pthread_mutex_destroy(m) != 0) return CKR_MUTEX_BAD;
  delete m;
  return CKR_OK;
}

CK_RV CK_CALL lockMutex(CK_VOID_PTR mutex) {
  if (mutex == nullptr) return CKR_MUTEX_BAD;
  // A second lock by the owning thread fails at once with CKR_MUTEX_BAD instead of deadlocking,
  // because the mutex is error-checking.
  return pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)) == 0 ? CKR_OK : CKR_MUTEX_BAD;
}

CK_RV CK_CALL unlockMutex(CK_VOID_PTR mutex) {
  if (mutex == nullptr) return CKR_MUTEX_BAD;
  return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)) == 0 ? CKR_OK : CKR_MUTEX_NOT_LOCKED;
}
#endif
