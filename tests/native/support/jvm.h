// Test support: one real JVM per test process (-Xcheck:jni, the host jar on
// the class path, the bridge loaded through the host classes), helpers to
// build host objects and Java values, and checks of what a call raised.
#ifndef OSTREL_TEST_JVM_H
#define OSTREL_TEST_JVM_H

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cryptoki.h"
#include "mock_control.h"

// The JVM's environment for the test thread (the JVM starts on first use).
JNIEnv* jenv();

// Everything the JVM printed since the last call (its warnings among it).
std::string takeJvmOutput();

// A class by name (a global reference, cached).
jclass jclassOf(const char* name);
// A method of an object's class or of a class.
jmethodID methodOf(jobject obj, const char* name, const char* signature);
jmethodID methodOf(jclass cls, const char* name, const char* signature);

// What a call left pending, taken and cleared.
struct Raised {
  bool any = false;      // an exception was pending
  bool pkcs11 = false;   // it was a PKCS11Exception
  bool hasCode = false;  // raised by code
  jint code = 0;
  std::string message;    // getMessage()
  std::string className;  // e.g. "java.lang.NoSuchFieldError"
};
Raised takeRaised();

// Host objects.
jobject bindModule(const char* path);  // new NativePKCS11(path); fails the test on an exception
jobject moduleAt(jlong functionList);  // NativePKCS11 around an address
jobject newSlot(jobject module, jint slotID);
jobject newSession(jobject slot, jint sessionID);
jobject newNativeObject(jobject session, jint objectID);  // NativePKCS11Object
// The chain module -> slot -> session -> object on the mock, in one go.
struct MockChain {
  jobject module, slot, session, object;
};
MockChain mockChain(jint slotID = 1, jint sessionID = 2, jint objectID = 3);

// Java values.
jstring jstr(const char* modifiedUtf8);
jstring jstr16(const std::u16string& text);
jbyteArray jbytes(const Bytes& bytes);
jbyteArray jbytesOfLength(jsize n, unsigned char fill = 0);
Bytes bytesOf(jbyteArray array);
jintArray jints(const std::vector<jint>& values);
std::vector<jint> intsOf(jintArray array);
jobjectArray jobjects(const std::vector<jobject>& values, const char* elementClass = "java/lang/Object");
jobject jboxInt(jint value);
jobject jboxBool(bool value);
jobject jbigInteger(const char* decimal);
jobject jdate(jlong millis);
jlong dateMillis(jobject date);
std::string stringOf(jstring s);  // modified UTF-8 bytes

// Reads an int field of a host object.
jint intField(jobject obj, const char* name);
jobject objectField(jobject obj, const char* name, const char* signature);

// Base fixture: fresh mock state, a local frame per test, and after each test
// no exception left pending and no JVM warning printed.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  JNIEnv* env = nullptr;
};

// Expectations on what the last call raised (each takes and clears it).
#define EXPECT_NOTHING_RAISED()                                              \
  do {                                                                       \
    Raised r_ = takeRaised();                                                \
    EXPECT_FALSE(r_.any) << "raised " << r_.className << ": " << r_.message; \
  } while (0)
#define EXPECT_RAISED_CODE(expected)                                                        \
  do {                                                                                      \
    Raised r_ = takeRaised();                                                               \
    EXPECT_TRUE(r_.pkcs11&& r_.hasCode) << "raised " << r_.className << ": " << r_.message; \
    EXPECT_EQ(static_cast<jint>(expected), r_.code);                                        \
  } while (0)
#define EXPECT_RAISED_MESSAGE(expected)                                                       \
  do {                                                                                        \
    Raised r_ = takeRaised();                                                                 \
    EXPECT_TRUE(r_.pkcs11 && !r_.hasCode) << "raised " << r_.className << ": " << r_.message; \
    EXPECT_EQ(std::string(expected), r_.message);                                             \
  } while (0)
#define EXPECT_RAISED_VM_ERROR()                                    \
  do {                                                              \
    Raised r_ = takeRaised();                                       \
    EXPECT_TRUE(r_.any && !r_.pkcs11) << "raised " << r_.className; \
  } while (0)

#endif  // OSTREL_TEST_JVM_H
