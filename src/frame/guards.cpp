// The guards' memory: scratch blocks, byte windows and wiped secrets.
#include "guards.h"

#include <cstdlib>
#include <cstring>

#include "blocks.h"
#include "bridge.h"
#include "platform.h"

Window::Window(JNIEnv* env, jbyteArray array, jint offset, jint length, jint* room, jint mode)
    : env_(env),
      array_(array),
      base_(offset),
      count_(0),
      output_(mode != JNI_ABORT),
      ready_(false),
      storage_(kNone),
      data_(nullptr),
      pinned_(nullptr),
      block_(nullptr),
      wiped_(0) {
  jint n = 0;
  if (!checkByteWindow(env, array, offset, length, &n)) return;
  count_ = length;
  if (room != nullptr) {
    *room = n - offset - length;
    count_ = n - offset;
  }
  size_t size = sizeFromJint(count_);
  if (size <= kInline) {
    storage_ = kOnStack;
    data_ = inline_;
    // An output room starts zeroed: a module that reports more than it
    // wrote hands back zeros, never what the memory held before.
    if (output_) std::memset(data_, 0, size);
  } else if (size < kLarge) {
    storage_ = kOnHeap;
    data_ = static_cast<CK_BYTE_PTR>(output_ ? std::calloc(size, 1) : std::malloc(size));
  } else if (!output_ && pinLargeWindows(env)) {
    storage_ = kInPlace;  // read from the array itself, once pinned
    ready_ = true;
    return;
  } else {
    block_ = takeBlock(size);  // zero throughout
    if (block_ != nullptr) {
      storage_ = kInBlock;
      data_ = block_->data;
    }
  }
  if (data_ == nullptr) {
    refuse(env, messages::kWindowNoRoom);
    return;
  }
  if (!output_ && count_ > 0) env->GetByteArrayRegion(array_, base_, count_, reinterpret_cast<jbyte*>(data_));
  ready_ = true;
}

bool Window::pin() {
  if (storage_ != kInPlace || pinned_ != nullptr) return true;
  pinned_ = env_->GetPrimitiveArrayCritical(array_, nullptr);
  if (pinned_ == nullptr) return false;
  data_ = static_cast<CK_BYTE_PTR>(pinned_) + base_;
  return true;
}

void Window::release() {
  if (pinned_ == nullptr) return;
  // Only read: nothing goes back into the array.
  env_->ReleasePrimitiveArrayCritical(array_, pinned_, JNI_ABORT);
  pinned_ = nullptr;
  data_ = nullptr;
}

void Window::commit(jint length) {
  if (!output_ || data_ == nullptr || length <= 0 || length > count_) return;
  if (storage_ != kInBlock) {
    env_->SetByteArrayRegion(array_, base_, length, reinterpret_cast<const jbyte*>(data_));
    return;
  }
  // A large room is copied out and wiped piece by piece, each piece wiped
  // while it is still in the cache from the copy: one pass over the memory
  // instead of two.
  constexpr jint kPiece = 64 << 10;
  for (jint done = 0; done < length;) {
    jint n = length - done < kPiece ? length - done : kPiece;
    env_->SetByteArrayRegion(array_, base_ + done, n, reinterpret_cast<const jbyte*>(data_ + done));
    wipeMemory(data_ + done, sizeFromJint(n));
    done += n;
  }
  wiped_ = sizeFromJint(length);
}

jint Window::commitReported(CK_RV rv, CK_ULONG reported, const char* message) {
  if (raised(env_, rv)) return 0;
  jint result = 0;
  if (!outputLengthToJint(env_, reported, count_, &result, message)) return 0;
  commit(result);
  return result;
}

namespace {

// From this size on a block is made of pages of its own. A block is sized
// from what Java values and module answers claim (a BigInteger's bitLength,
// a slot count), which may be far more than is ever written: such a block
// must cost address space only, never memory, so it is neither cleared on
// the way in nor wiped on the way out; its pages go back to the system whole.
constexpr size_t kPagedBlock = size_t(1) << 20;

}  // namespace

Scratch::Scratch(size_t size) : data_(nullptr), size_(size) {
  if (size == kSizeOverflow) return;
  if (size <= kInline) {
    data_ = inline_;
    std::memset(data_, 0, size);
  } else if (size < kPagedBlock) {
    data_ = static_cast<unsigned char*>(std::calloc(size, 1));
  } else {
    data_ = static_cast<unsigned char*>(reservePages(size));
  }
}

namespace {

// Zeroes memory in a way the compiler may not drop as a dead store.
void wipe(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace

// Scratch blocks may hold secrets (a PBE password, a secret key's value in a
// template): they are wiped before they are given back, except paged ones,
// whose pages leave the process.
Scratch::~Scratch() {
  if (data_ == nullptr) return;
  if (size_ >= kPagedBlock) {
    releasePages(data_, size_);
    return;
  }
  wipe(data_, size_);
  if (data_ != inline_) std::free(data_);
}

Wiped::~Wiped() {
  wipe(data_, size_);
}

// Window contents may be secrets (a decrypted key, a signature's input).
Window::~Window() {
  release();
  size_t size = sizeFromJint(count_);
  switch (storage_) {
    case kOnStack:
      wipe(data_, size);
      break;
    case kOnHeap:
      wipe(data_, size);
      std::free(data_);
      break;
    case kInBlock:
      giveBackBlock(block_, size, wiped_);  // the rest wiped there
      break;
    case kNone:
    case kInPlace:
      break;
  }
}
