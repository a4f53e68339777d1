// Finishing a verification. A signature that does not verify is an answer,
// not a failure: CKR_SIGNATURE_INVALID becomes false (or -1 for
// verifyRecover) with nothing raised. Every other code is raised.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "bridge.h"

namespace {

// The verdict of C_Verify or C_VerifyFinal as the Java result.
jboolean verdict(JNIEnv* env, CK_RV rv) {
  if (rv == CKR_SIGNATURE_INVALID) return JNI_FALSE;
  if (raised(env, rv)) return {};
  return JNI_TRUE;
}

}  // namespace

BRIDGE_EXPORT jboolean JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_verify(JNIEnv* env, jobject self,
                                                                                     jbyteArray data, jint dataOff,
                                                                                     jint dataLen,
                                                                                     jbyteArray signature,
                                                                                     jint sigOff, jint sigLen) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return JNI_FALSE;

  Window dataWindow(env, data, dataOff, dataLen, nullptr, JNI_ABORT);
  if (!dataWindow) return JNI_FALSE;
  Window sigWindow(env, signature, sigOff, sigLen, nullptr, JNI_ABORT);
  if (!sigWindow) return JNI_FALSE;  // the data window goes with its guard

  if (!dataWindow.pin()) return JNI_FALSE;
  if (!sigWindow.pin()) {
    dataWindow.release();
    return JNI_FALSE;
  }
  CK_RV rv = list->C_Verify(session, dataWindow.at(dataOff), ulongFromJint(dataLen), sigWindow.at(sigOff),
                            ulongFromJint(sigLen));
  dataWindow.release();
  sigWindow.release();
  return verdict(env, rv);
}

BRIDGE_EXPORT jboolean JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_verifyFinal(JNIEnv* env, jobject self,
                                                                                          jbyteArray signature,
                                                                                          jint sigOff, jint sigLen) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return JNI_FALSE;

  Window sigWindow(env, signature, sigOff, sigLen, nullptr, JNI_ABORT);
  if (!sigWindow) return JNI_FALSE;

  if (!sigWindow.pin()) return JNI_FALSE;
  CK_RV rv = list->C_VerifyFinal(session, sigWindow.at(sigOff), ulongFromJint(sigLen));
  sigWindow.release();
  return verdict(env, rv);
}

// The number of data bytes recovered into out from outOff on; -1 when the
// signature does not verify; 0 after a failure (raised). Only a signature
// that verifies writes its data into out.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_verifyRecover(JNIEnv* env, jobject self,
                                                                                        jbyteArray signature,
                                                                                        jint sigOff, jint sigLen,
                                                                                        jbyteArray out, jint outOff) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return 0;

  Window sigWindow(env, signature, sigOff, sigLen, nullptr, JNI_ABORT);
  if (!sigWindow) return 0;
  jint room = 0;
  Window outWindow(env, out, outOff, 0, &room, 0);
  if (!outWindow) return 0;  // the signature window goes with its guard

  CK_ULONG length = ulongFromJint(room);
  if (!sigWindow.pin()) return 0;
  CK_RV rv =
      list->C_VerifyRecover(session, sigWindow.at(sigOff), ulongFromJint(sigLen), outWindow.at(outOff), &length);
  sigWindow.release();
  outWindow.release();

  if (rv == CKR_SIGNATURE_INVALID) return -1;
  return outWindow.commitReported(rv, length, messages::kVerifyRecoverOverrun);
}
