// Reused blocks for large windows, and the rule for pinning.
//
// A window of a megabyte taken as new pages costs more than the copy into it:
// the kernel maps and zeroes every page first. The pool keeps a few blocks
// between calls instead, each zero whenever it is in the pool: whoever used
// one wipes what was written before handing it back. Taking and handing back
// are one atomic exchange per slot, so that any number of threads share the
// pool without a lock; a thread that finds no block makes one.
#include "blocks.h"

#include <atomic>
#include <cstring>
#include <new>

#include "bridge.h"
#include "platform.h"

namespace {

std::atomic<Block*> g_slots[kPooledBlocks];

void freeBlock(Block* block) {
  releaseLargePages(block->data, block->capacity);
  delete block;
}

}  // namespace

void wipeMemory(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

Block* takeBlock(size_t size) {
  if (size <= kPooledBlockMax) {
    for (std::atomic<Block*>& slot : g_slots) {
      Block* block = slot.exchange(nullptr, std::memory_order_acquire);
      if (block == nullptr) continue;
      if (block->capacity >= size) return block;
      freeBlock(block);  // too small for this window: make room for a larger one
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
  size_t end = used < block->capacity ? used : block->capacity;
  if (wiped < end) wipeMemory(block->data + wiped, end - wiped);
  for (std::atomic<Block*>& slot : g_slots) {
    Block* empty = nullptr;
    if (slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) return;
  }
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
