// Shared declarations of the bridge: exception reporting, JNI helpers, the
// handle chain, the named conversions between Java ints and Cryptoki values,
// and the small guards that hand back scratch memory and array elements.
//
// Every routine that can fail returns 1 or 0 (or a pointer/reference or null)
// and has raised its failure before it returns; callers test and return.
#ifndef OSTREL_BRIDGE_H
#define OSTREL_BRIDGE_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "cryptoki.h"

// Exported JNI entry points: C linkage, default visibility, nothing else leaves the library.
#define BRIDGE_EXPORT extern "C" JNIEXPORT

// Class names the bridge uses in more than one place.
#define CLASS_PKCS11 "com/ostrel/pkcs11/nat/NativePKCS11"
#define CLASS_SLOT "com/ostrel/pkcs11/nat/NativePKCS11Slot"
#define CLASS_SESSION "com/ostrel/pkcs11/nat/NativePKCS11Session"
#define CLASS_OBJECT "com/ostrel/pkcs11/nat/NativePKCS11Object"
#define SIG_PKCS11 "Lcom/ostrel/pkcs11/nat/NativePKCS11;"
#define SIG_SLOT "Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;"
#define SIG_SESSION "Lcom/ostrel/pkcs11/nat/NativePKCS11Session;"

// ---------------------------------------------------------------------------
// Exceptions and JNI helpers

// Raises PKCS11Exception by message (when message is not null) or by code,
// unless an exception is already pending. Always returns null.
jobject throwPKCS11Exception(JNIEnv* env, CK_RV code, const char* message);

// Copies the modified UTF-8 bytes of a string (no terminator). *capacity is
// the room on entry and the byte count on return; when capacity is given the
// room is never exceeded ("buffer too small for string!"), check set or not.
// A null string is refused with "string is null".
int copyStringUTF(JNIEnv* env, jstring string, char* dest, jint* capacity, int check);

// A fixed-width Cryptoki text field as a String: trailing blanks of the
// field trimmed when asked, then ended at the first NUL; each sequence that
// is not valid modified UTF-8 becomes U+FFFD. Null (VM error pending) on failure.
jstring textFieldToString(JNIEnv* env, const void* field, size_t width, int trim);

// Validates the window (array, offset, length) and returns element 0 of the
// array's elements (the caller adds the offset). *room receives the bytes
// behind the window. Null after a failure (raised).
jbyte* getBuffer(JNIEnv* env, jobject array, jint offset, jint length, jint* room);

// ---------------------------------------------------------------------------
// Handle chain

// Walks object -> session -> slot -> module and yields what is asked for
// (each output may be null). 1 on success, 0 after a failure.
int getHandles(JNIEnv* env, jobject obj, CK_FUNCTION_LIST_PTR* functionList,
               CK_SLOT_ID* slotID, CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE* object);

// The objectID of an object; 0 when the field is missing (VM error pending)
// or holds 0. A null object is refused with "obj is null" and yields 0.
CK_OBJECT_HANDLE getObjectHandle(JNIEnv* env, jobject obj);

// getObjectHandle for a key argument that may be null: a null key is refused
// with "obj is null" and yields 0, like a key without a handle.
CK_OBJECT_HANDLE getKeyHandle(JNIEnv* env, jobject key);

// ---------------------------------------------------------------------------
// Conversions between Java ints and Cryptoki values (the 64-bit rules).

// A Java int as a CK_ULONG: its 32 bits, zero-extended.
inline CK_ULONG ulongFromJint(jint value) {
  return static_cast<CK_ULONG>(static_cast<uint32_t>(value));
}

// A counter, size, flag set or length as a Java int: its low 32 bits.
inline jint jintFromUlong(CK_ULONG value) {
  return static_cast<jint>(static_cast<uint32_t>(value & 0xFFFFFFFFUL));
}

// A CK_VERSION as major * 256 + minor.
inline jint jintFromVersion(CK_VERSION version) {
  return static_cast<jint>(version.major) * 256 + static_cast<jint>(version.minor);
}

inline CK_BBOOL bboolFromJboolean(jboolean value) {
  return value ? CK_TRUE : CK_FALSE;
}

// A handle or slot ID from the module as a Java int. A value beyond 32 bits
// would name another object once truncated: it is refused (raised, 0).
int handleToJint(JNIEnv* env, CK_ULONG handle, jint* out);

// The output length a module left after a successful call, as the Java
// result. The module was given `room` bytes; a length beyond that would
// promise the caller bytes that were never written into its array, so it is
// refused with `message` (raised, 0).
int outputLengthToJint(JNIEnv* env, CK_ULONG length, jint room, jint* result, const char* message);

// A sizing routine that met a Java exception (a bitLength() that threw) has
// left it pending; the call ends there, before any further JNI call.
inline bool sizingFailed(JNIEnv* env) {
  return env->ExceptionCheck() == JNI_TRUE;
}

// The module's return value as the int code of PKCS11Exception.
inline jint jintFromRv(CK_RV rv) {
  return jintFromUlong(rv);
}

// The function list address carried in NativePKCS11.functionList.
inline jlong jlongFromFunctionList(CK_FUNCTION_LIST_PTR list) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(list));
}
inline CK_FUNCTION_LIST_PTR functionListFromJlong(jlong value) {
  return reinterpret_cast<CK_FUNCTION_LIST_PTR>(static_cast<intptr_t>(value));
}

// A Java array length or window length (never negative here) as a size.
inline size_t sizeFromJint(jint value) {
  return static_cast<size_t>(static_cast<uint32_t>(value));
}

// A size as a Java array length: 1 and *out set when it fits, 0 otherwise
// (nothing raised; the caller chooses its message).
inline int jsizeFromSize(size_t value, jsize* out) {
  if (value > 0x7FFFFFFFu) return 0;
  *out = static_cast<jsize>(value);
  return 1;
}

// Size arithmetic that saturates: kSizeOverflow never fits any block.
constexpr size_t kSizeOverflow = SIZE_MAX;
inline size_t addSize(size_t a, size_t b) {
  return (a > kSizeOverflow - b) ? kSizeOverflow : a + b;
}
inline size_t mulSize(size_t a, size_t b) {
  return (b != 0 && a > kSizeOverflow / b) ? kSizeOverflow : a * b;
}
inline size_t roundUpSize(size_t a, size_t to) {
  size_t r = addSize(a, to - 1);
  return r == kSizeOverflow ? r : r - r % to;
}

// ---------------------------------------------------------------------------
// Guards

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

// Validates the window (array, offset, length) as getBuffer does, without
// touching the elements: *arrayLength receives the array's length. 0 after a
// failure (raised).
int checkWindow(JNIEnv* env, jobject array, jint offset, jint length, jint* arrayLength);

// Deletes a local reference when it goes out of scope (per-element loops).
class LocalRef {
 public:
  LocalRef(JNIEnv* env, jobject ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  jobject get() const { return ref_; }

 private:
  JNIEnv* env_;
  jobject ref_;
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

// Room of the PIN buffers and of the token label.
constexpr jint kPinCapacity = 50;
constexpr jint kLabelCapacity = 32;

#endif  // OSTREL_BRIDGE_H
