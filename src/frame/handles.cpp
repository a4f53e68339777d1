// The handle chain: object -> session -> slot -> module, read on every call.
// The fields are looked up in each link's run-time class, with the IDs
// remembered per class (lookup.h). The few local references of one walk are
// left to the native method's frame, which frees them when it returns.
//
// Each host class holds a final boolean, exactClass, that its constructor
// sets when the object's class is the host class itself and not a subclass.
// An object of a host class that says so has exactly the host class's
// fields, so the walk reads them with the host class's remembered IDs and
// need not ask the VM for the object's class (two calls into the VM, about
// half of a walk's cost). Any other object (a subclass, one made without a
// constructor) is looked up in its run-time class as before. Only objects
// the VM has typed are asked: a native method's own object and the values of
// the typed link fields; host classes without the field are walked the
// other way. The flag is private and final, and trusted as the host layer
// set it, like functionList.
#include "handles.h"

#include "bridge.h"
#include "classes.h"
#include "lookup.h"

namespace {

// One level of the chain: its host class, the handle field and the link
// field (none for the module) as looked up in any run-time class, and the
// same fields of the host class itself.
struct Level {
  NamedField exactClass;
  NamedField handle;
  NamedField link;  // unused when the level has no link
  FieldsOf fields;
  std::atomic<bool> unmarked{false};  // the host class has no exactClass field

  constexpr Level(NamedClass& host, FieldSpec handleSpec, FieldSpec linkSpec)
      : exactClass(host, "exactClass", "Z"),
        handle(host, handleSpec.name, handleSpec.signature),
        link(host, linkSpec.name, linkSpec.signature),
        fields(handleSpec, linkSpec) {}
  constexpr Level(NamedClass& host, FieldSpec handleSpec)
      : exactClass(host, "exactClass", "Z"),
        handle(host, handleSpec.name, handleSpec.signature),
        link(host, nullptr, nullptr),
        fields(handleSpec) {}
};

Level objectLevel(nativeObjectClass, {"objectID", "I"}, {"session", SIG_SESSION});
Level sessionLevel(nativeSessionClass, {"sessionID", "I"}, {"slot", SIG_SLOT});
Level slotLevel(nativeSlotClass, {"slotID", "I"}, {"pkcs11", SIG_PKCS11});
Level moduleLevel(nativeModuleClass, {"functionList", "J"});
FieldsOf objectIDOnly({"objectID", "I"});

// The IDs of a level's fields in the run-time class of obj (not null).
const jfieldID* fieldsOf(JNIEnv* env, FieldsOf& level, jobject obj, jfieldID* ids) {
  jclass cls = env->GetObjectClass(obj);
  if (cls == nullptr) return nullptr;
  return level.in(env, cls, ids);
}

// 1 when obj (an instance of the level's host class, as the VM has typed it)
// says that its class is the host class itself. A host class without the
// field answers 0 from then on, and the failed lookup leaves nothing pending.
int isExactHost(JNIEnv* env, Level& level, jobject obj) {
  if (level.unmarked.load(std::memory_order_relaxed)) return 0;
  jfieldID mark = namedField(env, level.exactClass);
  if (mark == nullptr) {
    env->ExceptionClear();
    level.unmarked.store(true, std::memory_order_relaxed);
    return 0;
  }
  return env->GetBooleanField(obj, mark) == JNI_TRUE;
}

// The IDs of the level's fields for obj (not null, typed by the VM as the
// level's host class): the host class's own when obj says it is of the host
// class, else its run-time class's. Null with the VM's error pending when a
// field is missing.
const jfieldID* levelFields(JNIEnv* env, Level& level, jobject obj, jfieldID* ids) {
  if (isExactHost(env, level, obj)) {
    ids[0] = namedField(env, level.handle);
    if (ids[0] == nullptr) return nullptr;
    if (level.fields.count() > 1) {
      ids[1] = namedField(env, level.link);
      if (ids[1] == nullptr) return nullptr;
    }
    return ids;
  }
  return fieldsOf(env, level.fields, obj, ids);
}

// One level of the walk: reads the handle field (into *handle when wanted)
// and follows the link field. The object a link field holds is typed by the
// field's signature. 0 after a failure.
int walk(JNIEnv* env, Level& level, jobject* current, CK_ULONG* handle) {
  if (*current == nullptr) return refuse(env, messages::kObjIsNull);
  jfieldID ids[FieldsOf::kMaxFields];
  const jfieldID* fields = levelFields(env, level, *current, ids);
  if (fields == nullptr) return 0;
  if (handle != nullptr) *handle = ulongFromJint(env->GetIntField(*current, fields[0]));
  *current = env->GetObjectField(*current, fields[1]);
  return 1;
}

}  // namespace

int getOwnHandles(JNIEnv* env, jobject self, CK_FUNCTION_LIST_PTR* functionList, CK_SLOT_ID* slotID,
                  CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE* object) {
  jobject current = self;
  if (object != nullptr && !walk(env, objectLevel, &current, object)) return 0;
  if ((session != nullptr || object != nullptr) && !walk(env, sessionLevel, &current, session)) return 0;
  if ((slotID != nullptr || session != nullptr || object != nullptr) && !walk(env, slotLevel, &current, slotID)) {
    return 0;
  }
  if (functionList != nullptr) {
    if (current == nullptr) return refuse(env, messages::kObjIsNull);
    jfieldID ids[FieldsOf::kMaxFields];
    const jfieldID* fields = levelFields(env, moduleLevel, current, ids);
    if (fields == nullptr) return 0;
    CK_FUNCTION_LIST_PTR list = functionListFromJlong(env->GetLongField(current, fields[0]));
    if (list == nullptr) return refuse(env, messages::kFunctionListIsNull);
    *functionList = list;
  }
  return 1;
}

CK_OBJECT_HANDLE getObjectHandle(JNIEnv* env, jobject obj) {
  // The lookup needs a class to ask: a null object would crash the VM.
  if (obj == nullptr) return refuse(env, messages::kObjIsNull);
  jfieldID ids[FieldsOf::kMaxFields];
  const jfieldID* fields = fieldsOf(env, objectIDOnly, obj, ids);
  if (fields == nullptr) return 0;
  return ulongFromJint(env->GetIntField(obj, fields[0]));
}
