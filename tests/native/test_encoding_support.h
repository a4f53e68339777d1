// Helpers of the encoding tests: a block with a guard zone behind it, and
// the host's mechanism parameter objects.
#ifndef OSTREL_TEST_ENCODING_SUPPORT_H
#define OSTREL_TEST_ENCODING_SUPPORT_H

#include <cstddef>
#include <cstring>
#include <vector>

#include "encoding.h"
#include "jvm.h"

// A block of `size` bytes, aligned like a Scratch block, prefilled with a
// marker and followed by a guard zone that no encoder may touch.
struct GuardedBlock {
  static constexpr size_t kGuard = 64;
  static constexpr unsigned char kFill = 0xA5;

  explicit GuardedBlock(size_t blockSize)
      : size(blockSize), storage((blockSize + kGuard) / sizeof(std::max_align_t) + 1) {
    data = reinterpret_cast<unsigned char*>(storage.data());
    std::memset(data, kFill, size + kGuard);
  }
  bool guardIntact() const {
    for (size_t i = size; i < size + kGuard; i++) {
      if (data[i] != kFill) return false;
    }
    return true;
  }
  CK_MECHANISM* mechanism() const { return reinterpret_cast<CK_MECHANISM*>(data); }
  unsigned char* area() const { return data + sizeof(CK_MECHANISM); }
  size_t offsetOf(const void* p) const {
    return static_cast<size_t>(static_cast<const unsigned char*>(p) - data);
  }
  Bytes bytesAt(const void* p, size_t n) const {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
  }
  template <typename T>
  T read(const void* p) const {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }

  size_t size;
  std::vector<std::max_align_t> storage;
  unsigned char* data;
};

// new <className>(args...) with the constructor signature given.
template <typename... Args>
jobject newHost(const char* className, const char* signature, Args... args) {
  jclass cls = jclassOf(className);
  jobject obj = jenv()->NewObject(cls, methodOf(cls, "<init>", signature), args...);
  EXPECT_FALSE(jenv()->ExceptionCheck()) << "constructing " << className;
  return obj;
}

inline void setObjectField(jobject obj, const char* name, const char* signature, jobject value) {
  JNIEnv* e = jenv();
  jclass cls = e->GetObjectClass(obj);
  jfieldID field = e->GetFieldID(cls, name, signature);
  e->DeleteLocalRef(cls);
  ASSERT_NE(nullptr, field) << name;
  e->SetObjectField(obj, field, value);
}

#define FIXTURE(name) "com/ostrel/pkcs11/testfixtures/" name

#endif  // OSTREL_TEST_ENCODING_SUPPORT_H
