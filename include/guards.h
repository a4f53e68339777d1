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
// block cannot be had: the caller raises its own message ("...: alloca()
// failed" and its kin, which callers match: keep them as they stand). The memory is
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

// The most the bridge takes on a module's word: a value whose length query
// claims more (an attribute, an operation state) is refused before any
// memory is taken, and what reaches Java is sized from the second answer.
// Room for what tokens really hold (certificates, data objects of tens of
// megabytes); a claim up to it costs address space only, as Scratch maps
// such blocks page by page as they are written. One bound for every reader.
constexpr CK_ULONG kMaxClaimedLength = CK_ULONG(256) << 20;

// The Scratch size for a claimed length: the claim, or kSizeOverflow (no
// block) beyond kMaxClaimedLength.
inline size_t claimedRoom(CK_ULONG claimed) {
  return claimed <= kMaxClaimedLength ? static_cast<size_t>(claimed) : kSizeOverflow;
}

// The Get/Release pair of the primitive array kinds the natives take.
template <typename Element>
struct ArrayKind;
#define OSTREL_ARRAY_KIND(Element, ArrayType, Name)                                                         \
  template <>                                                                                               \
  struct ArrayKind<Element> {                                                                               \
    using Array = ArrayType;                                                                                \
    static Element* get(JNIEnv* env, Array array) { return env->Get##Name##ArrayElements(array, nullptr); } \
    static void release(JNIEnv* env, Array array, Element* elements, jint mode) {                           \
      env->Release##Name##ArrayElements(array, elements, mode);                                             \
    }                                                                                                       \
  };
OSTREL_ARRAY_KIND(jbyte, jbyteArray, Byte)
OSTREL_ARRAY_KIND(jint, jintArray, Int)
#undef OSTREL_ARRAY_KIND

// Release modes of array elements.
constexpr jint kReadOnly = JNI_ABORT;  // only read: nothing is copied back
constexpr jint kCopyBack = 0;          // what was written goes back into the array

// Owns the elements of a primitive Java array, taken when the guard is made
// (null when the VM cannot give them: the caller raises its own message) and
// released with the mode given, once: explicitly with release(), or when the
// guard goes out of scope.
template <typename Element>
class ArrayElements {
 public:
  using Array = typename ArrayKind<Element>::Array;
  ArrayElements(JNIEnv* env, jobject array, jint mode)
      : env_(env), array_(static_cast<Array>(array)), elements_(ArrayKind<Element>::get(env, array_)), mode_(mode) {}
  ~ArrayElements() { release(); }
  ArrayElements(const ArrayElements&) = delete;
  ArrayElements& operator=(const ArrayElements&) = delete;
  Element* get() const { return elements_; }
  Element& operator[](jsize i) const { return elements_[i]; }
  explicit operator bool() const { return elements_ != nullptr; }
  void release() {
    if (elements_ != nullptr) {
      ArrayKind<Element>::release(env_, array_, elements_, mode_);
      elements_ = nullptr;
    }
  }

 private:
  JNIEnv* env_;
  Array array_;
  Element* elements_;
  jint mode_;
};
using ByteElements = ArrayElements<jbyte>;
using IntElements = ArrayElements<jint>;

struct Block;

// A byte-array window. An input window (mode JNI_ABORT) holds the bytes
// [offset, offset + length) for the module to read and writes nothing back.
// An output window (mode 0) is a room of its own for the module to write
// into: [offset, offset + length), or, when room is asked, from offset to the
// end of the array. Nothing is copied into it from the array (it starts
// zeroed), and only commit() writes to the array, exactly the bytes the
// caller names: the module's reported output after it answered CKR_OK. A
// window that goes without commit() leaves the array as it was, so a failed
// call writes no output; bytes outside the committed span are never
// rewritten.
//
// Small windows are region copies, on the stack up to kInline bytes. From
// kLarge bytes on, an input window is read from the Java array itself,
// pinned for the module call alone (pin() right before it, release() right
// after, no JNI call in between), so that no copy of the caller's data is
// made; the system property com.ostrel.pkcs11.copyWindows=true asks for
// copies instead (for modules whose calls may block for long, which would
// hold up the garbage collector while an array is pinned). Copies and
// output rooms of that size use blocks the process keeps for reuse (at most
// 16 MiB in all, zero while kept). Every copy and room is wiped when the
// guard goes. The window is validated as checkByteWindow does (a null array:
// CKR_DATA_INVALID; beyond the array: CKR_BUFFER_TOO_SMALL); the guard is
// false after a failure (raised).
class Window {
 public:
  static constexpr size_t kInline = 1024;
  static constexpr size_t kLarge = size_t(64) << 10;
  Window(JNIEnv* env, jbyteArray array, jint offset, jint length, jint* room, jint mode);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  explicit operator bool() const { return ready_; }
  // Address of array element offset (within the window), as Cryptoki wants
  // it; of a pinned window only between pin() and release().
  CK_BYTE_PTR at(jint offset) const { return data_ + (sizeFromJint(offset) - sizeFromJint(base_)); }
  // Pins the array of a window read in place, for the module call that
  // follows at once; true for every other window. False when the VM cannot
  // pin it: its error is pending, and the caller releases the windows it
  // pinned before and returns.
  bool pin();
  // The module is done with the window: a pinned array is let go (copies
  // and rooms are wiped when the guard goes).
  void release();
  // Writes the first `length` bytes of an output window into the array at
  // its offset (length within the window: the caller has checked the
  // module's report against the room). Nothing for an input window.
  void commit(jint length);
  // The end of a call that wrote into an output window: the module's answer
  // rv is raised unless it is CKR_OK; else the length it reported is checked
  // against the window (beyond it: refused with `message`) and that many
  // bytes are committed. The number of bytes written; 0 after a failure
  // (raised).
  jint commitReported(CK_RV rv, CK_ULONG reported, const char* message);

 private:
  enum Storage { kNone, kOnStack, kOnHeap, kInBlock, kInPlace };
  JNIEnv* env_;
  jbyteArray array_;
  jint base_;
  jint count_;
  bool output_;
  bool ready_;
  Storage storage_;
  CK_BYTE_PTR data_;
  void* pinned_;
  Block* block_;
  size_t wiped_;  // bytes from the start of a block already wiped (by commit)
  alignas(alignof(std::max_align_t)) unsigned char inline_[kInline];
};

// Deletes a local reference when it goes out of scope (per-element loops),
// unless it was handed on with release().
template <typename Ref = jobject>
class LocalRef {
 public:
  LocalRef(JNIEnv* env, Ref ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  // Hands the reference on (to be returned to Java, say) without deleting it.
  Ref release() {
    Ref ref = ref_;
    ref_ = nullptr;
    return ref;
  }

 private:
  JNIEnv* env_;
  Ref ref_;
};

// Overwrites a secret (a PIN buffer) when it goes out of scope, in a way the
// compiler does not remove.
class Wiped {
 public:
  Wiped(void* data, size_t size) : data_(data), size_(size) {}
  ~Wiped();
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

 private:
  void* data_;
  size_t size_;
};

#endif  // OSTREL_GUARDS_H
