// Where the bridge's own time goes, measured from inside the VM:
//
//  - Anatomy.time(which, a, b, n) runs one thing n times in a native loop and
//    returns the elapsed nanoseconds: a single JNI function (GetObjectClass,
//    GetFieldID, GetByteArrayElements, ...) or one of the bridge's own internal
//    routines (getHandles, constructObject, getBuffer, the mechanism and
//    template encoders, ...), called exactly as the native methods call them.
//    No Java-to-native transition is inside the loop.
//
//  - Anatomy.countStart() / countStop() count the JNI functions that native
//    code calls in between, by putting counting wrappers into the VM's JNI
//    function table (JVMTI GetJNIFunctionTable / SetJNIFunctionTable). The
//    original table is back in place once countStop() returns, so nothing is
//    timed through the wrappers.
#include <jni.h>
#include <jvmti.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "bridge.h"
#include "encoding.h"
#include "objects.h"

namespace {

// ---------------------------------------------------------------------------
// Counting JNI calls

constexpr int kMaxCounted = 64;
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_counts[kMaxCounted];
const char* g_names[kMaxCounted];
int g_countedFunctions = 0;
// The VM's own table, saved while the counting table is installed.
const JNINativeInterface_* g_original = nullptr;
jvmtiEnv* g_jvmti = nullptr;

template <typename F>
struct Hook;

// One wrapper per counted function: counts, then calls the VM's own entry.
template <typename R, typename... A>
struct Hook<R(JNICALL*)(JNIEnv*, A...)> {
  using Entry = R(JNICALL*)(JNIEnv*, A...);
  template <Entry JNINativeInterface_::*M, int I>
  static R JNICALL call(JNIEnv* env, A... args) {
    if (g_counting.load(std::memory_order_relaxed)) g_counts[I].fetch_add(1, std::memory_order_relaxed);
    return (g_original->*M)(env, args...);
  }
};

template <typename F, F JNINativeInterface_::*M, int I>
void hook(JNINativeInterface_* table, const char* name) {
  static_assert(I < kMaxCounted, "too many counted functions");
  table->*M = &Hook<F>::template call<M, I>;
  g_names[I] = name;
  if (I + 1 > g_countedFunctions) g_countedFunctions = I + 1;
}

#define HOOK(name, index) hook<decltype(JNINativeInterface_::name), &JNINativeInterface_::name, index>(&table, #name)

// Every non-variadic JNI function the bridge's paths can reach. (The C++
// JNIEnv wrappers call the ...V forms of the variadic ones.)
void fillCountingTable(JNINativeInterface_& table) {
  HOOK(GetObjectClass, 0);
  HOOK(GetFieldID, 1);
  HOOK(GetIntField, 2);
  HOOK(GetLongField, 3);
  HOOK(GetObjectField, 4);
  HOOK(FindClass, 5);
  HOOK(IsInstanceOf, 6);
  HOOK(GetMethodID, 7);
  HOOK(NewObjectV, 8);
  HOOK(NewObjectA, 9);
  HOOK(DeleteLocalRef, 10);
  HOOK(ExceptionCheck, 11);
  HOOK(ExceptionOccurred, 12);
  HOOK(GetArrayLength, 13);
  HOOK(GetByteArrayElements, 14);
  HOOK(ReleaseByteArrayElements, 15);
  HOOK(GetIntArrayElements, 16);
  HOOK(ReleaseIntArrayElements, 17);
  HOOK(GetObjectArrayElement, 18);
  HOOK(NewStringUTF, 19);
  HOOK(GetStringUTFLength, 20);
  HOOK(GetStringUTFChars, 21);
  HOOK(ReleaseStringUTFChars, 22);
  HOOK(GetStringUTFRegion, 23);
  HOOK(NewByteArray, 24);
  HOOK(NewObjectArray, 25);
  HOOK(SetObjectArrayElement, 26);
  HOOK(GetByteArrayRegion, 27);
  HOOK(SetByteArrayRegion, 28);
  HOOK(GetPrimitiveArrayCritical, 29);
  HOOK(ReleasePrimitiveArrayCritical, 30);
  HOOK(CallIntMethodV, 31);
  HOOK(CallBooleanMethodV, 32);
  HOOK(CallLongMethodV, 33);
  HOOK(CallObjectMethodV, 34);
  HOOK(GetStaticMethodID, 35);
  HOOK(CallStaticObjectMethodV, 36);
  HOOK(Throw, 37);
  HOOK(ThrowNew, 38);
  HOOK(NewLocalRef, 39);
  HOOK(NewGlobalRef, 40);
  HOOK(DeleteGlobalRef, 41);
  HOOK(PushLocalFrame, 42);
  HOOK(PopLocalFrame, 43);
  HOOK(EnsureLocalCapacity, 44);
  HOOK(GetSuperclass, 45);
  HOOK(IsAssignableFrom, 46);
  HOOK(IsSameObject, 47);
  HOOK(GetBooleanField, 48);
  HOOK(GetStringLength, 49);
  HOOK(GetStringChars, 50);
  HOOK(ReleaseStringChars, 51);
  HOOK(GetStringRegion, 52);
  HOOK(NewString, 53);
  HOOK(GetIntArrayRegion, 54);
  HOOK(NewIntArray, 55);
  HOOK(GetLongArrayElements, 56);
  HOOK(ReleaseLongArrayElements, 57);
  HOOK(SetLongArrayRegion, 58);
  HOOK(NewLongArray, 59);
  HOOK(GetCharArrayElements, 60);
  HOOK(ReleaseCharArrayElements, 61);
  HOOK(NewCharArray, 62);
  HOOK(SetCharArrayRegion, 63);
}

#undef HOOK

JNINativeInterface_ g_countingTable;

jvmtiEnv* jvmti(JNIEnv* env) {
  if (g_jvmti != nullptr) return g_jvmti;
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) return nullptr;
  void* out = nullptr;
  if (vm->GetEnv(&out, JVMTI_VERSION_1_2) != JNI_OK) return nullptr;
  g_jvmti = static_cast<jvmtiEnv*>(out);
  return g_jvmti;
}

// The harness's own clean-up, kept out of the counts.
void harnessDelete(JNIEnv* env, jobject ref) {
  if (ref == nullptr) return;
  if (g_original != nullptr) {
    g_original->DeleteLocalRef(env, ref);
  } else {
    env->DeleteLocalRef(ref);
  }
}

// ---------------------------------------------------------------------------
// Timed loops. The numbers are those of Anatomy.java.

enum Which {
  // Single JNI functions.
  P_GET_OBJECT_CLASS = 0,    // GetObjectClass + DeleteLocalRef of a session
  P_GET_FIELD_ID = 1,        // GetFieldID("sessionID", "I") in its class
  P_GET_INT_FIELD = 2,       // GetIntField(sessionID)
  P_GET_OBJECT_FIELD = 3,    // GetObjectField(slot) + DeleteLocalRef
  P_GET_LONG_FIELD = 4,      // GetLongField(functionList) of a NativePKCS11 (a)
  P_FIND_CLASS_ARRAY = 5,    // FindClass("[B") + DeleteLocalRef
  P_FIND_CLASS_HOST = 6,     // FindClass of the host object class + DeleteLocalRef
  P_IS_INSTANCE_OF = 7,      // IsInstanceOf(a, byte[])
  P_GET_METHOD_ID = 8,       // GetMethodID(PKCS11SessionInfo, "<init>", "(III)V")
  P_NEW_OBJECT = 9,          // NewObject(PKCS11SessionInfo) + DeleteLocalRef
  P_NEW_STRING_UTF = 10,     // NewStringUTF of an 18-byte label + DeleteLocalRef
  P_ELEMENTS_ABORT = 11,     // Get/ReleaseByteArrayElements(a, JNI_ABORT)
  P_ELEMENTS_COPY_BACK = 12, // Get/ReleaseByteArrayElements(a, 0)
  P_EXCEPTION_CHECK = 13,    // ExceptionCheck
  P_GET_ARRAY_LENGTH = 14,   // GetArrayLength(a)
  P_DELETE_LOCAL_REF = 15,   // NewLocalRef + DeleteLocalRef (the pair)
  // The bridge's routines.
  R_CHAIN_SLOT = 20,         // getHandles(slot): function list, slot ID
  R_CHAIN_SESSION = 21,      // getHandles(session): function list, session handle
  R_CHAIN_OBJECT = 22,       // getHandles(object): function list, session and object handles
  R_KEY_HANDLE = 23,         // getKeyHandle(key)
  R_CONSTRUCT_SESSION_INFO = 24,  // constructObject(PKCS11SessionInfo, "(III)V")
  R_WRAP_OBJECT_HANDLE = 25,      // wrapObjectHandle(session, handle)
  R_WINDOW_IN = 26,          // getBuffer(a, 0, length) + release JNI_ABORT: an input window
  R_WINDOW_OUT = 27,         // getBuffer(a, 0, 0) + release 0: an output window
  R_MECHANISM = 28,          // encodedMechanismSize(a) + block + encodeMechanism(type b, a)
  R_TEMPLATE = 29,           // templateSize(b) + block + buildTemplate(a, b)
  R_TEXT_FIELD = 30,         // textFieldToString of the bytes of a (not trimmed)
};

int64_t nowNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The int value of an Integer, read once before a loop.
jint intValue(JNIEnv* env, jobject integer) {
  jclass cls = env->GetObjectClass(integer);
  jmethodID method = env->GetMethodID(cls, "intValue", "()I");
  env->DeleteLocalRef(cls);
  return method == nullptr ? 0 : env->CallIntMethod(integer, method);
}

// One run of n iterations; -1 when something failed (an exception is then
// pending, or the arguments did not fit).
jlong run(JNIEnv* env, jint which, jobject a, jobject b, jint n) {
  // Set-up outside the loop.
  jclass aClass = a != nullptr ? env->GetObjectClass(a) : nullptr;
  LocalRef aClassRef(env, aClass);
  jclass byteArrayClass = env->FindClass("[B");
  LocalRef byteArrayRef(env, byteArrayClass);
  jclass infoClass = env->FindClass("com/ostrel/pkcs11/PKCS11SessionInfo");
  LocalRef infoRef(env, infoClass);
  if (byteArrayClass == nullptr || infoClass == nullptr) return -1;
  jmethodID infoInit = env->GetMethodID(infoClass, "<init>", "(III)V");
  if (infoInit == nullptr) return -1;
  jfieldID sessionID = nullptr, slotField = nullptr, functionList = nullptr;
  if (which >= P_GET_FIELD_ID && which <= P_GET_OBJECT_FIELD) {
    if (aClass == nullptr) return -1;
    sessionID = env->GetFieldID(aClass, "sessionID", "I");
    if (sessionID == nullptr) return -1;
    slotField = env->GetFieldID(aClass, "slot", SIG_SLOT);
    if (slotField == nullptr) return -1;
  }
  if (which == P_GET_LONG_FIELD) {
    if (aClass == nullptr) return -1;
    functionList = env->GetFieldID(aClass, "functionList", "J");
    if (functionList == nullptr) return -1;
  }
  jbyteArray bytes = static_cast<jbyteArray>(a);
  jint mechanismType = (which == R_MECHANISM && b != nullptr) ? intValue(env, b) : 0;
  unsigned char text[256];
  size_t textLength = 0;
  if (which == R_TEXT_FIELD) {
    if (a == nullptr) return -1;
    jsize length = env->GetArrayLength(bytes);
    if (length < 0 || static_cast<size_t>(length) > sizeof text) return -1;
    textLength = static_cast<size_t>(length);
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(text));
  }
  jint arrayLength = (which == R_WINDOW_IN && a != nullptr) ? env->GetArrayLength(bytes) : 0;
  if (env->ExceptionCheck()) return -1;

  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE session = 0;
  CK_OBJECT_HANDLE object = 0;
  jlong sink = 0;
  int64_t start = nowNanos();
  for (jint i = 0; i < n; i++) {
    switch (which) {
      case P_GET_OBJECT_CLASS:
        harnessDelete(env, env->GetObjectClass(a));
        break;
      case P_GET_FIELD_ID:
        sink += env->GetFieldID(aClass, "sessionID", "I") != nullptr;
        break;
      case P_GET_INT_FIELD:
        sink += env->GetIntField(a, sessionID);
        break;
      case P_GET_OBJECT_FIELD:
        harnessDelete(env, env->GetObjectField(a, slotField));
        break;
      case P_GET_LONG_FIELD:
        sink += env->GetLongField(a, functionList);
        break;
      case P_FIND_CLASS_ARRAY:
        harnessDelete(env, env->FindClass("[B"));
        break;
      case P_FIND_CLASS_HOST:
        harnessDelete(env, env->FindClass(CLASS_OBJECT));
        break;
      case P_IS_INSTANCE_OF:
        sink += env->IsInstanceOf(a, byteArrayClass);
        break;
      case P_GET_METHOD_ID:
        sink += env->GetMethodID(infoClass, "<init>", "(III)V") != nullptr;
        break;
      case P_NEW_OBJECT:
        harnessDelete(env, env->NewObject(infoClass, infoInit, 1, 2, 3));
        break;
      case P_NEW_STRING_UTF:
        harnessDelete(env, env->NewStringUTF("bench label object"));
        break;
      case P_ELEMENTS_ABORT: {
        jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
        if (elements == nullptr) return -1;
        env->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);
        break;
      }
      case P_ELEMENTS_COPY_BACK: {
        jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
        if (elements == nullptr) return -1;
        env->ReleaseByteArrayElements(bytes, elements, 0);
        break;
      }
      case P_EXCEPTION_CHECK:
        sink += env->ExceptionCheck();
        break;
      case P_GET_ARRAY_LENGTH:
        sink += env->GetArrayLength(bytes);
        break;
      case P_DELETE_LOCAL_REF:
        env->DeleteLocalRef(env->NewLocalRef(a));
        break;
      case R_CHAIN_SLOT:
        if (!getHandles(env, a, &list, &slot, nullptr, nullptr)) return -1;
        break;
      case R_CHAIN_SESSION:
        if (!getHandles(env, a, &list, nullptr, &session, nullptr)) return -1;
        break;
      case R_CHAIN_OBJECT:
        if (!getHandles(env, a, &list, nullptr, &session, &object)) return -1;
        break;
      case R_KEY_HANDLE:
        if (getKeyHandle(env, a) == 0) return -1;
        break;
      case R_CONSTRUCT_SESSION_INFO: {
        jobject info = constructObject(env, "com/ostrel/pkcs11/PKCS11SessionInfo", "(III)V", 1, 2, 3);
        if (info == nullptr) return -1;
        harnessDelete(env, info);
        break;
      }
      case R_WRAP_OBJECT_HANDLE: {
        jobject wrapped = wrapObjectHandle(env, a, 5);
        if (wrapped == nullptr) return -1;
        harnessDelete(env, wrapped);
        break;
      }
      case R_WINDOW_IN: {
        Window window(env, a, 0, arrayLength, nullptr, JNI_ABORT);
        if (!window) return -1;
        window.release();
        break;
      }
      case R_WINDOW_OUT: {
        jint room = 0;
        Window window(env, a, 0, 0, &room, 0);
        if (!window) return -1;
        window.release();
        break;
      }
      case R_MECHANISM: {
        Scratch block(encodedMechanismSize(env, a));
        if (env->ExceptionCheck()) return -1;
        if (!encodeMechanism(env, mechanismType, a, block.data(), block.size())) return -1;
        break;
      }
      case R_TEMPLATE: {
        Scratch block(templateSize(env, b));
        if (env->ExceptionCheck()) return -1;
        CK_ATTRIBUTE_PTR attributes = nullptr;
        CK_ULONG count = 0;
        if (!buildTemplate(env, a, b, block.data(), block.size(), &attributes, &count)) return -1;
        sink += static_cast<jlong>(count);
        break;
      }
      case R_TEXT_FIELD: {
        jstring s = textFieldToString(env, text, textLength, 0);
        if (s == nullptr) return -1;
        harnessDelete(env, s);
        break;
      }
      default:
        return -1;
    }
  }
  int64_t elapsed = nowNanos() - start;
  // Keeps the loop's results alive.
  if (sink == 0x7FFFFFFFFFFFFFFF) elapsed++;
  return static_cast<jlong>(elapsed);
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL Java_com_ostrel_pkcs11_bench_Anatomy_time(JNIEnv* env, jclass, jint which,
                                                                             jobject a, jobject b, jint n) {
  return run(env, which, a, b, n);
}

// Installs the counting table and starts from zero. False when JVMTI is not to be had.
extern "C" JNIEXPORT jboolean JNICALL Java_com_ostrel_pkcs11_bench_Anatomy_countStart(JNIEnv* env, jclass) {
  jvmtiEnv* ti = jvmti(env);
  if (ti == nullptr) return JNI_FALSE;
  if (g_original == nullptr) {
    jniNativeInterface* original = nullptr;
    if (ti->GetJNIFunctionTable(&original) != JVMTI_ERROR_NONE) return JNI_FALSE;
    g_original = original;
    g_countingTable = *original;
    fillCountingTable(g_countingTable);
  }
  for (auto& count : g_counts) count.store(0);
  if (ti->SetJNIFunctionTable(&g_countingTable) != JVMTI_ERROR_NONE) return JNI_FALSE;
  g_counting.store(true);
  return JNI_TRUE;
}

// Stops counting, puts the VM's own table back and returns the counts, in
// the order of countNames().
extern "C" JNIEXPORT jlongArray JNICALL Java_com_ostrel_pkcs11_bench_Anatomy_countStop(JNIEnv* env, jclass) {
  g_counting.store(false);
  if (g_jvmti != nullptr && g_original != nullptr) g_jvmti->SetJNIFunctionTable(g_original);
  jlongArray out = env->NewLongArray(g_countedFunctions);
  if (out == nullptr) return nullptr;
  jlong values[kMaxCounted];
  for (int i = 0; i < g_countedFunctions; i++) values[i] = static_cast<jlong>(g_counts[i].load());
  env->SetLongArrayRegion(out, 0, g_countedFunctions, values);
  return out;
}

extern "C" JNIEXPORT jobjectArray JNICALL Java_com_ostrel_pkcs11_bench_Anatomy_countNames(JNIEnv* env, jclass) {
  if (g_countedFunctions == 0) fillCountingTable(g_countingTable);  // names only; not installed
  jclass stringClass = env->FindClass("java/lang/String");
  if (stringClass == nullptr) return nullptr;
  jobjectArray out = env->NewObjectArray(g_countedFunctions, stringClass, nullptr);
  if (out == nullptr) return nullptr;
  for (int i = 0; i < g_countedFunctions; i++) {
    jstring name = env->NewStringUTF(g_names[i]);
    if (name == nullptr) return nullptr;
    env->SetObjectArrayElement(out, i, name);
    env->DeleteLocalRef(name);
  }
  return out;
}
