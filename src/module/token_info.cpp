// Information about the token in a slot.
#include "com_ostrel_pkcs11_nat_NativePKCS11Slot.h"
#include "bridge.h"
#include "lookup.h"

namespace {

NamedClass tokenInfoClass("com/ostrel/pkcs11/PKCS11TokenInfo");
NamedMethod tokenInfoInit(
    tokenInfoClass, "<init>",
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIIIIIIIIIIIILjava/lang/String;)V");

}  // namespace

// Each text is converted and checked before the next one, so that no further string is made while
// an exception is pending; the Java object is built only once they have all succeeded.
BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Slot_getTokenInfo(JNIEnv* env, jobject self) {
  auto [list, slotID] = slotOf(env, self);
  if (list == nullptr) return nullptr;

  CK_TOKEN_INFO info{};
  CK_RV rv = list->C_GetTokenInfo(slotID, &info);
  if (raised(env, rv)) return {};

  // The clock is only meaningful on a token that says it has one; its text
  // is passed on as the token gives it, never parsed.
  jstring time = nullptr;
  if (info.flags & CKF_CLOCK_ON_TOKEN) {
    time = textFieldToString(env, info.utcTime, sizeof info.utcTime, 1);
    // A failed conversion must be caught here: further down, a null time stands for a token
    // without a clock, and the constructor receives it as null.
    if (time == nullptr) return nullptr;
  }
  LocalRef utcTime(env, time);

  LocalRef label(env, textFieldToString(env, info.label, sizeof info.label, 1));
  if (label.get() == nullptr) return nullptr;
  LocalRef manufacturer(env, textFieldToString(env, info.manufacturerID, sizeof info.manufacturerID, 1));
  if (manufacturer.get() == nullptr) return nullptr;
  LocalRef model(env, textFieldToString(env, info.model, sizeof info.model, 1));
  if (model.get() == nullptr) return nullptr;
  LocalRef serial(env, textFieldToString(env, info.serialNumber, sizeof info.serialNumber, 1));
  if (serial.get() == nullptr) return nullptr;

  // Four strings, thirteen ints and the time, in the order of the signature. The maximum PIN
  // length comes before the minimum; as both are ints, a swap would go unnoticed. Only the low 32
  // bits of a CK_ULONG arrive: a count the token marks as unavailable, with all its bits set,
  // reads as -1 in Java.
  return newObject(env, tokenInfoInit, label.get(), manufacturer.get(), model.get(), serial.get(),
                   jintFromUlong(info.flags), jintFromUlong(info.ulMaxSessionCount),
                   jintFromUlong(info.ulSessionCount), jintFromUlong(info.ulMaxRwSessionCount),
                   jintFromUlong(info.ulRwSessionCount), jintFromUlong(info.ulMaxPinLen),
                   jintFromUlong(info.ulMinPinLen), jintFromUlong(info.ulTotalPublicMemory),
                   jintFromUlong(info.ulFreePublicMemory), jintFromUlong(info.ulTotalPrivateMemory),
                   jintFromUlong(info.ulFreePrivateMemory), jintFromVersion(info.hardwareVersion),
                   jintFromVersion(info.firmwareVersion), utcTime.get());
}
