// Starting an operation: encryption, decryption, signing, verification (with
// and without recovery) and digesting, each with a mechanism built from the
// Java values, and digestKey, which feeds a key into a running digest.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "bridge.h"
#include "encoding.h"

namespace {

// The init entries of the function list share one signature.
typedef CK_C_EncryptInit CK_FUNCTION_LIST::*InitEntry;

enum WriteBack { kNoWriteBack, kWriteBackParameter };

// Mechanism and key in, the module's init function called. Only encryptInit
// asks for the write-back of what the module left in the parameter (a
// generated IV), and only after the module accepted the initialisation.
void initOperation(JNIEnv* env, jobject self, InitEntry entry, jint mechanism, jobject parameter, jobject key,
                   WriteBack writeBack) {
  // The block is sized from the parameter before anything else; a block that
  // cannot be had is reported by encodeMechanism below.
  MechanismBlock block(env, parameter);
  if (sizingFailed(env, parameter)) return;

  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  // A null key is refused; a key without a handle ends the call silently.
  CK_OBJECT_HANDLE keyHandle = getObjectHandle(env, key);
  if (keyHandle == 0) return;

  if (!block.encode(env, mechanism, parameter)) return;

  CK_RV rv = (list->*entry)(session, block.get(), keyHandle);
  if (raised(env, rv)) return;
  if (writeBack == kWriteBackParameter) block.decode(env, mechanism, parameter);
}

}  // namespace

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encryptInit(JNIEnv* env, jobject self,
                                                                                      jint mechanism,
                                                                                      jobject parameter,
                                                                                      jobject key) {
  initOperation(env, self, &CK_FUNCTION_LIST::C_EncryptInit, mechanism, parameter, key, kWriteBackParameter);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_decryptInit(JNIEnv* env, jobject self,
                                                                                      jint mechanism,
                                                                                      jobject parameter,
                                                                                      jobject key) {
  initOperation(env, self, &CK_FUNCTION_LIST::C_DecryptInit, mechanism, parameter, key, kNoWriteBack);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signInit(JNIEnv* env, jobject self,
                                                                                   jint mechanism, jobject parameter,
                                                                                   jobject key) {
  initOperation(env, self, &CK_FUNCTION_LIST::C_SignInit, mechanism, parameter, key, kNoWriteBack);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signRecoverInit(JNIEnv* env, jobject self,
                                                                                          jint mechanism,
                                                                                          jobject parameter,
                                                                                          jobject key) {
  initOperation(env, self, &CK_FUNCTION_LIST::C_SignRecoverInit, mechanism, parameter, key, kNoWriteBack);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_verifyInit(JNIEnv* env, jobject self,
                                                                                     jint mechanism,
                                                                                     jobject parameter, jobject key) {
  initOperation(env, self, &CK_FUNCTION_LIST::C_VerifyInit, mechanism, parameter, key, kNoWriteBack);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_verifyRecoverInit(JNIEnv* env, jobject self,
                                                                                            jint mechanism,
                                                                                            jobject parameter,
                                                                                            jobject key) {
  initOperation(env, self, &CK_FUNCTION_LIST::C_VerifyRecoverInit, mechanism, parameter, key, kNoWriteBack);
}

// As initOperation, without a key.
BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestInit(JNIEnv* env, jobject self,
                                                                                     jint mechanism,
                                                                                     jobject parameter) {
  MechanismBlock block(env, parameter);
  if (sizingFailed(env, parameter)) return;

  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  if (!block.encode(env, mechanism, parameter)) return;
  CK_RV rv = list->C_DigestInit(session, block.get());
  raiseFailure(env, rv);
}

// Feeds the value of a secret key into the digest running on the session.
BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestKey(JNIEnv* env, jobject self,
                                                                                    jobject key) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  CK_OBJECT_HANDLE keyHandle = getObjectHandle(env, key);
  if (keyHandle == 0) return;

  CK_RV rv = list->C_DigestKey(session, keyHandle);
  raiseFailure(env, rv);
}
