// The bridge frame: exceptions, JNI helpers, binding and the handle chain.
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bridge.h"
#include "jvm.h"

namespace {

class Frame : public BridgeTest {};

jlong load(JNIEnv* env, jstring name) {
  jclass cls = jclassOf("com/ostrel/pkcs11/nat/NativePKCS11");
  return env->CallStaticLongMethod(cls, methodOf(cls, "loadPKCS11Library", "(Ljava/lang/String;)J"), name);
}

TEST_F(Frame, BindsTheMockAndInitialisesItWithOsLocking) {
  jlong list = load(env, jstr(MOCK_PATH));
  EXPECT_NOTHING_RAISED();
  EXPECT_NE(0, list);
  ASSERT_EQ(1u, mockCallCount("C_Initialize"));
  const MockCall& init = mockLastCall("C_Initialize");
  EXPECT_FALSE(init.initArgsNull);
  EXPECT_EQ(CKF_OS_LOCKING_OK, init.initFlags);
  EXPECT_FALSE(init.initMutexFunctions);
  EXPECT_TRUE(init.initReservedNull);
}

}  // namespace
