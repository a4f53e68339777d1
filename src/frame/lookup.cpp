// Remembered lookups: classes by name, their methods and fields, and fields
// per run-time class (see lookup.h for the rules).
#include "lookup.h"

#include <cstdarg>
#include <new>

namespace {

// A weak global reference to cls, or null with nothing pending: a failure
// (OutOfMemoryError) only means that the lookup is not remembered.
jweak weakRefTo(JNIEnv* env, jclass cls) {
  jweak ref = env->NewWeakGlobalRef(cls);
  if (ref == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  return ref;
}

}  // namespace

jclass findNamedClass(JNIEnv* env, NamedClass& cls) {
  jclass found = env->FindClass(cls.name);
  if (found == nullptr) return nullptr;
  jweak ref = weakRefTo(env, found);
  if (ref == nullptr) return found;
  jweak expected = nullptr;
  if (!cls.ref.compare_exchange_strong(expected, ref, std::memory_order_acq_rel)) {
    env->DeleteWeakGlobalRef(ref);  // another thread published first
    ref = expected;
  }
  env->DeleteLocalRef(found);
  return static_cast<jclass>(ref);
}

namespace {

// The member's ID, looked up with GetMethodID or GetFieldID.
template <typename Id>
Id lookUpMember(JNIEnv* env, NamedMember<Id>& member, Id (JNIEnv::*lookup)(jclass, const char*, const char*)) {
  jclass cls = namedClass(env, member.owner);
  if (cls == nullptr) return nullptr;
  Id id = (env->*lookup)(cls, member.name, member.signature);
  // Every thread finds the same ID; the last store is as good as the first.
  if (id != nullptr) member.id.store(id, std::memory_order_release);
  return id;
}

}  // namespace

jmethodID findNamedMethod(JNIEnv* env, NamedMethod& method) {
  return lookUpMember(env, method, &JNIEnv::GetMethodID);
}

jfieldID findNamedField(JNIEnv* env, NamedField& field) {
  return lookUpMember(env, field, &JNIEnv::GetFieldID);
}

int isInstanceOf(JNIEnv* env, jobject obj, NamedClass& cls) {
  if (obj == nullptr) return 0;
  jclass c = namedClass(env, cls);
  if (c == nullptr) return 0;
  return env->IsInstanceOf(obj, c) ? 1 : 0;
}

jobject newObject(JNIEnv* env, NamedMethod& constructor, ...) {
  jmethodID init = namedMethod(env, constructor);
  if (init == nullptr) return nullptr;
  jclass cls = namedClass(env, constructor.owner);
  va_list args;
  va_start(args, constructor);
  jobject obj = env->NewObjectV(cls, init, args);
  va_end(args);
  return obj;
}

const jfieldID* FieldsOf::in(JNIEnv* env, jclass cls, jfieldID* ids) {
  int freeSlot = kSlots;
  for (int i = 0; i < kSlots; i++) {
    Entry* entry = slots_[i].load(std::memory_order_acquire);
    if (entry == nullptr) {
      freeSlot = i;
      break;
    }
    if (env->IsSameObject(entry->cls, cls)) return entry->ids;
  }

  for (int f = 0; f < count_; f++) {
    ids[f] = env->GetFieldID(cls, specs_[f].name, specs_[f].signature);
    if (ids[f] == nullptr) return nullptr;
  }
  if (freeSlot == kSlots) return ids;  // every slot taken: a plain lookup

  Entry* mine = new (std::nothrow) Entry;
  if (mine == nullptr) return ids;
  mine->cls = weakRefTo(env, cls);
  if (mine->cls == nullptr) {
    delete mine;
    return ids;
  }
  for (int f = 0; f < count_; f++) mine->ids[f] = ids[f];
  for (int i = freeSlot; i < kSlots; i++) {
    Entry* expected = nullptr;
    if (slots_[i].compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine->ids;
    // Another thread took this slot; it may have remembered this same class.
    if (env->IsSameObject(expected->cls, cls)) break;
  }
  env->DeleteWeakGlobalRef(mine->cls);
  delete mine;
  return ids;
}
