// Saving and restoring the state of a session's active operations. The state
// is an opaque byte string of the module's, kept by the host in a byte[].
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "bridge.h"

BRIDGE_EXPORT jbyteArray JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_getOperationState(JNIEnv* env,
                                                                                                  jobject self) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return nullptr;

  CK_ULONG length = 0;
  CK_RV rv = list->C_GetOperationState(session, nullptr, &length);
  if (raised(env, rv)) return {};

  // The state goes into a scratch block first: its length is the module's
  // claim, bounded as every such claim, and the Java array is exactly as
  // long as the second answer (a padded state is not the module's state).
  const CK_ULONG room = length;
  Scratch buffer(claimedRoom(room));
  if (buffer.data() == nullptr) return refuse(env, messages::kOperationStateNoArray);

  // Made also for a state of 0 bytes.
  CK_ULONG written = room;
  rv = list->C_GetOperationState(session, buffer.data(), &written);
  if (raised(env, rv)) return {};
  // More than the room given means the module's state did not fit: a
  // truncated state must not pass for the whole one.
  if (written > room) return refuse(env, CKR_BUFFER_TOO_SMALL);
  jsize stateLength = 0;
  jsizeFromSize(written, &stateLength);  // no more than room, which is within the bound
  jbyteArray state = env->NewByteArray(stateLength);
  if (state == nullptr) return refuse(env, messages::kOperationStateNoArray);
  if (stateLength > 0) env->SetByteArrayRegion(state, 0, stateLength, reinterpret_cast<const jbyte*>(buffer.data()));
  return state;
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_setOperationState(
    JNIEnv* env, jobject self, jbyteArray state, jobject encryptionKey, jobject authenticationKey) {
  // The keys first: a key object without a handle ends the call quietly.
  CK_OBJECT_HANDLE encryptionHandle = 0;
  if (encryptionKey != nullptr) {
    encryptionHandle = getObjectHandle(env, encryptionKey);
    if (encryptionHandle == 0) return;
  }
  CK_OBJECT_HANDLE authenticationHandle = 0;
  if (authenticationKey != nullptr) {
    authenticationHandle = getObjectHandle(env, authenticationKey);
    if (authenticationHandle == 0) return;
  }

  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  if (state == nullptr) {
    refuse(env, messages::kOperationStateIsNull);
    return;
  }
  jsize length = env->GetArrayLength(state);
  // The module only reads the state: nothing is copied back.
  ByteElements elements(env, state, kReadOnly);
  if (!elements) {
    refuse(env, messages::kOperationStateNotHad);
    return;
  }

  CK_RV rv = list->C_SetOperationState(session, cryptokiBytes(elements.get()), ulongFromJint(length),
                                       encryptionHandle, authenticationHandle);
  elements.release();
  raiseFailure(env, rv);
}
