// Data through an operation started on the session: single-part calls,
// updates with and without output, final calls and the dual-function
// updates. Each native method hands its arguments to one of three routines
// together with the function list entry to call.
//
// Windows are taken in argument order (input before output); a large input
// window is pinned for the module call alone (guards.h). Output goes
// back to the Java array only when the module answered CKR_OK, and then only
// the bytes it reported, so that a failed call (a refused AEAD decryption,
// say) leaves the caller's array as it was. The input is copied before the
// call, so one array given as both holds the module's output afterwards.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"
#include "bridge.h"

namespace {

// Function list entries by shape; the entries of one shape share a signature.
typedef CK_C_Encrypt CK_FUNCTION_LIST::*InOutEntry;
// Pointers to members of the function list, not to functions: the list is supplied only at the
// call, as list->*entry, so one constant serves whichever module the session belongs to. An entry
// with another signature does not convert to this type and fails to compile.
typedef CK_C_EncryptFinal CK_FUNCTION_LIST::*FinalEntry;
typedef CK_C_DigestUpdate CK_FUNCTION_LIST::*UpdateEntry;

// Input window in, output window out; returns the number of bytes written.
jint runInOut(JNIEnv* env, jobject self, InOutEntry entry, jbyteArray inArray, jint inOff, jint inLen,
              jbyteArray outArray, jint outOff) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return 0;

  Window in(env, inArray, inOff, inLen, nullptr, JNI_ABORT);
  if (!in) return 0;
  jint room = 0;
  Window out(env, outArray, outOff, 0, &room, 0);
  if (!out) return 0;  // the input window goes with its guard

  CK_ULONG length = ulongFromJint(room);
  if (!in.pin()) return 0;
  CK_RV rv = (list->*entry)(session, in.at(inOff), ulongFromJint(inLen), out.at(outOff), &length);
  in.release();
  out.release();

  return out.commitReported(rv, length, messages::kRunInOutOverrun);
}

// Output window only; returns the number of bytes written.
jint runFinal(JNIEnv* env, jobject self, FinalEntry entry, jbyteArray outArray, jint outOff) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return 0;

  jint room = 0;
  Window out(env, outArray, outOff, 0, &room, 0);
  if (!out) return 0;

  CK_ULONG length = ulongFromJint(room);
  CK_RV rv = (list->*entry)(session, out.at(outOff), &length);
  out.release();

  return out.commitReported(rv, length, messages::kRunFinalOverrun);
}

// Input window only, no output.
void runUpdate(JNIEnv* env, jobject self, UpdateEntry entry, jbyteArray inArray, jint inOff, jint inLen) {
  auto [list, session] = sessionOf(env, self);
  if (list == nullptr) return;

  Window in(env, inArray, inOff, inLen, nullptr, JNI_ABORT);
  if (!in) return;

  if (!in.pin()) return;
  CK_RV rv = (list->*entry)(session, in.at(inOff), ulongFromJint(inLen));
  in.release();

  raiseFailure(env, rv);
}

}  // namespace

// Input and output: (in, inOff, inLen, out, outOff), the number of bytes written.

BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encrypt(JNIEnv* env, jobject self,
                                                                                  jbyteArray in, jint inOff,
                                                                                  jint inLen, jbyteArray out,
                                                                                  jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_Encrypt, in, inOff, inLen, out, outOff);
}

// The count may differ from inLen, because a block cipher holds back an incomplete block: 20 bytes
// into a fresh AES-CBC operation give 16, and 4 wait for the next call. Callers must advance
// outOff by the returned count, not by inLen.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encryptUpdate(JNIEnv* env, jobject self,
                                                                                        jbyteArray in, jint inOff,
                                                                                        jint inLen, jbyteArray out,
                                                                                        jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_EncryptUpdate, in, inOff, inLen, out, outOff);
}

// Needs a preceding decryptInit on the same session, which supplies the mechanism and key; only
// data passes here.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_decrypt(JNIEnv* env, jobject self,
                                                                                  jbyteArray in, jint inOff,
                                                                                  jint inLen, jbyteArray out,
                                                                                  jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_Decrypt, in, inOff, inLen, out, outOff);
}

// With a padding mechanism the module can keep back the last full block until decryptFinal, since
// it may turn out to hold the padding.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_decryptUpdate(JNIEnv* env, jobject self,
                                                                                        jbyteArray in, jint inOff,
                                                                                        jint inLen, jbyteArray out,
                                                                                        jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_DecryptUpdate, in, inOff, inLen, out, outOff);
}

// The digest length follows from the mechanism given to digestInit, not from inLen: SHA-256 needs
// 32 bytes of room after outOff even for short input.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digest(JNIEnv* env, jobject self,
                                                                                 jbyteArray in, jint inOff,
                                                                                 jint inLen, jbyteArray out,
                                                                                 jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_Digest, in, inOff, inLen, out, outOff);
}

BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_sign(JNIEnv* env, jobject self,
                                                                               jbyteArray in, jint inOff, jint inLen,
                                                                               jbyteArray out, jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_Sign, in, inOff, inLen, out, outOff);
}

// Runs on an operation started by signRecoverInit, not signInit; the data can later be recovered
// from the signature itself.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signRecover(JNIEnv* env, jobject self,
                                                                                      jbyteArray in, jint inOff,
                                                                                      jint inLen, jbyteArray out,
                                                                                      jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_SignRecover, in, inOff, inLen, out, outOff);
}

// Needs both a digest and an encryption running on the session. The input feeds both, but only
// ciphertext comes out; the digest is fetched separately with digestFinal.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestEncryptUpdate(
    JNIEnv* env, jobject self, jbyteArray in, jint inOff, jint inLen, jbyteArray out, jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_DigestEncryptUpdate, in, inOff, inLen, out, outOff);
}

// The reverse of digestEncryptUpdate: ciphertext goes in, and the digest runs over the decrypted
// data that is written to out.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_decryptDigestUpdate(
    JNIEnv* env, jobject self, jbyteArray in, jint inOff, jint inLen, jbyteArray out, jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_DecryptDigestUpdate, in, inOff, inLen, out, outOff);
}

// The signature covers the plaintext given in, not the ciphertext written out, and is collected
// with signFinal.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signEncryptUpdate(
    JNIEnv* env, jobject self, jbyteArray in, jint inOff, jint inLen, jbyteArray out, jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_SignEncryptUpdate, in, inOff, inLen, out, outOff);
}

// The decrypted data is returned before any verdict on the signature exists, so success here says
// nothing about its validity.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_decryptVerifyUpdate(
    JNIEnv* env, jobject self, jbyteArray in, jint inOff, jint inLen, jbyteArray out, jint outOff) {
  return runInOut(env, self, &CK_FUNCTION_LIST::C_DecryptVerifyUpdate, in, inOff, inLen, out, outOff);
}

// Output only: (out, outOff), the number of bytes written.

BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encryptFinal(JNIEnv* env, jobject self,
                                                                                       jbyteArray out, jint outOff) {
  return runFinal(env, self, &CK_FUNCTION_LIST::C_EncryptFinal, out, outOff);
}

// Delivers what decryptUpdate held back, so its output belongs directly after the bytes already
// written.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_decryptFinal(JNIEnv* env, jobject self,
                                                                                       jbyteArray out, jint outOff) {
  return runFinal(env, self, &CK_FUNCTION_LIST::C_DecryptFinal, out, outOff);
}

BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestFinal(JNIEnv* env, jobject self,
                                                                                      jbyteArray out, jint outOff) {
  return runFinal(env, self, &CK_FUNCTION_LIST::C_DigestFinal, out, outOff);
}

// Ends the signature built up through signUpdate or signEncryptUpdate, and writes it at outOff.
BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signFinal(JNIEnv* env, jobject self,
                                                                                    jbyteArray out, jint outOff) {
  return runFinal(env, self, &CK_FUNCTION_LIST::C_SignFinal, out, outOff);
}

// Input only: (in, inOff, inLen).

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestUpdate(JNIEnv* env, jobject self,
                                                                                       jbyteArray in, jint inOff,
                                                                                       jint inLen) {
  // May be mixed with digestKey on the same running digest; the order of the calls is the order of
  // the digested data.
  runUpdate(env, self, &CK_FUNCTION_LIST::C_DigestUpdate, in, inOff, inLen);
}

BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signUpdate(JNIEnv* env, jobject self,
                                                                                     jbyteArray in, jint inOff,
                                                                                     jint inLen) {
  runUpdate(env, self, &CK_FUNCTION_LIST::C_SignUpdate, in, inOff, inLen);
}

// Only feeds data: a return without an exception means the module accepted the bytes, not that a
// signature matched.
BRIDGE_EXPORT void JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_verifyUpdate(JNIEnv* env, jobject self,
                                                                                       jbyteArray in, jint inOff,
                                                                                       jint inLen) {
  runUpdate(env, self, &CK_FUNCTION_LIST::C_VerifyUpdate, in, inOff, inLen);
}
