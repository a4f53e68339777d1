// Key generation and key transport: generating secret keys and key pairs,
// wrapping, unwrapping and deriving keys.
//
// Every block is sized from the Java values first; the handle chain is then
// resolved before the mechanism and the templates are encoded, so a broken
// chain is raised before any encoding error.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "encoding.h"
#include "lookup.h"
#include "objects.h"

namespace {

NamedClass keyClass("com/ostrel/pkcs11/PKCS11Object");

// {private key, public key}, the reverse of the module's output order; null
// after a failure (raised, or the VM's error pending).
jobjectArray keyPairArray(JNIEnv* env, jobject owner, CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey) {
  jclass elementClass = namedClass(env, keyClass);
  if (elementClass == nullptr) return nullptr;
  jobjectArray keys = env->NewObjectArray(2, elementClass, nullptr);
  if (keys == nullptr) return nullptr;

  LocalRef privateObject(env, wrapObjectHandle(env, owner, privateKey));
  if (privateObject.get() == nullptr) return nullptr;
  env->SetObjectArrayElement(keys, 0, privateObject.get());
  if (env->ExceptionCheck()) return nullptr;
  LocalRef publicObject(env, wrapObjectHandle(env, owner, publicKey));
  if (publicObject.get() == nullptr) return nullptr;
  env->SetObjectArrayElement(keys, 1, publicObject.get());
  if (env->ExceptionCheck()) return nullptr;
  return keys;
}

}  // namespace

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_generateKey(JNIEnv* env, jobject self,
                                                                                        jint mechanism,
                                                                                        jobject parameter,
                                                                                        jintArray types,
                                                                                        jobjectArray values) {
  Scratch mechanismBlock(encodedMechanismSize(env, parameter));
  if (sizingFailed(env)) return nullptr;
  Scratch templateBlock(templateSize(env, values));
  if (sizingFailed(env)) return nullptr;

  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_SESSION_HANDLE session = 0;
  if (!getHandles(env, self, &list, nullptr, &session, nullptr)) return nullptr;
  if (!encodeMechanism(env, mechanism, parameter, mechanismBlock.data(), mechanismBlock.size())) return nullptr;
  CK_ATTRIBUTE_PTR attributes = nullptr;
  CK_ULONG count = 0;
  if (!buildTemplate(env, types, values, templateBlock.data(), templateBlock.size(), &attributes, &count)) {
    return nullptr;
  }

  CK_OBJECT_HANDLE key = 0;
  CK_RV rv = list->C_GenerateKey(session, mechanismIn(mechanismBlock), attributes, count, &key);
  if (raised(env, rv)) return {};

  // The module's output for the parameter (a PBE initialisation vector);
  // a key whose parameter cannot be written back is not handed out.
  if (!decodeMechanism(env, mechanism, parameter, mechanismBlock.data())) {
    list->C_DestroyObject(session, key);
    return nullptr;
  }
  return wrapNewObjectHandle(env, list, session, self, key);
}

BRIDGE_EXPORT jobjectArray JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_generateKeyPair(
    JNIEnv* env, jobject self, jint mechanism, jobject parameter, jintArray publicTypes, jobjectArray publicValues,
    jintArray privateTypes, jobjectArray privateValues) {
  Scratch mechanismBlock(encodedMechanismSize(env, parameter));
  if (sizingFailed(env)) return nullptr;
  Scratch publicBlock(templateSize(env, publicValues));
  if (sizingFailed(env)) return nullptr;
  Scratch privateBlock(templateSize(env, privateValues));
  if (sizingFailed(env)) return nullptr;

  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_SESSION_HANDLE session = 0;
  if (!getHandles(env, self, &list, nullptr, &session, nullptr)) return nullptr;
  if (!encodeMechanism(env, mechanism, parameter, mechanismBlock.data(), mechanismBlock.size())) return nullptr;
  CK_ATTRIBUTE_PTR publicAttributes = nullptr;
  CK_ULONG publicCount = 0;
  if (!buildTemplate(env, publicTypes, publicValues, publicBlock.data(), publicBlock.size(), &publicAttributes,
                     &publicCount)) {
    return nullptr;
  }
  CK_ATTRIBUTE_PTR privateAttributes = nullptr;
  CK_ULONG privateCount = 0;
  if (!buildTemplate(env, privateTypes, privateValues, privateBlock.data(), privateBlock.size(), &privateAttributes,
                     &privateCount)) {
    return nullptr;
  }

  CK_OBJECT_HANDLE publicKey = 0;
  CK_OBJECT_HANDLE privateKey = 0;
  CK_RV rv = list->C_GenerateKeyPair(session, mechanismIn(mechanismBlock), publicAttributes, publicCount,
                                     privateAttributes, privateCount, &publicKey, &privateKey);
  if (raised(env, rv)) return {};

  // Java gets both keys or neither: a pair that cannot reach Java whole is
  // destroyed again, so that the failed call leaves nothing behind.
  jobjectArray keys = keyPairArray(env, self, privateKey, publicKey);
  if (keys == nullptr) {
    list->C_DestroyObject(session, privateKey);
    list->C_DestroyObject(session, publicKey);
  }
  return keys;
}

BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_wrapKey(JNIEnv* env, jobject self,
                                                                                 jint mechanism, jobject parameter,
                                                                                 jobject wrappingKey, jobject key,
                                                                                 jbyteArray out, jint outOff) {
  Scratch mechanismBlock(encodedMechanismSize(env, parameter));
  if (sizingFailed(env)) return 0;

  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_SESSION_HANDLE session = 0;
  if (!getHandles(env, self, &list, nullptr, &session, nullptr)) return 0;
  if (!encodeMechanism(env, mechanism, parameter, mechanismBlock.data(), mechanismBlock.size())) return 0;

  // The key to wrap is looked up first; a handle of 0 ends the call quietly.
  CK_OBJECT_HANDLE keyHandle = getKeyHandle(env, key);
  if (keyHandle == 0) return 0;
  CK_OBJECT_HANDLE wrappingHandle = getKeyHandle(env, wrappingKey);
  if (wrappingHandle == 0) return 0;

  jint room = 0;
  Window output(env, out, outOff, 0, &room, 0);
  if (!output) return 0;

  CK_ULONG length = ulongFromJint(room);
  CK_RV rv = list->C_WrapKey(session, mechanismIn(mechanismBlock), wrappingHandle, keyHandle, output.at(outOff),
                             &length);
  output.release();

  if (raised(env, rv)) return {};
  jint result = 0;
  if (!outputLengthToJint(env, length, room, &result,
                          "wrapKey(): module reported more output than the buffer holds")) {
    return 0;
  }
  return result;
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_unwrapKey(
    JNIEnv* env, jobject self, jint mechanism, jobject parameter, jobject unwrappingKey, jbyteArray wrapped,
    jint wrappedOff, jint wrappedLen, jintArray types, jobjectArray values) {
  Scratch mechanismBlock(encodedMechanismSize(env, parameter));
  if (sizingFailed(env)) return nullptr;
  Scratch templateBlock(templateSize(env, values));
  if (sizingFailed(env)) return nullptr;

  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_SESSION_HANDLE session = 0;
  if (!getHandles(env, self, &list, nullptr, &session, nullptr)) return nullptr;
  if (!encodeMechanism(env, mechanism, parameter, mechanismBlock.data(), mechanismBlock.size())) return nullptr;

  CK_OBJECT_HANDLE unwrappingHandle = getKeyHandle(env, unwrappingKey);
  if (unwrappingHandle == 0) return nullptr;

  CK_ATTRIBUTE_PTR attributes = nullptr;
  CK_ULONG count = 0;
  if (!buildTemplate(env, types, values, templateBlock.data(), templateBlock.size(), &attributes, &count)) {
    return nullptr;
  }

  Window input(env, wrapped, wrappedOff, wrappedLen, nullptr, JNI_ABORT);
  if (!input) return nullptr;

  CK_OBJECT_HANDLE key = 0;
  CK_RV rv = list->C_UnwrapKey(session, mechanismIn(mechanismBlock), unwrappingHandle, input.at(wrappedOff),
                               ulongFromJint(wrappedLen), attributes, count, &key);
  input.release();  // the module only read it: nothing is copied back

  if (raised(env, rv)) return {};
  return wrapNewObjectHandle(env, list, session, self, key);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_deriveKey(JNIEnv* env, jobject self,
                                                                                      jint mechanism,
                                                                                      jobject parameter,
                                                                                      jobject baseKey,
                                                                                      jintArray types,
                                                                                      jobjectArray values) {
  Scratch mechanismBlock(encodedMechanismSize(env, parameter));
  if (sizingFailed(env)) return nullptr;
  Scratch templateBlock(templateSize(env, values));
  if (sizingFailed(env)) return nullptr;

  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_SESSION_HANDLE session = 0;
  if (!getHandles(env, self, &list, nullptr, &session, nullptr)) return nullptr;
  if (!encodeMechanism(env, mechanism, parameter, mechanismBlock.data(), mechanismBlock.size())) return nullptr;

  CK_OBJECT_HANDLE baseHandle = getKeyHandle(env, baseKey);
  if (baseHandle == 0) return nullptr;

  CK_ATTRIBUTE_PTR attributes = nullptr;
  CK_ULONG count = 0;
  if (!buildTemplate(env, types, values, templateBlock.data(), templateBlock.size(), &attributes, &count)) {
    return nullptr;
  }

  CK_OBJECT_HANDLE key = 0;
  CK_RV rv = list->C_DeriveKey(session, mechanismIn(mechanismBlock), baseHandle, attributes, count, &key);
  if (raised(env, rv)) return {};
  return wrapNewObjectHandle(env, list, session, self, key);
}
