// Shared routines of the object and key methods (src/objects).
#ifndef OSTREL_OBJECTS_H
#define OSTREL_OBJECTS_H

#include "bridge.h"

// A new NativePKCS11Object for a handle the module made. The owner is the
// session the handle belongs to, or an object whose session it belongs to.
// A handle beyond 32 bits is refused (raised); null after a failure.
jobject wrapObjectHandle(JNIEnv* env, jobject owner, CK_OBJECT_HANDLE handle);

// wrapObjectHandle for an owner known to be the session.
jobject wrapSessionObjectHandle(JNIEnv* env, jobject session, CK_OBJECT_HANDLE handle);

// wrapObjectHandle for an object the module has just made in `session`
// (createObject, copy and the key methods). An object that cannot reach Java
// (its handle does not fit 32 bits, the host object cannot be built) is
// destroyed again, so that the failed call leaves nothing behind in the token
// that no one could name.
jobject wrapNewObjectHandle(JNIEnv* env, CK_FUNCTION_LIST_PTR list, CK_SESSION_HANDLE session, jobject owner,
                            CK_OBJECT_HANDLE handle);

// C_GetAttributeValue of one attribute of the object, whose handles a method
// making two module calls reads once (objectOf). 1 on CKR_OK, else 0
// (raised). The second form reads the chain of a native method's own
// object (self) first.
int getAttribute(JNIEnv* env, const ObjectHandles& target, CK_ATTRIBUTE* attribute);
int getAttribute(JNIEnv* env, jobject object, CK_ATTRIBUTE* attribute);

// C_SetAttributeValue of a template on a native method's own
// NativePKCS11Object. 1 on CKR_OK, else 0 (raised).
int setAttributes(JNIEnv* env, jobject object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);

#endif  // OSTREL_OBJECTS_H
