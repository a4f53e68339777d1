// Where the bridge's own time goes, measured from inside the VM:
//
//  - Anatomy.time(which, a, b, n) runs one thing n times in a native loop and
//    returns the elapsed nanoseconds: a single JNI function (GetObjectClass,
//    GetFieldID, GetByteArrayElements, ...) or one of the bridge's own internal
//    routines (getOwnHandles, newObject, Window, the mechanism and
//    template encoders, ...), called exactly as the native methods call them.
//    No Java-to-native transition is inside the loop. Whole operations run
//    the same way, two ways each: the module calls alone, as the C benchmark
//    makes them, and the bridge's native methods, called as the JVM calls
//    them (see runModule and runNative).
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
#include "lookup.h"
#include "encoding.h"
#include "objects.h"

// The bridge's own native methods, called here from native code as the JVM
// calls them, but without the Java-to-native transition.
extern "C" {
jboolean Java_com_ostrel_pkcs11_nat_NativePKCS11Session_getFunctionStatus(JNIEnv*, jobject);
jobject Java_com_ostrel_pkcs11_nat_NativePKCS11Session_getInfo(JNIEnv*, jobject);
void Java_com_ostrel_pkcs11_nat_NativePKCS11Session_generateRandom(JNIEnv*, jobject, jbyteArray, jint, jint);
void Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestInit(JNIEnv*, jobject, jint, jobject);
jint Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digest(JNIEnv*, jobject, jbyteArray, jint, jint, jbyteArray,
                                                           jint);
void Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encryptInit(JNIEnv*, jobject, jint, jobject, jobject);
jint Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encrypt(JNIEnv*, jobject, jbyteArray, jint, jint, jbyteArray,
                                                            jint);
void Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signInit(JNIEnv*, jobject, jint, jobject, jobject);
jint Java_com_ostrel_pkcs11_nat_NativePKCS11Session_sign(JNIEnv*, jobject, jbyteArray, jint, jint, jbyteArray, jint);
jstring Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getStringAttributeValue(JNIEnv*, jobject, jint);
void Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObjectsInit(JNIEnv*, jobject, jintArray, jobjectArray);
jobject Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObject(JNIEnv*, jobject);
void Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObjectsFinal(JNIEnv*, jobject);
}

namespace {

// ---------------------------------------------------------------------------
// Counting JNI calls

constexpr int kMaxCounted = 64;
std::atomic<bool> g_counting{false};
// Only the calls of the thread that started counting are counted: the VM's
// own threads call JNI functions too (class loading, for one).
std::atomic<JNIEnv*> g_countedThread{nullptr};
std::atomic<uint64_t> g_counts[kMaxCounted];
const char* g_names[kMaxCounted];
int g_countedFunctions = 0;
// The VM's own table, saved by the first countStart.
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
    if (g_counting.load(std::memory_order_relaxed) && env == g_countedThread.load(std::memory_order_relaxed)) {
      g_counts[I].fetch_add(1, std::memory_order_relaxed);
    }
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

// The session information constructor, remembered as the bridge's own are.
NamedClass g_sessionInfoClass("com/ostrel/pkcs11/PKCS11SessionInfo");
NamedMethod g_sessionInfoInit(g_sessionInfoClass, "<init>", "(III)V");

// The loops' own local frames, not counted either.
void harnessPushFrame(JNIEnv* env) {
  if (g_original != nullptr) {
    g_original->PushLocalFrame(env, 64);
  } else {
    env->PushLocalFrame(64);
  }
}

void harnessPopFrame(JNIEnv* env) {
  if (g_original != nullptr) {
    g_original->PopLocalFrame(env, nullptr);
  } else {
    env->PopLocalFrame(nullptr);
  }
}

// ---------------------------------------------------------------------------
// Timed loops. The numbers are those of Anatomy.java.

enum Which {
  // Single JNI functions.
  P_GET_OBJECT_CLASS = 0,     // GetObjectClass + DeleteLocalRef of a session
  P_GET_FIELD_ID = 1,         // GetFieldID("sessionID", "I") in its class
  P_GET_INT_FIELD = 2,        // GetIntField(sessionID)
  P_GET_OBJECT_FIELD = 3,     // GetObjectField(slot) + DeleteLocalRef
  P_GET_LONG_FIELD = 4,       // GetLongField(functionList) of a NativePKCS11 (a)
  P_FIND_CLASS_ARRAY = 5,     // FindClass("[B") + DeleteLocalRef
  P_FIND_CLASS_HOST = 6,      // FindClass of the host object class + DeleteLocalRef
  P_IS_INSTANCE_OF = 7,       // IsInstanceOf(a, byte[])
  P_GET_METHOD_ID = 8,        // GetMethodID(PKCS11SessionInfo, "<init>", "(III)V")
  P_NEW_OBJECT = 9,           // NewObject(PKCS11SessionInfo) + DeleteLocalRef
  P_NEW_STRING_UTF = 10,      // NewStringUTF of an 18-byte label + DeleteLocalRef
  P_ELEMENTS_ABORT = 11,      // Get/ReleaseByteArrayElements(a, JNI_ABORT)
  P_ELEMENTS_COPY_BACK = 12,  // Get/ReleaseByteArrayElements(a, 0)
  P_EXCEPTION_CHECK = 13,     // ExceptionCheck
  P_GET_ARRAY_LENGTH = 14,    // GetArrayLength(a)
  P_DELETE_LOCAL_REF = 15,    // NewLocalRef + DeleteLocalRef (the pair)
  // The bridge's routines.
  R_CHAIN_SLOT = 20,              // slotOf(slot), as a slot's native: function list, slot ID
  R_CHAIN_SESSION = 21,           // sessionOf(session): function list, session handle
  R_CHAIN_OBJECT = 22,            // objectOf(object): function list, session and object handles
  R_KEY_HANDLE = 23,              // getObjectHandle(key)
  R_CONSTRUCT_SESSION_INFO = 24,  // newObject(PKCS11SessionInfo, "(III)V"), remembered
  R_WRAP_OBJECT_HANDLE = 25,      // wrapSessionObjectHandle(session, handle), as findObject
  R_WINDOW_IN = 26,               // Window(a, 0, length) + release: an input window
  R_WINDOW_OUT = 27,              // Window(a, 0, 0, room) + release: an output window
  R_MECHANISM = 28,               // encodedMechanismSize(a) + block + encodeMechanism(type b, a)
  R_TEMPLATE = 29,                // templateSize(b) + block + buildTemplate(a, b)
  R_TEXT_FIELD = 30,              // textFieldToString of the bytes of a (not trimmed)
};

// While counting, only what runs inside a timed loop is counted: the
// loop's own set-up and clean-up are not.
bool g_loopCounted = false;

void startLoop() {
  g_loopCounted = g_counting.load();
  if (!g_loopCounted) return;
  for (auto& count : g_counts) count.store(0);
}

void endLoop() {
  if (g_loopCounted) g_counting.store(false);
  g_loopCounted = false;
}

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
  startLoop();
  int64_t start = nowNanos();
  // The JVM gives every native call a local frame of its own; the loops
  // give one to every 8 calls, so that the references a routine leaves to
  // its caller's frame go as they would.
  harnessPushFrame(env);
  for (jint i = 0; i < n; i++) {
    if (i != 0 && (i & 7) == 0) {
      harnessPopFrame(env);
      harnessPushFrame(env);
    }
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
        if (!getOwnHandles(env, a, &list, &slot, nullptr, nullptr)) return -1;
        break;
      case R_CHAIN_SESSION:
        if (!getOwnHandles(env, a, &list, nullptr, &session, nullptr)) return -1;
        break;
      case R_CHAIN_OBJECT:
        if (!getOwnHandles(env, a, &list, nullptr, &session, &object)) return -1;
        break;
      case R_KEY_HANDLE:
        if (getObjectHandle(env, a) == 0) return -1;
        break;
      case R_CONSTRUCT_SESSION_INFO: {
        jobject info = newObject(env, g_sessionInfoInit, 1, 2, 3);
        if (info == nullptr) return -1;
        harnessDelete(env, info);
        break;
      }
      case R_WRAP_OBJECT_HANDLE: {
        jobject wrapped = wrapSessionObjectHandle(env, a, 5);
        if (wrapped == nullptr) return -1;
        harnessDelete(env, wrapped);
        break;
      }
      case R_WINDOW_IN: {
        Window window(env, static_cast<jbyteArray>(a), 0, arrayLength, nullptr, JNI_ABORT);
        if (!window) return -1;
        window.release();
        break;
      }
      case R_WINDOW_OUT: {
        jint room = 0;
        Window window(env, static_cast<jbyteArray>(a), 0, 0, &room, 0);
        if (!window) return -1;
        window.release();
        break;
      }
      case R_MECHANISM: {
        MechanismBlock block(env, a);
        if (sizingFailed(env, a)) return -1;
        if (!block.encode(env, mechanismType, a)) return -1;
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
  harnessPopFrame(env);
  int64_t elapsed = nowNanos() - start;
  endLoop();
  // Keeps the loop's results alive.
  if (sink == 0x7FFFFFFFFFFFFFFF) elapsed++;
  return static_cast<jlong>(elapsed);
}

// ---------------------------------------------------------------------------
// Whole operations, in the JVM's process and on the calling thread:
//   module loop  M_BASE + op: the module calls alone, as the C benchmark makes them
//   native loop  N_BASE + op: the bridge's native methods, in the order the Java
//                operation calls them
// a is the session (the label object for read_label), b an Object[] of the
// operation's other arguments, as Anatomy.java passes them.

constexpr jint M_BASE = 40;
constexpr jint N_BASE = 60;
enum Operation {
  OP_FUNCTION_STATUS = 0,  // b: none
  OP_SESSION_INFO = 1,     // b: none
  OP_RANDOM_32 = 2,        // b: {byte[32]}
  OP_SHA1_64 = 3,          // b: {in byte[64], out byte[20]}
  OP_DES3_CBC = 4,         // b: {key, iv byte[8], plain, cipher}
  OP_SIGN = 5,             // b: {key, in byte[64], signature byte[256]}
  OP_READ_LABEL = 6,       // a: the label object; b: none
  OP_SEARCH_100 = 7,       // b: {int[] types, Object[] values}
  OP_AES_CBC = 8,          // b: {key, iv byte[16], plain, cipher, the Java parameter (the iv)}
  OP_AES_GCM = 9,          // b: {key, iv byte[16] (its first 12 bytes), plain, cipher, PKCS11MechPar_GCM}
  OP_SHA256 = 10,          // b: {in, out byte[32]}
};

bool isAes(jint op) {
  return op == OP_AES_CBC || op == OP_AES_GCM;
}
// Operations whose b holds four or more arguments: {key, parameter bytes, plain, cipher, ...}.
bool isCipher(jint op) {
  return op == OP_DES3_CBC || isAes(op);
}

constexpr CK_MECHANISM_TYPE kSha1 = 0x220;
constexpr CK_MECHANISM_TYPE kDes3Cbc = 0x133;
constexpr CK_MECHANISM_TYPE kSha1RsaPkcs = 0x6;
constexpr CK_MECHANISM_TYPE kSha256 = 0x250;
constexpr CK_MECHANISM_TYPE kAesCbc = 0x1082;
constexpr CK_MECHANISM_TYPE kAesGcm = 0x1087;
constexpr CK_ULONG kSearchBatch = 1;

jobject arg(JNIEnv* env, jobject b, jsize i) {
  return b == nullptr ? nullptr : env->GetObjectArrayElement(static_cast<jobjectArray>(b), i);
}

// A native copy of a Java byte[] (set-up only).
struct NativeBytes {
  Scratch block;
  CK_ULONG length;
  NativeBytes(JNIEnv* env, jobject array)
      : block(array == nullptr ? 0 : sizeFromJint(env->GetArrayLength(static_cast<jarray>(array)))),
        length(static_cast<CK_ULONG>(block.size())) {
    if (array != nullptr && block.data() != nullptr && length > 0) {
      env->GetByteArrayRegion(static_cast<jbyteArray>(array), 0, static_cast<jsize>(length),
                              reinterpret_cast<jbyte*>(block.data()));
    }
  }
  CK_BYTE_PTR data() const { return block.data(); }
};

jlong runModule(JNIEnv* env, jint op, jobject a, jobject b, jint n) {
  CK_FUNCTION_LIST_PTR list = nullptr;
  CK_SESSION_HANDLE session = 0;
  CK_OBJECT_HANDLE object = 0;
  if (op == OP_READ_LABEL) {
    if (!getOwnHandles(env, a, &list, nullptr, &session, &object)) return -1;
  } else if (!getOwnHandles(env, a, &list, nullptr, &session, nullptr)) {
    return -1;
  }
  LocalRef b0(env, arg(env, b, 0)), b1(env, op >= OP_SHA1_64 && op != OP_READ_LABEL ? arg(env, b, 1) : nullptr);
  LocalRef b2(env, isCipher(op) || op == OP_SIGN ? arg(env, b, 2) : nullptr);
  LocalRef b3(env, isCipher(op) ? arg(env, b, 3) : nullptr);
  if (env->ExceptionCheck()) return -1;
  CK_OBJECT_HANDLE key = (isCipher(op) || op == OP_SIGN) ? getObjectHandle(env, b0.get()) : 0;
  // The byte arrays in the order the module takes them.
  jobject firstArray = nullptr, secondArray = nullptr, thirdArray = nullptr;
  switch (op) {
    case OP_RANDOM_32:
      firstArray = b0.get();
      break;
    case OP_SHA1_64:
    case OP_SHA256:
      firstArray = b0.get();
      secondArray = b1.get();
      break;
    case OP_DES3_CBC:
    case OP_AES_CBC:
    case OP_AES_GCM:
      firstArray = b1.get();
      secondArray = b2.get();
      thirdArray = b3.get();
      break;
    case OP_SIGN:
      firstArray = b1.get();
      secondArray = b2.get();
      break;
    default:
      break;
  }
  NativeBytes first(env, firstArray);
  NativeBytes second(env, secondArray);
  NativeBytes third(env, thirdArray);
  // The search template, built once.
  Scratch block(op == OP_SEARCH_100 ? templateSize(env, b1.get()) : 0);
  CK_ATTRIBUTE_PTR attributes = nullptr;
  CK_ULONG count = 0;
  if (op == OP_SEARCH_100 &&
      !buildTemplate(env, b0.get(), b1.get(), block.data(), block.size(), &attributes, &count)) {
    return -1;
  }
  if (env->ExceptionCheck()) return -1;

  CK_RV rv = CKR_OK;
  int64_t start = nowNanos();
  for (jint i = 0; i < n && (rv == CKR_OK || rv == CKR_FUNCTION_NOT_PARALLEL); i++) {
    switch (op) {
      case OP_FUNCTION_STATUS:
        rv = list->C_GetFunctionStatus(session);
        break;
      case OP_SESSION_INFO: {
        CK_SESSION_INFO info{};
        rv = list->C_GetSessionInfo(session, &info);
        break;
      }
      case OP_RANDOM_32:
        rv = list->C_GenerateRandom(session, first.data(), first.length);
        break;
      case OP_SHA1_64: {
        CK_MECHANISM mechanism = {kSha1, nullptr, 0};
        rv = list->C_DigestInit(session, &mechanism);
        CK_ULONG length = second.length;
        if (rv == CKR_OK) rv = list->C_Digest(session, first.data(), first.length, second.data(), &length);
        break;
      }
      case OP_DES3_CBC: {
        CK_MECHANISM mechanism = {kDes3Cbc, first.data(), first.length};
        rv = list->C_EncryptInit(session, &mechanism, key);
        CK_ULONG length = third.length;
        if (rv == CKR_OK) rv = list->C_Encrypt(session, second.data(), second.length, third.data(), &length);
        break;
      }
      case OP_AES_CBC:
      case OP_AES_GCM: {
        CK_GCM_PARAMS gcm = {first.data(), 12, 96, nullptr, 0, 128};
        CK_MECHANISM mechanism = op == OP_AES_GCM ? CK_MECHANISM{kAesGcm, &gcm, sizeof gcm}
                                                  : CK_MECHANISM{kAesCbc, first.data(), first.length};
        rv = list->C_EncryptInit(session, &mechanism, key);
        CK_ULONG length = third.length;
        if (rv == CKR_OK) rv = list->C_Encrypt(session, second.data(), second.length, third.data(), &length);
        break;
      }
      case OP_SHA256: {
        CK_MECHANISM mechanism = {kSha256, nullptr, 0};
        rv = list->C_DigestInit(session, &mechanism);
        CK_ULONG length = second.length;
        if (rv == CKR_OK) rv = list->C_Digest(session, first.data(), first.length, second.data(), &length);
        break;
      }
      case OP_SIGN: {
        CK_MECHANISM mechanism = {kSha1RsaPkcs, nullptr, 0};
        rv = list->C_SignInit(session, &mechanism, key);
        CK_ULONG length = second.length;
        if (rv == CKR_OK) rv = list->C_Sign(session, first.data(), first.length, second.data(), &length);
        break;
      }
      case OP_READ_LABEL: {
        char buffer[256];
        CK_ATTRIBUTE attribute = {CKA_LABEL, nullptr, 0};
        rv = list->C_GetAttributeValue(session, object, &attribute, 1);
        if (rv == CKR_OK && attribute.ulValueLen > sizeof buffer) rv = CKR_BUFFER_TOO_SMALL;
        attribute.pValue = buffer;
        if (rv == CKR_OK) rv = list->C_GetAttributeValue(session, object, &attribute, 1);
        break;
      }
      case OP_SEARCH_100: {
        rv = list->C_FindObjectsInit(session, attributes, count);
        CK_OBJECT_HANDLE handle = 0;
        CK_ULONG found = 0;
        do {
          if (rv == CKR_OK) rv = list->C_FindObjects(session, &handle, kSearchBatch, &found);
        } while (rv == CKR_OK && found == kSearchBatch);
        if (rv == CKR_OK) rv = list->C_FindObjectsFinal(session);
        break;
      }
      default:
        return -1;
    }
  }
  int64_t elapsed = nowNanos() - start;
  if (rv != CKR_OK && rv != CKR_FUNCTION_NOT_PARALLEL) {
    throwPKCS11Exception(env, rv, nullptr);
    return -1;
  }
  return static_cast<jlong>(elapsed);
}

jlong runNative(JNIEnv* env, jint op, jobject a, jobject b, jint n) {
  LocalRef b0(env, arg(env, b, 0)), b1(env, op >= OP_SHA1_64 && op != OP_READ_LABEL ? arg(env, b, 1) : nullptr);
  LocalRef b2(env, isCipher(op) || op == OP_SIGN ? arg(env, b, 2) : nullptr);
  LocalRef b3(env, isCipher(op) ? arg(env, b, 3) : nullptr);
  LocalRef b4(env, isAes(op) ? arg(env, b, 4) : nullptr);
  if (env->ExceptionCheck()) return -1;
  jbyteArray bytes0 = static_cast<jbyteArray>(b0.get());
  jbyteArray bytes1 = static_cast<jbyteArray>(b1.get());
  jbyteArray bytes2 = static_cast<jbyteArray>(b2.get());
  jbyteArray bytes3 = static_cast<jbyteArray>(b3.get());
  jint length0 =
      bytes0 != nullptr && !isCipher(op) && op != OP_SIGN && op != OP_SEARCH_100 ? env->GetArrayLength(bytes0) : 0;
  jint length1 = bytes1 != nullptr && op != OP_SEARCH_100 ? env->GetArrayLength(bytes1) : 0;
  jint length2 = bytes2 != nullptr ? env->GetArrayLength(bytes2) : 0;

  int64_t start = nowNanos();
  // The JVM gives every native call a local frame of its own; the loops
  // give one to every 8 calls, so that the references a routine leaves to
  // its caller's frame go as they would.
  harnessPushFrame(env);
  for (jint i = 0; i < n; i++) {
    if (i != 0 && (i & 7) == 0) {
      harnessPopFrame(env);
      harnessPushFrame(env);
    }
    switch (op) {
      case OP_FUNCTION_STATUS:
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_getFunctionStatus(env, a);
        break;
      case OP_SESSION_INFO:
        harnessDelete(env, Java_com_ostrel_pkcs11_nat_NativePKCS11Session_getInfo(env, a));
        break;
      case OP_RANDOM_32:
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_generateRandom(env, a, bytes0, 0, length0);
        break;
      case OP_SHA1_64:
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestInit(env, a, static_cast<jint>(kSha1), nullptr);
        if (env->ExceptionCheck()) return -1;
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digest(env, a, bytes0, 0, length0, bytes1, 0);
        break;
      case OP_DES3_CBC:
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encryptInit(env, a, static_cast<jint>(kDes3Cbc), b1.get(),
                                                                   b0.get());
        if (env->ExceptionCheck()) return -1;
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encrypt(env, a, bytes2, 0, length2, bytes3, 0);
        break;
      case OP_AES_CBC:
      case OP_AES_GCM:
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encryptInit(
            env, a, static_cast<jint>(op == OP_AES_GCM ? kAesGcm : kAesCbc), b4.get(), b0.get());
        if (env->ExceptionCheck()) return -1;
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_encrypt(env, a, bytes2, 0, length2, bytes3, 0);
        break;
      case OP_SHA256:
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digestInit(env, a, static_cast<jint>(kSha256), nullptr);
        if (env->ExceptionCheck()) return -1;
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_digest(env, a, bytes0, 0, length0, bytes1, 0);
        break;
      case OP_SIGN:
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_signInit(env, a, static_cast<jint>(kSha1RsaPkcs), nullptr,
                                                                b0.get());
        if (env->ExceptionCheck()) return -1;
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_sign(env, a, bytes1, 0, length1, bytes2, 0);
        break;
      case OP_READ_LABEL:
        harnessDelete(env, Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getStringAttributeValue(
                               env, a, static_cast<jint>(CKA_LABEL)));
        break;
      case OP_SEARCH_100: {
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObjectsInit(env, a, static_cast<jintArray>(b0.get()),
                                                                       static_cast<jobjectArray>(b1.get()));
        if (env->ExceptionCheck()) return -1;
        jobject found = nullptr;
        while ((found = Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObject(env, a)) != nullptr) {
          harnessDelete(env, found);
        }
        if (env->ExceptionCheck()) return -1;
        Java_com_ostrel_pkcs11_nat_NativePKCS11Session_findObjectsFinal(env, a);
        break;
      }
      default:
        return -1;
    }
    if (env->ExceptionCheck()) return -1;
  }
  harnessPopFrame(env);
  return static_cast<jlong>(nowNanos() - start);
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL Java_com_ostrel_pkcs11_bench_Anatomy_time(JNIEnv* env, jclass, jint which,
                                                                             jobject a, jobject b, jint n) {
  if (which >= N_BASE) return runNative(env, which - N_BASE, a, b, n);
  if (which >= M_BASE) return runModule(env, which - M_BASE, a, b, n);
  return run(env, which, a, b, n);
}

// Installs the counting table and starts from zero, counting the calls of
// the calling thread. False when JVMTI is not to be had.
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
  g_countedThread.store(env);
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
