// Remembered lookups. Every class, field and method the bridge uses is looked
// up by name and signature, exactly as a fresh lookup would do it, and the
// result is remembered so that later calls skip the VM's symbol searches:
//
// - NamedClass: a class found by name. The name resolves through the class
//   loader of the bridge's own host classes, so it names the same class for
//   as long as the library is loaded; the class is remembered by weak global
//   reference, so that its loader can still be collected.
// - NamedMethod, NamedField: a method or field of a NamedClass.
// - FieldsOf: fields looked up in an object's run-time class. The IDs are
//   remembered per run-time class, in a few write-once slots per call site;
//   an object of a class not seen before (a subclass declaring its own field,
//   a class of another loader) gets its own lookup, and beyond the slots
//   lookups are plain ones.
//
// Each is a static object of its call site. Publication is lock-free: what a
// thread builds is published with one compare-exchange, and a thread that
// loses the race frees what it made. A published entry is never freed
// (another thread may be reading it). When a weak reference cannot be made
// (OutOfMemoryError), the error is cleared and the lookup is simply not
// remembered.
#ifndef OSTREL_LOOKUP_H
#define OSTREL_LOOKUP_H

#include <jni.h>

#include <atomic>

struct NamedClass {
  const char* name;
  std::atomic<jweak> ref{nullptr};
  explicit constexpr NamedClass(const char* className) : name(className) {}
};

// A method (Id = jmethodID) or field (jfieldID) of a NamedClass.
template <typename Id>
struct NamedMember {
  NamedClass& owner;
  const char* name;
  const char* signature;
  std::atomic<Id> id{nullptr};
  constexpr NamedMember(NamedClass& cls, const char* memberName, const char* memberSignature)
      : owner(cls), name(memberName), signature(memberSignature) {}
};
using NamedMethod = NamedMember<jmethodID>;
using NamedField = NamedMember<jfieldID>;

// The first lookups, behind the inline forms below (lookup.cpp).
jclass findNamedClass(JNIEnv* env, NamedClass& cls);
jmethodID findNamedMethod(JNIEnv* env, NamedMethod& method);
jfieldID findNamedField(JNIEnv* env, NamedField& field);

// The class; null with the VM's error pending when it cannot be found. The
// reference is the bridge's: never delete it. (Only when a weak reference
// could not be made is it a local reference of the caller's frame.) A
// published class stays reachable while the bridge runs: it belongs to the
// loader of the host classes whose native method is running, or to the boot
// loader.
inline jclass namedClass(JNIEnv* env, NamedClass& cls) {
  jweak known = cls.ref.load(std::memory_order_acquire);
  return known != nullptr ? static_cast<jclass>(known) : findNamedClass(env, cls);
}

// The method or field ID; null with the VM's error pending on failure.
inline jmethodID namedMethod(JNIEnv* env, NamedMethod& method) {
  jmethodID id = method.id.load(std::memory_order_acquire);
  return id != nullptr ? id : findNamedMethod(env, method);
}
inline jfieldID namedField(JNIEnv* env, NamedField& field) {
  jfieldID id = field.id.load(std::memory_order_acquire);
  return id != nullptr ? id : findNamedField(env, field);
}

// 1 when obj is an instance of the class; 0 when it is null, of another
// class, or the class cannot be found (then the VM's error is pending).
int isInstanceOf(JNIEnv* env, jobject obj, NamedClass& cls);

// Builds an object with the constructor given; null (with the VM's error
// pending) on failure.
jobject newObject(JNIEnv* env, NamedMethod& constructor, ...);

struct FieldSpec {
  const char* name;
  const char* signature;
};

// Up to kMaxFields fields of one call site, looked up in a run-time class.
class FieldsOf {
 public:
  static constexpr int kMaxFields = 2;
  static constexpr int kSlots = 4;

  // The fields are looked up in the order given; the first that is missing
  // leaves NoSuchFieldError pending.
  constexpr FieldsOf(FieldSpec first) : specs_{first, {nullptr, nullptr}}, count_(1) {}
  constexpr FieldsOf(FieldSpec first, FieldSpec second) : specs_{first, second}, count_(2) {}

  // The IDs of the fields in cls, in order: the remembered ones, or those of
  // a fresh lookup written to ids (which must hold count() entries). Null
  // with the VM's error pending when a field is missing.
  const jfieldID* in(JNIEnv* env, jclass cls, jfieldID* ids);
  int count() const { return count_; }

 private:
  struct Entry {
    jweak cls;
    jfieldID ids[kMaxFields];
  };
  const FieldSpec specs_[kMaxFields];
  const int count_;
  std::atomic<Entry*> slots_[kSlots] = {};
};

#endif  // OSTREL_LOOKUP_H
