// Compiled by the export tests, never linked: a native method defined with the
// types of its Java declaration compiles against javac's header; with a jlong
// where Java passes an int (SIGNATURE_SLIP) it does not.
#include "com_ostrel_pkcs11_nat_NativePKCS11Session.h"

#ifdef SIGNATURE_SLIP
typedef jlong OffsetType;
#else
typedef jint OffsetType;
#endif

extern "C" JNIEXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encrypt(JNIEnv*, jobject, jbyteArray,
                                                                                         OffsetType, jint, jbyteArray,
                                                                                         jint) {
  return 0;
}
