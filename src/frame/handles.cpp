// The handle chain: object -> session -> slot -> module, read on every call.
// The fields are looked up in each link's run-time class, with the IDs
// remembered per class (lookup.h). The few local references of one walk are
// left to the native method's frame, which frees them when it returns.
#include "bridge.h"
#include "lookup.h"

namespace {

// Each level's handle field, then its link field.
FieldsOf objectLevel({"objectID", "I"}, {"session", SIG_SESSION});
FieldsOf sessionLevel({"sessionID", "I"}, {"slot", SIG_SLOT});
FieldsOf slotLevel({"slotID", "I"}, {"pkcs11", SIG_PKCS11});
FieldsOf moduleLevel({"functionList", "J"});
FieldsOf objectIDOnly({"objectID", "I"});

// The IDs of a level's fields in the run-time class of obj (not null).
const jfieldID* fieldsOf(JNIEnv* env, FieldsOf& level, jobject obj, jfieldID* ids) {
  jclass cls = env->GetObjectClass(obj);
  if (cls == nullptr) return nullptr;
  return level.in(env, cls, ids);
}

// One level of the walk: reads the handle field (into *handle when wanted)
// and follows the link field. 0 after a failure.
int walk(JNIEnv* env, FieldsOf& level, jobject* current, CK_ULONG* handle) {
  if (*current == nullptr) return refuse(env, "obj is null");
  jfieldID ids[FieldsOf::kMaxFields];
  const jfieldID* fields = fieldsOf(env, level, *current, ids);
  if (fields == nullptr) return 0;
  if (handle != nullptr) *handle = ulongFromJint(env->GetIntField(*current, fields[0]));
  *current = env->GetObjectField(*current, fields[1]);
  return 1;
}

}  // namespace

int getHandles(JNIEnv* env, jobject obj, CK_FUNCTION_LIST_PTR* functionList, CK_SLOT_ID* slotID,
               CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE* object) {
  jobject current = obj;
  if (object != nullptr && !walk(env, objectLevel, &current, object)) return 0;
  if ((session != nullptr || object != nullptr) && !walk(env, sessionLevel, &current, session)) return 0;
  if ((slotID != nullptr || session != nullptr || object != nullptr) && !walk(env, slotLevel, &current, slotID)) {
    return 0;
  }
  if (functionList != nullptr) {
    if (current == nullptr) return refuse(env, "obj is null");
    jfieldID ids[FieldsOf::kMaxFields];
    const jfieldID* fields = fieldsOf(env, moduleLevel, current, ids);
    if (fields == nullptr) return 0;
    CK_FUNCTION_LIST_PTR list = functionListFromJlong(env->GetLongField(current, fields[0]));
    if (list == nullptr) return refuse(env, "functionList is null");
    *functionList = list;
  }
  return 1;
}

CK_OBJECT_HANDLE getObjectHandle(JNIEnv* env, jobject obj) {
  // The lookup needs a class to ask: a null object would crash the VM.
  if (obj == nullptr) return refuse(env, "obj is null");
  jfieldID ids[FieldsOf::kMaxFields];
  const jfieldID* fields = fieldsOf(env, objectIDOnly, obj, ids);
  if (fields == nullptr) return 0;
  return ulongFromJint(env->GetIntField(obj, fields[0]));
}

CK_OBJECT_HANDLE getKeyHandle(JNIEnv* env, jobject key) {
  return getObjectHandle(env, key);
}
