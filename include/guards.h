// Scoped guards that hand back what a native method takes: scratch blocks,
// array elements, byte windows, local references, and secrets to wipe. Each
// releases on every path, once; a function holding them has one path to
// write and no cleanup ladder.
#ifndef OSTREL_GUARDS_H
#define OSTREL_GUARDS_H

#include <jni.h>

#include <cstddef>

#include "conversions.h"
#include "cryptoki.h"

// A scratch block of a size computed at run time: on the stack up to a small
// bound, on the heap beyond it, freed on every path. data() is null when the
// block cannot be had (the caller raises its own message). The memory is
// zeroed and aligned for any Cryptoki type.
class Scratch {
 public:
  static constexpr size_t kInline = 2048;
  explicit Scratch(size_t size);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  alignas(alignof(std::max_align_t)) unsigned char inline_[kInline];
  unsigned char* data_;
  size_t size_;
};

// Owns the elements of a Java byte[] and releases them with the mode given,
// once: explicitly with release(), or when the guard goes out of scope.
class ByteElements {
 public:
  ByteElements(JNIEnv* env, jobject array, jbyte* elements, jint mode)
      : env_(env), array_(static_cast<jbyteArray>(array)), elements_(elements), mode_(mode) {}
  ~ByteElements() { release(); }
  ByteElements(const ByteElements&) = delete;
  ByteElements& operator=(const ByteElements&) = delete;
  jbyte* get() const { return elements_; }
  explicit operator bool() const { return elements_ != nullptr; }
  // Address of element offset, as Cryptoki wants it.
  CK_BYTE_PTR at(jint offset) const {
    return reinterpret_cast<CK_BYTE_PTR>(elements_) + sizeFromJint(offset);
  }
  void release() {
    if (elements_ != nullptr) {
      env_->ReleaseByteArrayElements(array_, elements_, mode_);
      elements_ = nullptr;
    }
  }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jbyte* elements_;
  jint mode_;
};

// A byte-array window copied by region. An input window (mode JNI_ABORT)
// copies in the bytes [offset, offset + length); an output window (mode 0)
// copies in the same bytes and, when room is asked, the room behind them to
// the end of the array, and writes exactly those bytes back at release(), so
// that bytes outside it are never rewritten. Small windows live on the
// stack; the memory is wiped when the guard goes and none is kept between
// calls. The window is validated as getBuffer does; at(offset) is null
// after a failure (raised).
class Window {
 public:
  static constexpr size_t kInline = 1024;
  Window(JNIEnv* env, jobject array, jint offset, jint length, jint* room, jint mode);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  // Address of array element offset (within the window), as Cryptoki wants it.
  CK_BYTE_PTR at(jint offset) const { return data_ + (sizeFromJint(offset) - sizeFromJint(base_)); }
  // Writes an output window back (once); an input window has nothing to write.
  void release();

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jint base_;
  jint count_;
  bool output_;
  CK_BYTE_PTR data_;
  alignas(alignof(std::max_align_t)) unsigned char inline_[kInline];
};

#endif  // OSTREL_GUARDS_H
