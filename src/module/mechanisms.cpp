// The mechanisms a slot supports: the list of their types and the
// information about one of them.
#include "com_ostrel_pkcs11_nat_NativePKCS11Slot.h"
#include "bridge.h"
#include "lookup.h"

namespace {

NamedClass mechanismInfoClass("com/ostrel/pkcs11/PKCS11MechanismInfo");
NamedMethod mechanismInfoInit(mechanismInfoClass, "<init>", "(III)V");

// Keeps the first occurrence of each value of list[0..count) in order,
// appended to kept; returns how many were kept.
CK_ULONG removeDuplicates(const CK_MECHANISM_TYPE* list, CK_ULONG count, CK_MECHANISM_TYPE* kept) {
  CK_ULONG n = 0;
  for (CK_ULONG i = 0; i < count; i++) {
    CK_ULONG j = 0;
    while (j < i && list[j] != list[i]) j++;
    if (j == i) kept[n++] = list[i];
  }
  return n;
}

}  // namespace

BRIDGE_EXPORT jintArray JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Slot_getMechanismList(JNIEnv* env,
                                                                                             jobject self) {
  auto [list, slotID] = slotOf(env, self);
  if (list == nullptr) return nullptr;

  CK_ULONG count = 0;
  CK_RV rv = list->C_GetMechanismList(slotID, nullptr, &count);
  if (raised(env, rv)) return {};

  // The first half receives the module's list, the second collects the
  // distinct values. Taken also for a count of 0, so that the second call
  // is made with a valid address.
  const CK_ULONG room = count;
  jsize fits = 0;
  Scratch storage(jsizeFromSize(room, &fits) ? mulSize(mulSize(room, 2), sizeof(CK_MECHANISM_TYPE)) : kSizeOverflow);
  CK_MECHANISM_TYPE* types = reinterpret_cast<CK_MECHANISM_TYPE*>(storage.data());
  if (types == nullptr) return refuse(env, "getMechanismList(): alloca() failed");

  rv = list->C_GetMechanismList(slotID, types, &count);
  if (raised(env, rv)) return {};
  // A module that claims more types than it had room for has not written
  // them: the list grew between the calls and did not fit.
  if (count > room) return refuse(env, CKR_BUFFER_TOO_SMALL);

  CK_MECHANISM_TYPE* kept = types + room;
  CK_ULONG keptCount = removeDuplicates(types, count, kept);

  jsize length = 0;
  jsizeFromSize(keptCount, &length);  // keptCount <= room, which fits
  jintArray array = env->NewIntArray(length);
  if (array == nullptr) return refuse(env, "getMechanismList(): NewIntArray() failed");
  IntElements elements(env, array, kCopyBack);
  if (!elements) return refuse(env, "GetIntArrayElements() failed");
  // Types travel as their low 32 bits: vendor types read as negative ints.
  for (jsize i = 0; i < length; i++) elements[i] = jintFromUlong(kept[i]);
  return array;
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Slot_getMechanismInfo(JNIEnv* env, jobject self,
                                                                                           jint mechanism) {
  auto [list, slotID] = slotOf(env, self);
  if (list == nullptr) return nullptr;

  CK_MECHANISM_INFO info{};
  CK_RV rv = list->C_GetMechanismInfo(slotID, ulongFromJint(mechanism), &info);
  if (raised(env, rv)) return {};

  return newObject(env, mechanismInfoInit, jintFromUlong(info.ulMinKeySize), jintFromUlong(info.ulMaxKeySize),
                   jintFromUlong(info.flags));
}
