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

// What generateKey, unwrapKey and deriveKey share: the mechanism and the
// template, sized when made (the template only once the mechanism's sizing
// went through, so that no JNI call follows a pending exception), and the
// steps after that in their order: the chain, the mechanism, the base or
// unwrapping key where there is one, the template. The chain's handles are
// its list and session.
class KeyCall : public SessionHandles {
 public:
  KeyCall(JNIEnv* env, jobject parameter, jobject values)
      : SessionHandles{nullptr, 0},
        mechanism(env, parameter),
        keyTemplate(env, sizingFailed(env) ? nullptr : values) {}

  // 1 when every step went through; 0 after a failure (raised) or for a key
  // without a handle (nothing raised: the call ends quietly).
  int prepare(JNIEnv* env, jobject self, jint type, jobject parameter, bool withKey, jobject key, jintArray types,
              jobjectArray values) {
    static_cast<SessionHandles&>(*this) = sessionOf(env, self);
    if (list == nullptr) return 0;
    if (!mechanism.encode(env, type, parameter)) return 0;
    if (withKey) {
      keyHandle = getObjectHandle(env, key);
      if (keyHandle == 0) return 0;
    }
    return keyTemplate.build(env, types, values);
  }

  MechanismBlock mechanism;
  TemplateBlock keyTemplate;
  CK_OBJECT_HANDLE keyHandle = 0;
};

}  // namespace

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_generateKey(
    JNIEnv* env, jobject self, jint mechanism, jobject parameter, jintArray types, jobjectArray values) {
  KeyCall call(env, parameter, values);
  if (sizingFailed(env)) return nullptr;
  if (!call.prepare(env, self, mechanism, parameter, false, nullptr, types, values)) return nullptr;

  CK_OBJECT_HANDLE key = 0;
  CK_RV rv = call.list->C_GenerateKey(call.session, call.mechanism.get(), call.keyTemplate.attributes(),
                                      call.keyTemplate.count(), &key);
  if (raised(env, rv)) return {};

  // The module's output for the parameter (a PBE initialisation vector);
  // a key whose parameter cannot be written back is not handed out.
  if (!call.mechanism.decode(env, mechanism, parameter)) {
    call.list->C_DestroyObject(call.session, key);
    return nullptr;
  }
  return wrapNewObjectHandle(env, call.list, call.session, self, key);
}

BRIDGE_EXPORT jobjectArray JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_generateKeyPair(
    JNIEnv* env, jobject self, jint mechanism, jobject parameter, jintArray publicTypes, jobjectArray publicValues,
    jintArray privateTypes, jobjectArray privateValues) {
  MechanismBlock mechanismBlock(env, parameter);
  if (sizingFailed(env, parameter)) return nullptr;
  TemplateBlock publicTemplate(env, publicValues);
  if (sizingFailed(env)) return nullptr;
  TemplateBlock privateTemplate(env, privateValues);
  if (sizingFailed(env)) return nullptr;

  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return nullptr;
  if (!mechanismBlock.encode(env, mechanism, parameter)) return nullptr;
  if (!publicTemplate.build(env, publicTypes, publicValues)) return nullptr;
  if (!privateTemplate.build(env, privateTypes, privateValues)) return nullptr;

  CK_OBJECT_HANDLE publicKey = 0;
  CK_OBJECT_HANDLE privateKey = 0;
  CK_RV rv =
      list->C_GenerateKeyPair(session, mechanismBlock.get(), publicTemplate.attributes(), publicTemplate.count(),
                              privateTemplate.attributes(), privateTemplate.count(), &publicKey, &privateKey);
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
  MechanismBlock mechanismBlock(env, parameter);
  if (sizingFailed(env, parameter)) return 0;

  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return 0;
  if (!mechanismBlock.encode(env, mechanism, parameter)) return 0;

  // The key to wrap is looked up first; a handle of 0 ends the call quietly.
  CK_OBJECT_HANDLE keyHandle = getObjectHandle(env, key);
  if (keyHandle == 0) return 0;
  CK_OBJECT_HANDLE wrappingHandle = getObjectHandle(env, wrappingKey);
  if (wrappingHandle == 0) return 0;

  jint room = 0;
  Window output(env, out, outOff, 0, &room, 0);
  if (!output) return 0;

  CK_ULONG length = ulongFromJint(room);
  CK_RV rv = list->C_WrapKey(session, mechanismBlock.get(), wrappingHandle, keyHandle, output.at(outOff), &length);
  output.release();

  return output.commitReported(rv, length, messages::kWrapKeyOverrun);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_unwrapKey(
    JNIEnv* env, jobject self, jint mechanism, jobject parameter, jobject unwrappingKey, jbyteArray wrapped,
    jint wrappedOff, jint wrappedLen, jintArray types, jobjectArray values) {
  KeyCall call(env, parameter, values);
  if (sizingFailed(env)) return nullptr;
  if (!call.prepare(env, self, mechanism, parameter, true, unwrappingKey, types, values)) return nullptr;

  Window input(env, wrapped, wrappedOff, wrappedLen, nullptr, JNI_ABORT);
  if (!input) return nullptr;

  CK_OBJECT_HANDLE key = 0;
  if (!input.pin()) return nullptr;
  CK_RV rv = call.list->C_UnwrapKey(call.session, call.mechanism.get(), call.keyHandle, input.at(wrappedOff),
                                    ulongFromJint(wrappedLen), call.keyTemplate.attributes(),
                                    call.keyTemplate.count(), &key);
  input.release();  // the module only read it: nothing is copied back

  if (raised(env, rv)) return {};
  return wrapNewObjectHandle(env, call.list, call.session, self, key);
}

BRIDGE_EXPORT jobject JNICALL
Java_com_ostrel_pkcs11_nat_NativePKCS11Session_deriveKey(JNIEnv* env, jobject self, jint mechanism, jobject parameter,
                                                         jobject baseKey, jintArray types, jobjectArray values) {
  KeyCall call(env, parameter, values);
  if (sizingFailed(env)) return nullptr;
  if (!call.prepare(env, self, mechanism, parameter, true, baseKey, types, values)) return nullptr;

  CK_OBJECT_HANDLE key = 0;
  CK_RV rv = call.list->C_DeriveKey(call.session, call.mechanism.get(), call.keyHandle, call.keyTemplate.attributes(),
                                    call.keyTemplate.count(), &key);
  if (raised(env, rv)) return {};
  // The module's output for the parameter (an SSL 3.0 or TLS version, key
  // material); as in generateKey, a key whose parameter cannot be written
  // back is not handed out.
  if (!call.mechanism.decode(env, mechanism, parameter, AFTER_DERIVE)) {
    if (key != 0) call.list->C_DestroyObject(call.session, key);
    return nullptr;
  }
  return wrapNewObjectHandle(env, call.list, call.session, self, key);
}
