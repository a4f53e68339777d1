// Reused blocks for large windows, and the rule for pinning.
//
// A window of a megabyte taken as new pages costs more than the copy into it:
// the kernel maps and zeroes every page first, under the process's lock of
// its memory map, which concurrent calls then queue on. The pool keeps
// blocks between calls instead, each zero whenever it is in the pool:
// whoever used one wipes what was written before handing it back. Its bound
// follows the processors, so that concurrent large calls find blocks kept
// for them, and is counted in bytes, so that it holds whatever the sizes.
// Taking and handing back are atomic exchanges on the slots, each thread
// starting its search at a slot of its own, so that any number of threads
// share the pool without a lock; a thread that finds no block makes one.
#include "blocks.h"

#include <atomic>
#include <cstring>
#include <new>

#include "bridge.h"
#include "platform.h"

namespace {

std::atomic<Block*> g_slots[kPoolSlots];
// The bytes of the blocks in the slots, and of those a search has out of a
// slot for a moment: never more than the limit.
std::atomic<size_t> g_keptBytes{0};
std::atomic<unsigned> g_nextStart{0};
thread_local unsigned t_start = ~0u;

void freeBlock(Block* block) {
  releaseLargePages(block->data, block->capacity);
  delete block;
}

// A block leaves the pool's count for good: taken by a user, or freed.
void uncount(const Block* block) {
  g_keptBytes.fetch_sub(block->capacity, std::memory_order_relaxed);
}

// Where this thread's searches start: threads spread over the slots, so
// that they do not all meet on the first ones.
unsigned startSlot() {
  if (t_start == ~0u) t_start = g_nextStart.fetch_add(7, std::memory_order_relaxed) % kPoolSlots;
  return t_start;
}

}  // namespace

size_t pooledBytesLimit() {
  static const size_t limit = [] {
    size_t bytes = size_t(processorCount()) * kPoolBytesPerProcessor;
    return bytes < kPoolBytesMin ? kPoolBytesMin : bytes > kPoolBytesMax ? kPoolBytesMax : bytes;
  }();
  return limit;
}

size_t pooledBytes() {
  return g_keptBytes.load(std::memory_order_relaxed);
}

void wipeMemory(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

Block* takeBlock(size_t size) {
  if (size <= kPooledBlockMax) {
    unsigned start = startSlot();
    Block* tooSmall = nullptr;
    for (unsigned i = 0; i < kPoolSlots; i++) {
      std::atomic<Block*>& slot = g_slots[(start + i) % kPoolSlots];
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      Block* block = slot.exchange(nullptr, std::memory_order_acquire);
      if (block == nullptr) continue;
      if (block->capacity >= size) {
        uncount(block);
        return block;
      }
      if (tooSmall == nullptr) {
        tooSmall = block;
        continue;
      }
      Block* empty = nullptr;
      if (!slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) {
        uncount(block);
        freeBlock(block);
      }
    }
    if (tooSmall != nullptr) {  // none fits this window: room for a larger one
      uncount(tooSmall);
      freeBlock(tooSmall);
    }
  }
  Block* block = new (std::nothrow) Block{nullptr, 0};
  if (block == nullptr) return nullptr;
  // Zeroed by the system; reserveLargePages rounds the size up to whole huge
  // pages, which the block may then use.
  block->data = static_cast<unsigned char*>(reserveLargePages(size));
  if (block->data == nullptr) {
    delete block;
    return nullptr;
  }
  block->capacity = size <= kPooledBlockMax ? largePagesSpan(size) : size;
  return block;
}

void giveBackBlock(Block* block, size_t used, size_t wiped) {
  if (block == nullptr) return;
  if (block->capacity > kPooledBlockMax) {
    freeBlock(block);  // its pages leave the process whole: nothing to wipe
    return;
  }
  size_t kept = g_keptBytes.load(std::memory_order_relaxed);
  do {
    if (kept + block->capacity > pooledBytesLimit()) {
      freeBlock(block);  // the pool is full: the pages leave with what they held
      return;
    }
  } while (!g_keptBytes.compare_exchange_weak(kept, kept + block->capacity, std::memory_order_relaxed));
  size_t end = used < block->capacity ? used : block->capacity;
  if (wiped < end) wipeMemory(block->data + wiped, end - wiped);
  unsigned start = startSlot();
  for (unsigned i = 0; i < kPoolSlots; i++) {
    std::atomic<Block*>& slot = g_slots[(start + i) % kPoolSlots];
    Block* empty = nullptr;
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    if (slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) return;
  }
  uncount(block);
  freeBlock(block);
}

namespace {

// 0: not read yet; 1: pin; 2: copies only.
std::atomic<int> g_windowRule{0};

// The system property, read through the VM; any failure (a security
// manager that refuses, say) leaves the default.
int readWindowRule(JNIEnv* env) {
  int rule = 1;
  jclass system = env->FindClass("java/lang/System");
  if (system == nullptr) {
    env->ExceptionClear();
    return rule;
  }
  jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring name = getProperty != nullptr ? env->NewStringUTF("com.ostrel.pkcs11.copyWindows") : nullptr;
  jstring value =
      name != nullptr ? static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, name)) : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    value = nullptr;
  }
  if (value != nullptr) {
    char text[8] = {0};
    jsize n = env->GetStringUTFLength(value);
    if (n == 4 && env->GetStringLength(value) == 4) {
      env->GetStringUTFRegion(value, 0, 4, text);
      if (std::strcmp(text, "true") == 0) rule = 2;
    }
    env->DeleteLocalRef(value);
  }
  if (name != nullptr) env->DeleteLocalRef(name);
  env->DeleteLocalRef(system);
  return rule;
}

}  // namespace

bool pinLargeWindows(JNIEnv* env) {
  int rule = g_windowRule.load(std::memory_order_relaxed);
  if (rule == 0) {
    rule = readWindowRule(env);
    g_windowRule.store(rule, std::memory_order_relaxed);
  }
  return rule == 1;
}
