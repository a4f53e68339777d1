// The JNI floor: one empty native method, the cost of a Java-to-native call
// and back with nothing done in between.
#include <jni.h>

extern "C" JNIEXPORT void JNICALL Java_com_ostrel_pkcs11_bench_Floor_empty(JNIEnv*, jobject) {}
