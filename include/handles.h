// The handle chain: a host object's module function list, slot ID, session
// and object handles, read from the Java objects on every call.
#ifndef OSTREL_HANDLES_H
#define OSTREL_HANDLES_H

#include <jni.h>

#include "cryptoki.h"

// The host classes of the chain and the signatures of their link fields.
#define CLASS_PKCS11 "com/ostrel/pkcs11/nat/NativePKCS11"
#define CLASS_SLOT "com/ostrel/pkcs11/nat/NativePKCS11Slot"
#define CLASS_SESSION "com/ostrel/pkcs11/nat/NativePKCS11Session"
#define CLASS_OBJECT "com/ostrel/pkcs11/nat/NativePKCS11Object"
#define SIG_PKCS11 "Lcom/ostrel/pkcs11/nat/NativePKCS11;"
#define SIG_SLOT "Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;"
#define SIG_SESSION "Lcom/ostrel/pkcs11/nat/NativePKCS11Session;"

// Walks object -> session -> slot -> module and yields what is asked for
// (each output may be null). 1 on success, 0 after a failure.
int getHandles(JNIEnv* env, jobject obj, CK_FUNCTION_LIST_PTR* functionList, CK_SLOT_ID* slotID,
               CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE* object);

// The objectID of an object; 0 when the field is missing (VM error pending)
// or holds 0. A null object is refused with "obj is null" and yields 0.
CK_OBJECT_HANDLE getObjectHandle(JNIEnv* env, jobject obj);

// getObjectHandle for a key argument that may be null: a null key is refused
// with "obj is null" and yields 0, like a key without a handle.
CK_OBJECT_HANDLE getKeyHandle(JNIEnv* env, jobject key);

#endif  // OSTREL_HANDLES_H
