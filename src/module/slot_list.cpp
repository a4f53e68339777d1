// The slot list and slot events: where the host's slot objects come from.
#include "com_ostrel_pkcs11_nat_NativePKCS11.h"
#include "bridge.h"
#include "classes.h"
#include "lookup.h"

namespace {

NamedMethod slotInit(nativeSlotClass, "<init>", "(" SIG_PKCS11 "I)V");
NamedClass slotElementClass("com/ostrel/pkcs11/PKCS11Slot");

// A NativePKCS11Slot of this module for a slot ID the module reported. An ID
// beyond 32 bits is refused rather than truncated into another slot's ID.
jobject newSlotObject(JNIEnv* env, jobject pkcs11, CK_SLOT_ID slotID) {
  jint id = 0;
  if (!handleToJint(env, slotID, &id)) return nullptr;
  return newObject(env, slotInit, pkcs11, id);
}

}  // namespace

BRIDGE_EXPORT jobjectArray JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11_getSlotList(JNIEnv* env, jobject self,
                                                                                       jboolean tokenPresent) {
  CK_FUNCTION_LIST_PTR list = moduleOf(env, self);
  if (list == nullptr) return nullptr;
  CK_BBOOL present = bboolFromJboolean(tokenPresent);

  CK_ULONG count = 0;
  CK_RV rv = list->C_GetSlotList(present, nullptr, &count);
  if (raised(env, rv)) return {};

  // Room for the reported count; also for a count of 0, so that the second
  // call is made with a valid address.
  const CK_ULONG room = count;
  jsize fits = 0;
  Scratch storage(jsizeFromSize(room, &fits) ? mulSize(room, sizeof(CK_SLOT_ID)) : kSizeOverflow);
  CK_SLOT_ID* slots = reinterpret_cast<CK_SLOT_ID*>(storage.data());
  if (slots == nullptr) return refuse(env, messages::kNoRoom);

  rv = list->C_GetSlotList(present, slots, &count);
  if (raised(env, rv)) return {};
  // A module that claims more slots than it had room for has not written
  // them: the list grew between the calls and did not fit.
  if (count > room) return refuse(env, CKR_BUFFER_TOO_SMALL);

  jclass elementClass = namedClass(env, slotElementClass);
  if (elementClass == nullptr) return nullptr;
  jsize length = 0;
  jsizeFromSize(count, &length);  // count <= room, which fits
  jobjectArray array = env->NewObjectArray(length, elementClass, nullptr);
  if (array == nullptr) return nullptr;

  for (jsize i = 0; i < length; i++) {
    LocalRef slot(env, newSlotObject(env, self, slots[i]));
    if (slot.get() == nullptr) return nullptr;
    env->SetObjectArrayElement(array, i, slot.get());
    if (env->ExceptionCheck()) return nullptr;
  }
  return array;
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11_waitForSlotEvent(JNIEnv* env, jobject self,
                                                                                       jboolean blocking) {
  CK_FUNCTION_LIST_PTR list = moduleOf(env, self);
  if (list == nullptr) return nullptr;
  // A 2.0 function list has no C_WaitForSlotEvent entry to call.
  if (list->version.minor == 0) return refuse(env, messages::kOnlyIn201);

  CK_FLAGS flags = blocking ? 0 : CKF_DONT_BLOCK;
  CK_SLOT_ID slotID = 0;
  CK_RV rv = list->C_WaitForSlotEvent(flags, &slotID, nullptr);
  if (!blocking && rv == CKR_NO_EVENT) return nullptr;
  if (raised(env, rv)) return {};
  return newSlotObject(env, self, slotID);
}
