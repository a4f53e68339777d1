// General information about the module and about one of its slots.
#include "com_ostrel_pkcs11_nat_NativePKCS11.h"
#include "com_ostrel_pkcs11_nat_NativePKCS11Slot.h"
#include "bridge.h"
#include "lookup.h"

namespace {

NamedClass infoClass("com/ostrel/pkcs11/PKCS11Info");
// The signature fixes the order and types of the values handed to newObject, which takes them as
// variable arguments: the compiler checks neither, so the two must change together.
NamedMethod infoInit(infoClass, "<init>", "(ILjava/lang/String;ILjava/lang/String;I)V");
NamedClass slotInfoClass("com/ostrel/pkcs11/PKCS11SlotInfo");
NamedMethod slotInfoInit(slotInfoClass, "<init>", "(Ljava/lang/String;Ljava/lang/String;III)V");

}  // namespace

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11_getInfo(JNIEnv* env, jobject self) {
  CK_FUNCTION_LIST_PTR list = moduleOf(env, self);
  if (list == nullptr) return nullptr;

  // Zeroed, so that a text field the module leaves unwritten becomes an empty string:
  // textFieldToString stops at the first NUL.
  CK_INFO info{};
  CK_RV rv = list->C_GetInfo(&info);
  if (raised(env, rv)) return {};

  // The strings first: a string the VM cannot make ends the call (its error pending).
  LocalRef manufacturer(env, textFieldToString(env, info.manufacturerID, sizeof info.manufacturerID, 1));
  if (manufacturer.get() == nullptr) return nullptr;
  LocalRef description(env, textFieldToString(env, info.libraryDescription, sizeof info.libraryDescription, 1));
  if (description.get() == nullptr) return nullptr;

  return newObject(env, infoInit, jintFromVersion(info.cryptokiVersion), manufacturer.get(),
                   jintFromUlong(info.flags), description.get(), jintFromVersion(info.libraryVersion));
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Slot_getInfo(JNIEnv* env, jobject self) {
  auto [list, slotID] = slotOf(env, self);
  if (list == nullptr) return nullptr;

  CK_SLOT_INFO info{};
  CK_RV rv = list->C_GetSlotInfo(slotID, &info);
  if (raised(env, rv)) return {};

  // The width is that of the whole array, since the module pads with blanks and need not end the
  // text with a NUL. A 64-byte description holding "Reader 1" and 56 blanks is trimmed to 8
  // characters.
  LocalRef description(env, textFieldToString(env, info.slotDescription, sizeof info.slotDescription, 1));
  if (description.get() == nullptr) return nullptr;
  LocalRef manufacturer(env, textFieldToString(env, info.manufacturerID, sizeof info.manufacturerID, 1));
  if (manufacturer.get() == nullptr) return nullptr;

  // The description comes before the manufacturer here, the reverse of the PKCS11Info constructor.
  // Both are strings, so a swap would pass the compiler and the VM unnoticed.
  return newObject(env, slotInfoInit, description.get(), manufacturer.get(), jintFromUlong(info.flags),
                   jintFromVersion(info.hardwareVersion), jintFromVersion(info.firmwareVersion));
}
