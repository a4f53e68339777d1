// The handle chain: object -> session -> slot -> module, read afresh on every call.
#include "bridge.h"

namespace {

// The links fetched during one walk, deleted when it ends.
class Links {
 public:
  explicit Links(JNIEnv* env) : env_(env) {}
  ~Links() {
    for (int i = 0; i < count_; i++) env_->DeleteLocalRef(links_[i]);
  }
  jobject add(jobject link) {
    if (link != nullptr) links_[count_++] = link;
    return link;
  }

 private:
  JNIEnv* env_;
  jobject links_[3] = {};
  int count_ = 0;
};

// One level of the walk: reads the handle field (into *handle when wanted)
// and follows the link field. 0 after a failure.
int walk(JNIEnv* env, Links& links, jobject* current, const char* handleName, CK_ULONG* handle,
         const char* linkName, const char* linkSignature) {
  if (*current == nullptr) {
    throwPKCS11Exception(env, 0, "obj is null");
    return 0;
  }
  // Both fields are looked up in the one run-time class of this link.
  LocalRef cls(env, env->GetObjectClass(*current));
  jclass linkClass = static_cast<jclass>(cls.get());
  if (linkClass == nullptr) return 0;
  jfieldID handleField = fieldIn(env, linkClass, handleName, "I");
  if (handleField == nullptr) return 0;
  if (handle != nullptr) *handle = ulongFromJint(env->GetIntField(*current, handleField));
  jfieldID linkField = fieldIn(env, linkClass, linkName, linkSignature);
  if (linkField == nullptr) return 0;
  *current = links.add(env->GetObjectField(*current, linkField));
  return 1;
}

}  // namespace

int getHandles(JNIEnv* env, jobject obj, CK_FUNCTION_LIST_PTR* functionList, CK_SLOT_ID* slotID,
               CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE* object) {
  Links links(env);
  jobject current = obj;
  if (object != nullptr && !walk(env, links, &current, "objectID", object, "session", SIG_SESSION)) {
    return 0;
  }
  if ((session != nullptr || object != nullptr) &&
      !walk(env, links, &current, "sessionID", session, "slot", SIG_SLOT)) {
    return 0;
  }
  if ((slotID != nullptr || session != nullptr || object != nullptr) &&
      !walk(env, links, &current, "slotID", slotID, "pkcs11", SIG_PKCS11)) {
    return 0;
  }
  if (functionList != nullptr) {
    if (current == nullptr) {
      throwPKCS11Exception(env, 0, "obj is null");
      return 0;
    }
    jfieldID field = fieldOf(env, current, "functionList", "J");
    if (field == nullptr) return 0;
    CK_FUNCTION_LIST_PTR list = functionListFromJlong(env->GetLongField(current, field));
    if (list == nullptr) {
      throwPKCS11Exception(env, 0, "functionList is null");
      return 0;
    }
    *functionList = list;
  }
  return 1;
}

CK_OBJECT_HANDLE getObjectHandle(JNIEnv* env, jobject obj) {
  // The lookup needs a class to ask: a null object would crash the VM.
  if (obj == nullptr) {
    throwPKCS11Exception(env, 0, "obj is null");
    return 0;
  }
  jfieldID field = fieldOf(env, obj, "objectID", "I");
  if (field == nullptr) return 0;
  return ulongFromJint(env->GetIntField(obj, field));
}

CK_OBJECT_HANDLE getKeyHandle(JNIEnv* env, jobject key) {
  return getObjectHandle(env, key);
}
