// The bridge unloaded with its class loader while a module still holds the
// mutex functions it was given: they stay callable. A process of its own, in
// which the bridge is loaded only for a class loader that the test then lets
// go of.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "jvm.h"

namespace {

class Unload : public BridgeTest {};

// Whether a library of this file name is mapped in the process. The host
// layer loads a private copy and removes its file at once, so the mapping may
// carry the kernel's " (deleted)" mark.
bool mapped(const std::string& fileName) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string deleted = " (deleted)";
  while (std::getline(maps, line)) {
    if (line.size() >= deleted.size() && line.compare(line.size() - deleted.size(), deleted.size(), deleted) == 0) {
      line.resize(line.size() - deleted.size());
    }
    if (line.size() >= fileName.size() &&
        line.compare(line.size() - fileName.size(), fileName.size(), fileName) == 0) {
      return true;
    }
  }
  return false;
}

TEST_F(Unload, AModulesLockCallsWorkAfterTheBridgeWasUnloadedWithItsClassLoader) {
  // OS locking refused: the module is handed the bridge's own mutexes.
  mock().rvQueue["C_Initialize"] = {CKR_CANT_LOCK, CKR_OK};
  jclass unloading = jclassOf("com/ostrel/pkcs11/testfixtures/Unloading");
  jobject loader = env->CallStaticObjectMethod(
      unloading, methodOf(unloading, "bindInOwnLoader", "(Ljava/lang/String;)Ljava/lang/ref/WeakReference;"),
      jstr(MOCK_PATH));
  Raised r = takeRaised();
  ASSERT_FALSE(r.any) << r.className << ": " << r.message;
  ASSERT_EQ(2u, mockCallCount("C_Initialize"));
  CK_C_INITIALIZE_ARGS given = mock().lastInitArgs;
  ASSERT_NE(nullptr, given.CreateMutex);
  ASSERT_TRUE(mapped("/libpkcs11.so"));

  jboolean collected = env->CallStaticBooleanMethod(
      unloading, methodOf(unloading, "collect", "(Ljava/lang/ref/WeakReference;J)Z"), loader, jlong{20000});
  EXPECT_NOTHING_RAISED();
  ASSERT_TRUE(collected) << "the class loader was not collected";
  // The VM unloads the library of a collected loader on a thread of its
  // own; an unpinned bridge is gone within this time.
  for (int i = 0; i < 100 && mapped("/libpkcs11.so"); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(mapped("/libpkcs11.so")) << "the bridge was unmapped although a module holds its functions";

  // The module locks as it would on its next call.
  void* mutex = nullptr;
  ASSERT_EQ(CKR_OK, given.CreateMutex(&mutex));
  EXPECT_EQ(CKR_OK, given.LockMutex(mutex));
  EXPECT_EQ(CKR_OK, given.UnlockMutex(mutex));
  EXPECT_EQ(CKR_OK, given.DestroyMutex(mutex));
}

}  // namespace
