#include "jvm.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

JavaVM* g_vm = nullptr;
// Belongs to the thread that started the JVM; JNI does not let another thread use it.
JNIEnv* g_env = nullptr;
std::string g_output;
std::mutex g_outputMutex;

// Everything the JVM prints comes through here: kept for the checks and
// echoed to standard error so that CTest sees it too.
jint JNICALL captureOutput(FILE* stream, const char* format, va_list args) {
  char buffer[4096];
  va_list copy;
  // vsnprintf uses up the list it is given, and args is needed again for the echo below.
  va_copy(copy, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (n > 0) {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    // vsnprintf returns the full length even when it cut the text: a 5000-byte message gives n =
    // 5000, but only 4095 bytes and the terminator are in the buffer, so 4095 are appended.
    g_output.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
  }
  return std::vfprintf(stream == stdout ? stderr : stream, format, args);
}

void startJvm() {
  std::string classPath = std::string("-Djava.class.path=") + HOST_JAR;
  if (FIXTURE_JAR[0] != '\0') classPath += std::string(":") + FIXTURE_JAR;
  std::string library = std::string("-Dcom.ostrel.pkcs11.library=") + BRIDGE_PATH;
  // The options hold bare pointers into classPath and library, so both strings must live until
  // JNI_CreateJavaVM returns.
  JavaVMOption options[] = {
      {const_cast<char*>(classPath.c_str()), nullptr},
      {const_cast<char*>(library.c_str()), nullptr},
      {const_cast<char*>("-Xcheck:jni"), nullptr},
      {const_cast<char*>("-Xss8m"), nullptr},
      {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&captureOutput)},
  };
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = sizeof options / sizeof options[0];
  args.options = options;
  // An option the JVM does not know makes the start fail instead of being skipped.
  args.ignoreUnrecognized = JNI_FALSE;
  void* env = nullptr;
  if (JNI_CreateJavaVM(&g_vm, &env, &args) != JNI_OK) {
    std::fprintf(stderr, "cannot start the test JVM\n");
    std::abort();
  }
  g_env = static_cast<JNIEnv*>(env);
}

}  // namespace

// The null test takes no lock, so the first call must not race with another.
JNIEnv* jenv() {
  if (g_env == nullptr) startJvm();
  return g_env;
}

std::string takeJvmOutput() {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  std::string out;
  // The swap hands over the text and leaves the buffer empty in one step under the lock, so no
  // line is lost or returned twice.
  out.swap(g_output);
  return out;
}

jclass jclassOf(const char* name) {
  static std::map<std::string, jclass> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  JNIEnv* e = jenv();
  jclass local = e->FindClass(name);
  // A failed lookup is not cached, so the next call tries again. The exception is cleared because
  // few JNI calls are allowed while one is pending.
  if (local == nullptr) {
    e->ExceptionDescribe();
    e->ExceptionClear();
    ADD_FAILURE() << "class not found: " << name;
    return nullptr;
  }
  // A local reference would die when TearDown pops the test's frame, while the cache outlives
  // every test.
  jclass global = static_cast<jclass>(e->NewGlobalRef(local));
  e->DeleteLocalRef(local);
  cache[name] = global;
  return global;
}

// Tries an instance method first, then a static one. The first miss leaves a NoSuchMethodError
// pending, which must go before the second lookup. Returns null, with a test failure recorded,
// when both miss.
jmethodID methodOf(jclass cls, const char* name, const char* signature) {
  JNIEnv* e = jenv();
  jmethodID m = e->GetMethodID(cls, name, signature);
  if (m == nullptr) {
    e->ExceptionClear();
    m = e->GetStaticMethodID(cls, name, signature);
  }
  if (m == nullptr) {
    e->ExceptionClear();
    ADD_FAILURE() << "method not found: " << name << signature;
  }
  return m;
}

jmethodID methodOf(jobject obj, const char* name, const char* signature) {
  JNIEnv* e = jenv();
  jclass cls = e->GetObjectClass(obj);
  jmethodID m = methodOf(cls, name, signature);
  e->DeleteLocalRef(cls);
  return m;
}

// Does not let an exception out: a throwing getMessage gives "<getMessage threw>", and a null
// result gives "<null>".
static std::string callString(jobject obj, const char* method) {
  JNIEnv* e = jenv();
  jstring s = static_cast<jstring>(e->CallObjectMethod(obj, methodOf(obj, method, "()Ljava/lang/String;")));
  if (e->ExceptionCheck()) {
    e->ExceptionClear();
    return "<" + std::string(method) + " threw>";
  }
  std::string out = s ? stringOf(s) : std::string("<null>");
  if (s) e->DeleteLocalRef(s);
  return out;
}

Raised takeRaised() {
  JNIEnv* e = jenv();
  Raised r;
  jthrowable t = e->ExceptionOccurred();
  if (t == nullptr) return r;
  // Cleared before the exception is examined, since the method calls below may not run while it is
  // pending.
  e->ExceptionClear();
  r.any = true;
  jclass cls = e->GetObjectClass(t);
  // The class is passed as a plain object, so getName is looked up on java.lang.Class and returns
  // the exception's class name.
  r.className = callString(cls, "getName");
  e->DeleteLocalRef(cls);
  r.message = callString(t, "getMessage");
  if (e->IsInstanceOf(t, jclassOf("com/ostrel/pkcs11/PKCS11Exception"))) {
    r.pkcs11 = true;
    r.hasCode = e->CallBooleanMethod(t, methodOf(t, "hasErrorCode", "()Z"));
    if (e->ExceptionCheck()) e->ExceptionClear();  // -Xcheck:jni wants a check after every call
    r.code = e->CallIntMethod(t, methodOf(t, "getErrorCode", "()I"));
    if (e->ExceptionCheck()) e->ExceptionClear();
  }
  e->DeleteLocalRef(t);
  return r;
}

jobject bindModule(const char* path) {
  JNIEnv* e = jenv();
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11");
  jstring name = jstr(path);
  jobject module = e->NewObject(cls, methodOf(cls, "<init>", "(Ljava/lang/String;)V"), name);
  Raised r = takeRaised();
  EXPECT_FALSE(r.any) << "binding " << path << " raised " << r.className << ": " << r.message;
  return module;
}

// Unlike bindModule, leaves a constructor's exception pending for the caller to take.
jobject moduleAt(jlong functionList) {
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11");
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(J)V"), functionList);
}

jobject newSlot(jobject module, jint slotID) {
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11Slot");
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(Lcom/ostrel/pkcs11/nat/NativePKCS11;I)V"), module, slotID);
}

jobject newSession(jobject slot, jint sessionID) {
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11Session");
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;I)V"), slot,
                           sessionID);
}

jobject newNativeObject(jobject session, jint objectID) {
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11Object");
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(Lcom/ostrel/pkcs11/nat/NativePKCS11Session;I)V"), session,
                           objectID);
}

MockChain mockChain(jint slotID, jint sessionID, jint objectID) {
  MockChain c{};
  c.module = bindModule(MOCK_PATH);
  c.slot = newSlot(c.module, slotID);
  c.session = newSession(c.slot, sessionID);
  c.object = newNativeObject(c.session, objectID);
  return c;
}

jstring jstr(const char* modifiedUtf8) {
  return jenv()->NewStringUTF(modifiedUtf8);
}

// The length is passed along, so zero characters and unpaired surrogates survive, which
// NewStringUTF could not take as they are.
jstring jstr16(const std::u16string& text) {
  return jenv()->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

jbyteArray jbytes(const Bytes& bytes) {
  JNIEnv* e = jenv();
  jbyteArray a = e->NewByteArray(static_cast<jsize>(bytes.size()));
  if (!bytes.empty()) {
    e->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return a;
}

jbyteArray jbytesOfLength(jsize n, unsigned char fill) {
  return jbytes(Bytes(static_cast<size_t>(n), fill));
}

Bytes bytesOf(jbyteArray array) {
  // Null and an empty array both give empty Bytes; a test that must tell them apart has to check
  // for null itself.
  if (array == nullptr) return Bytes();
  JNIEnv* e = jenv();
  jsize n = e->GetArrayLength(array);
  Bytes out(static_cast<size_t>(n));
  if (n > 0) e->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(out.data()));
  return out;
}

jintArray jints(const std::vector<jint>& values) {
  JNIEnv* e = jenv();
  jintArray a = e->NewIntArray(static_cast<jsize>(values.size()));
  if (!values.empty()) e->SetIntArrayRegion(a, 0, static_cast<jsize>(values.size()), values.data());
  return a;
}

std::vector<jint> intsOf(jintArray array) {
  if (array == nullptr) return {};
  JNIEnv* e = jenv();
  jsize n = e->GetArrayLength(array);
  std::vector<jint> out(static_cast<size_t>(n));
  if (n > 0) e->GetIntArrayRegion(array, 0, n, out.data());
  return out;
}

jobjectArray jobjects(const std::vector<jobject>& values, const char* elementClass) {
  JNIEnv* e = jenv();
  jobjectArray a = e->NewObjectArray(static_cast<jsize>(values.size()), jclassOf(elementClass), nullptr);
  // An element that is not of elementClass leaves an ArrayStoreException pending.
  for (size_t i = 0; i < values.size(); i++) e->SetObjectArrayElement(a, static_cast<jsize>(i), values[i]);
  return a;
}

jobject jboxInt(jint value) {
  jclass cls = jclassOf("java/lang/Integer");
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(I)V"), value);
}

jobject jboxBool(bool value) {
  jclass cls = jclassOf("java/lang/Boolean");
  // The constructor makes a new object each time, distinct from Boolean.TRUE and Boolean.FALSE.
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(Z)V"), value ? JNI_TRUE : JNI_FALSE);
}

jobject jbigInteger(const char* decimal) {
  jclass cls = jclassOf("java/math/BigInteger");
  // Text that is no decimal number leaves a NumberFormatException pending.
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(Ljava/lang/String;)V"), jstr(decimal));
}

jobject jdate(jlong millis) {
  jclass cls = jclassOf("java/util/Date");
  return jenv()->NewObject(cls, methodOf(cls, "<init>", "(J)V"), millis);
}

jlong dateMillis(jobject date) {
  return jenv()->CallLongMethod(date, methodOf(date, "getTime", "()J"));
}

// The string must not be null. The length counts encoded bytes, not characters: "é" gives 2, and a
// zero character also takes two bytes.
std::string stringOf(jstring s) {
  JNIEnv* e = jenv();
  const char* chars = e->GetStringUTFChars(s, nullptr);
  std::string out(chars, static_cast<size_t>(e->GetStringUTFLength(s)));
  e->ReleaseStringUTFChars(s, chars);
  return out;
}

jint intField(jobject obj, const char* name) {
  JNIEnv* e = jenv();
  jclass cls = e->GetObjectClass(obj);
  jfieldID f = e->GetFieldID(cls, name, "I");
  e->DeleteLocalRef(cls);
  return e->GetIntField(obj, f);
}

// The signature is in JNI form, such as "Ljava/lang/String;", and must match the declared type of
// the field. The result is a local reference.
jobject objectField(jobject obj, const char* name, const char* signature) {
  JNIEnv* e = jenv();
  jclass cls = e->GetObjectClass(obj);
  jfieldID f = e->GetFieldID(cls, name, signature);
  e->DeleteLocalRef(cls);
  return e->GetObjectField(obj, f);
}

void BridgeTest::SetUp() {
  env = jenv();
  mock_reset();
  // References made during the test are freed together by the pop in TearDown. The large capacity
  // also keeps -Xcheck:jni from warning about too many local references in ordinary tests.
  env->PushLocalFrame(4096);
  takeJvmOutput();
}

void BridgeTest::TearDown() {
  // Taken first: this clears the exception, so it cannot spill into the next test, and the
  // references it creates still fall inside the frame.
  Raised r = takeRaised();
  EXPECT_FALSE(r.any) << "left pending: " << r.className << ": " << r.message;
  env->PopLocalFrame(nullptr);
  // Read after the last JNI call, so warnings caused by the teardown itself count too.
  std::string out = takeJvmOutput();
  EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
  EXPECT_EQ(std::string::npos, out.find("JNI local refs")) << out;
}
