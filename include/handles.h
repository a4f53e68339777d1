// The handle chain: a host object's module function list, slot ID, session
// and object handles, read from the Java objects on every call.
#ifndef OSTREL_HANDLES_H
#define OSTREL_HANDLES_H

#include <jni.h>

#include "cryptoki.h"

// Walks object -> session -> slot -> module from a native method's own
// object and yields what is asked for (each output may be null); 1 on
// success, 0 after a failure (raised). The VM has checked the object's class
// to be the host class of the first level walked (or a subclass), so the
// walk may trust its exactClass field: never for an object from anywhere
// else.
int getOwnHandles(JNIEnv* env, jobject self, CK_FUNCTION_LIST_PTR* functionList, CK_SLOT_ID* slotID,
                  CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE* object);

// The typed forms of getOwnHandles, one per shape of call, for a native
// method's own object only; the list is null after a failure (raised), and
// only then:
//   auto [list, session] = sessionOf(env, self);
//   if (list == nullptr) return {};
struct SlotHandles {
  CK_FUNCTION_LIST_PTR list;
  CK_SLOT_ID slotID;
};
struct SessionHandles {
  CK_FUNCTION_LIST_PTR list;
  CK_SESSION_HANDLE session;
};
struct ObjectHandles {
  CK_FUNCTION_LIST_PTR list;
  CK_SESSION_HANDLE session;
  CK_OBJECT_HANDLE object;
};
inline CK_FUNCTION_LIST_PTR moduleOf(JNIEnv* env, jobject module) {
  CK_FUNCTION_LIST_PTR list = nullptr;
  return getOwnHandles(env, module, &list, nullptr, nullptr, nullptr) ? list : nullptr;
}
inline SlotHandles slotOf(JNIEnv* env, jobject slot) {
  SlotHandles h{nullptr, 0};
  if (!getOwnHandles(env, slot, &h.list, &h.slotID, nullptr, nullptr)) h.list = nullptr;
  return h;
}
inline SessionHandles sessionOf(JNIEnv* env, jobject session) {
  SessionHandles h{nullptr, 0};
  if (!getOwnHandles(env, session, &h.list, nullptr, &h.session, nullptr)) h.list = nullptr;
  return h;
}
inline ObjectHandles objectOf(JNIEnv* env, jobject object) {
  ObjectHandles h{nullptr, 0, 0};
  if (!getOwnHandles(env, object, &h.list, nullptr, &h.session, &h.object)) h.list = nullptr;
  return h;
}

// The objectID of an object (a key argument, say), looked up in its
// run-time class; 0 when the field is missing (VM error pending) or holds 0.
// A null object is refused with "obj is null" and yields 0.
CK_OBJECT_HANDLE getObjectHandle(JNIEnv* env, jobject obj);

#endif  // OSTREL_HANDLES_H
