// Binding a module: load it by file name, check its function list's version,
// initialise it and hand the list's address to Java.
#include <cstdio>

#include "com_ostrel_pkcs11_nat_NativePKCS11.h"
#include "bridge.h"
#include "function_list.h"
#include "platform.h"

namespace {

constexpr jint kFileNameCapacity = 200;

// A 2.01 module is told that the application is multi-threaded: with OS
// locking, or with the bridge's own mutexes when it cannot use the OS's.
// Without this a module may drop its locking while Java threads call in at
// once. A 2.0 module's argument is reserved: it gets null.
CK_RV initializeModule(CK_FUNCTION_LIST_PTR list) {
  if (list->version.minor == 0) return list->C_Initialize(nullptr);
  CK_C_INITIALIZE_ARGS osLocking = {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr};
  CK_RV rv = list->C_Initialize(&osLocking);
  if (rv != CKR_CANT_LOCK) return rv;
  // The module may keep these pointers for as long as it is loaded, which
  // is longer than the bridge would be (its class loader may go): the
  // bridge stays in memory from here on. Without that it offers no locking.
  if (!pinBridge()) return CKR_CANT_LOCK;
  CK_C_INITIALIZE_ARGS ownLocking = {createMutex, destroyMutex, lockMutex, unlockMutex, 0, nullptr};
  return list->C_Initialize(&ownLocking);
}

}  // namespace

BRIDGE_EXPORT jlong JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11_loadPKCS11Library(JNIEnv* env, jclass,
                                                                                      jstring fileName) {
  char name[kFileNameCapacity + 1];
  jint length = kFileNameCapacity;
  if (!copyStringUTF(env, fileName, name, &length)) return 0;
  name[length] = '\0';

  void* library = loadLibrary(name);
  if (library == nullptr) return refuse(env, messages::kLoadFailed);
  // The library stays loaded from here on, whatever follows.
  CK_C_GetFunctionList getFunctionList =
      reinterpret_cast<CK_C_GetFunctionList>(lookupSymbol(library, "C_GetFunctionList"));
  if (getFunctionList == nullptr) return refuse(env, messages::kNoGetFunctionList);
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (getFunctionList(&list) != CKR_OK || list == nullptr) return refuse(env, messages::kGetFunctionListFailed);
  if (list->version.major != 2 || list->version.minor > 1) {
    char message[64];
    std::snprintf(message, sizeof message, messages::kWrongVersionFormat, static_cast<unsigned>(list->version.major),
                  static_cast<unsigned>(list->version.minor));
    return refuse(env, message);
  }
  // Null entries answer CKR_FUNCTION_NOT_SUPPORTED from here on, C_Initialize's too.
  list = checkedFunctionList(list);
  if (list == nullptr) return refuse(env, CKR_HOST_MEMORY);
  CK_RV rv = initializeModule(list);
  if (raised(env, rv)) return {};
  return jlongFromFunctionList(list);
}
