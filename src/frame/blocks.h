// Large blocks kept for reuse between calls, and the process's rule for
// large windows (pinned or copied).
#ifndef OSTREL_FRAME_BLOCKS_H
#define OSTREL_FRAME_BLOCKS_H

#include <jni.h>

#include <cstddef>

// A block of pages for a large window.
struct Block {
  unsigned char* data;
  size_t capacity;
};

// A block of at least `size` zeroed bytes: one the pool kept, or new pages.
// Null when no memory can be had. Blocks larger than kPooledBlockMax are
// never kept: they come and go as pages of their own.
Block* takeBlock(size_t size);

// Hands a block back: its bytes [wiped, used) are wiped (the first `wiped`
// the user has wiped itself; nothing beyond `used` was written), so that a
// kept block is zero through and through, and the pool keeps it while it
// holds less than pooledBytesLimit(); otherwise its pages go back to the
// system.
void giveBackBlock(Block* block, size_t used, size_t wiped = 0);

// Zeroes memory in a way the compiler may not drop as a dead store.
void wipeMemory(void* data, size_t size);

// The largest block the pool keeps, and the most blocks it keeps at once.
constexpr size_t kPooledBlockMax = size_t(4) << 20;
constexpr size_t kPoolSlots = 128;

// What the pool keeps at most, in bytes of blocks, for the whole process:
// kPoolBytesPerProcessor for each processor the process may run on (read
// once), within [kPoolBytesMin, kPoolBytesMax]. A thread keeps its block
// while the module works, also while it waits there for a lock, so calls in
// flight outnumber processors: 8 MiB a processor is four 1 MiB windows each
// (a 1 MiB block spans one 2 MiB huge page).
constexpr size_t kPoolBytesPerProcessor = size_t(8) << 20;
constexpr size_t kPoolBytesMin = size_t(32) << 20;
constexpr size_t kPoolBytesMax = size_t(256) << 20;
size_t pooledBytesLimit();

// The bytes of the blocks the pool keeps now.
size_t pooledBytes();

// Whether large input windows are read from the Java array itself, pinned
// for the module call (the default), or copied like small ones: the system
// property com.ostrel.pkcs11.copyWindows=true, read once, asks for copies
// only. Called with no exception pending and no array pinned.
bool pinLargeWindows(JNIEnv* env);

#endif  // OSTREL_FRAME_BLOCKS_H
