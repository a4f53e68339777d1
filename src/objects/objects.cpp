// Object management: creating, finding, copying, sizing and destroying the
// objects of a token, and wrapping new handles into host objects.
//
// The methods with a template build it before they resolve the handle chain,
// so a template error is raised even when the chain is broken.
#include "com_ostrel_pkcs11_nat_NativePKCS11Object.h"
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "encoding.h"
#include "classes.h"
#include "objects.h"

namespace {

NamedMethod objectInit(nativeObjectClass, "<init>", "(" SIG_SESSION "I)V");
// Read by wrapObjectHandle to find the session behind an existing object.
NamedField objectSession(nativeObjectClass, "session", SIG_SESSION);

}  // namespace

// For callers that know the owner is a session, which spares the class check in wrapObjectHandle.
// A handle that does not fit 32 bits is refused, since a truncated one could name another object.
jobject wrapSessionObjectHandle(JNIEnv* env, jobject session, CK_OBJECT_HANDLE handle) {
  jint objectID = 0;
  if (!handleToJint(env, handle, &objectID)) return nullptr;
  return newObject(env, objectInit, session, objectID);
}

// The owner may be a session or an object. A session becomes the new object's session directly;
// for an object, its own session field is read and used, so the result never has an object as its
// parent.
jobject wrapObjectHandle(JNIEnv* env, jobject owner, CK_OBJECT_HANDLE handle) {
  if (!isInstanceOf(env, owner, nativeObjectClass)) {
    if (env->ExceptionCheck()) return nullptr;  // the class itself was not found
    return wrapSessionObjectHandle(env, owner, handle);
  }
  jint objectID = 0;
  if (!handleToJint(env, handle, &objectID)) return nullptr;
  // A copy belongs to the session of the copied object.
  jfieldID field = namedField(env, objectSession);
  if (field == nullptr) return nullptr;
  LocalRef session(env, env->GetObjectField(owner, field));
  return newObject(env, objectInit, session.get(), objectID);
}

// For handles the module has just created. If no Java object can be made for one, nothing in Java
// could ever name or destroy it, so it is destroyed here.
jobject wrapNewObjectHandle(JNIEnv* env, CK_FUNCTION_LIST_PTR list, CK_SESSION_HANDLE session, jobject owner,
                            CK_OBJECT_HANDLE handle) {
  jobject obj = wrapObjectHandle(env, owner, handle);
  // This calls the module and not the VM, so it is allowed while an exception is pending. Its
  // return code is dropped, and the caller sees the error that stopped the wrapping.
  if (obj == nullptr) list->C_DestroyObject(session, handle);
  return obj;
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_createObject(JNIEnv* env, jobject self,
                                                                                          jintArray types,
                                                                                          jobjectArray values) {
  // The constructor sizes the block from the Java values and build fills it in. The check between
  // them keeps build from making JNI calls after a failed sizing.
  TemplateBlock block(env, values);
  if (sizingFailed(env)) return nullptr;
  if (!block.build(env, types, values)) return nullptr;

  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return nullptr;

  CK_OBJECT_HANDLE handle = 0;
  CK_RV rv = list->C_CreateObject(session, block.attributes(), block.count(), &handle);
  if (raised(env, rv)) return {};
  return wrapNewObjectHandle(env, list, session, self, handle);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObjectsInit(JNIEnv* env, jobject self,
                                                                                          jintArray types,
                                                                                          jobjectArray values) {
  TemplateBlock block(env, values);
  if (sizingFailed(env)) return;
  if (!block.build(env, types, values)) return;

  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  CK_RV rv = list->C_FindObjectsInit(session, block.attributes(), block.count());
  raiseFailure(env, rv);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObject(JNIEnv* env, jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return nullptr;

  // One handle per call; a count of 0 ends the search.
  CK_OBJECT_HANDLE handle = 0;
  CK_ULONG count = 0;
  CK_RV rv = list->C_FindObjects(session, &handle, 1, &count);
  if (raised(env, rv)) return {};
  // Null without an exception tells Java that the search is exhausted; after a failure null comes
  // with an exception. The search stays open either way until findObjectsFinal.
  if (count == 0) return nullptr;
  // The owner is this session: no NativePKCS11Object can be one.
  return wrapSessionObjectHandle(env, self, handle);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObjectsFinal(JNIEnv* env,
                                                                                           jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  CK_RV rv = list->C_FindObjectsFinal(session);
  raiseFailure(env, rv);
}

// The template holds the attributes in which the copy is to differ from the original. Here self is
// an object and not a session, so wrapNewObjectHandle gives the copy the session of self.
BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_copy(JNIEnv* env, jobject self,
                                                                                 jintArray types,
                                                                                 jobjectArray values) {
  TemplateBlock block(env, values);
  if (sizingFailed(env)) return nullptr;
  if (!block.build(env, types, values)) return nullptr;

  auto [list, session, object] = objectOf(env, self);
  if (list == nullptr) return nullptr;

  CK_OBJECT_HANDLE handle = 0;
  CK_RV rv = list->C_CopyObject(session, object, block.attributes(), block.count(), &handle);
  if (raised(env, rv)) return {};
  return wrapNewObjectHandle(env, list, session, self, handle);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_destroy(JNIEnv* env, jobject self) {
  auto [list, session, object] = objectOf(env, self);
  if (list == nullptr) return;

  CK_RV rv = list->C_DestroyObject(session, object);
  raiseFailure(env, rv);
}

BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_size(JNIEnv* env, jobject self) {
  auto [list, session, object] = objectOf(env, self);
  if (list == nullptr) return 0;

  CK_ULONG size = 0;
  CK_RV rv = list->C_GetObjectSize(session, object, &size);
  if (raised(env, rv)) return {};
  // The low 32 bits of the size; a module that answers CK_UNAVAILABLE_INFORMATION yields -1. A 0
  // may also come from a failed call, and then an exception tells the two apart.
  return jintFromUlong(size);
}
