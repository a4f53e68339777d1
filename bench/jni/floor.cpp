// The JNI floor: one empty native method, the cost of a Java-to-native call
// and back with nothing done in between. Beside it, the calling thread's
// count of minor page faults, which the harnesses report per operation.
#include <jni.h>
#include <sys/resource.h>

extern "C" JNIEXPORT void JNICALL Java_com_ostrel_pkcs11_bench_Floor_empty(JNIEnv*, jobject) {}

extern "C" JNIEXPORT jlong JNICALL Java_com_ostrel_pkcs11_bench_Floor_minorFaults(JNIEnv*, jclass) {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return -1;
  return static_cast<jlong>(usage.ru_minflt);
}
