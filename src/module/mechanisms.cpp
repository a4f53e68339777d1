// The mechanisms a slot supports: the list of their types and the
// information about one of them.
#include <algorithm>

#include "com_ostrel_pkcs11_nat_NativePKCS11Slot.h"
#include "bridge.h"
#include "lookup.h"

namespace {

NamedClass mechanismInfoClass("com/ostrel/pkcs11/PKCS11MechanismInfo");
NamedMethod mechanismInfoInit(mechanismInfoClass, "<init>", "(III)V");

// Keeps the first occurrence of each value of list[0..count) in order, in
// place; returns how many were kept. sorted (count values) and seen (count
// flags) are work space. In n log n: the distinct values are sorted once,
// and each value of the list finds its own among them by binary search.
CK_ULONG removeDuplicates(CK_MECHANISM_TYPE* list, CK_ULONG count, CK_MECHANISM_TYPE* sorted, unsigned char* seen) {
  std::copy(list, list + count, sorted);
  std::sort(sorted, sorted + count);
  CK_MECHANISM_TYPE* distinct = std::unique(sorted, sorted + count);
  std::fill(seen, seen + (distinct - sorted), static_cast<unsigned char>(0));
  CK_ULONG n = 0;
  for (CK_ULONG i = 0; i < count; i++) {
    size_t at = static_cast<size_t>(std::lower_bound(sorted, distinct, list[i]) - sorted);
    if (seen[at]) continue;
    seen[at] = 1;
    list[n++] = list[i];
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

  // The first third receives the module's list, the rest is the work space
  // of removeDuplicates (a sorted copy, a flag per value). Taken also for a
  // count of 0, so that the second call is made with a valid address.
  const CK_ULONG room = count;
  jsize fits = 0;
  Scratch storage(jsizeFromSize(room, &fits) ? mulSize(room, 2 * sizeof(CK_MECHANISM_TYPE) + 1) : kSizeOverflow);
  CK_MECHANISM_TYPE* types = reinterpret_cast<CK_MECHANISM_TYPE*>(storage.data());
  if (types == nullptr) return refuse(env, messages::kMechanismListNoRoom);

  rv = list->C_GetMechanismList(slotID, types, &count);
  if (raised(env, rv)) return {};
  // A module that claims more types than it had room for has not written
  // them: the list grew between the calls and did not fit.
  if (count > room) return refuse(env, CKR_BUFFER_TOO_SMALL);

  CK_MECHANISM_TYPE* kept = types;
  CK_ULONG keptCount =
      removeDuplicates(types, count, types + room, storage.data() + mulSize(room, 2 * sizeof(CK_MECHANISM_TYPE)));

  jsize length = 0;
  jsizeFromSize(keptCount, &length);  // keptCount <= room, which fits
  jintArray array = env->NewIntArray(length);
  if (array == nullptr) return refuse(env, messages::kMechanismListNoArray);
  IntElements elements(env, array, kCopyBack);
  if (!elements) return refuse(env, messages::kIntElementsNotHad);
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
