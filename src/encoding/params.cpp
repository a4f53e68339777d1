// The mechanism parameter encoders: object handles and the RC2, RC5 and PBE
// structures. Each derived structure runs its base's encoder on the same
// object first; fields are looked up in the class that was tested.
#include <cstddef>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::appendByteArrayField;
using encoding_detail::DataArea;
using encoding_detail::objectObjectID;
using encoding_detail::pbeIterations;
using encoding_detail::pbeIv;
using encoding_detail::pbePassword;
using encoding_detail::pbeSalt;
using encoding_detail::rc2Bits;
using encoding_detail::rc2CbcIv;
using encoding_detail::rc2GenMacMacLength;
using encoding_detail::rc5CbcIv;
using encoding_detail::rc5GenMacMacLength;
using encoding_detail::rc5Rounds;
using encoding_detail::rc5WordSize;
using encoding_detail::readByteArrayField;
using encoding_detail::readIntField;
using encoding_detail::store;
using encoding_detail::storeInlineByteArrayField;
using encoding_detail::storeIntField;
using encoding_detail::TestedClass;

// The base structures are the leading fields of the derived ones.
static_assert(offsetof(CK_RC2_CBC_PARAMS, ulEffectiveBits) == 0, "RC2 prefix");
// encodeRC2Params stores the effective bits at a literal offset 0, whichever RC2 structure dest
// holds. A layout with another field in front would get the value in the wrong place, so it must
// fail the build here.
static_assert(offsetof(CK_RC2_MAC_GENERAL_PARAMS, ulEffectiveBits) == 0, "RC2 prefix");
// Both fields are compared because encodeRC5Params takes its two offsets from CK_RC5_PARAMS even
// when dest holds a longer RC5 structure.
static_assert(offsetof(CK_RC5_CBC_PARAMS, ulWordsize) == offsetof(CK_RC5_PARAMS, ulWordsize) &&
                  offsetof(CK_RC5_CBC_PARAMS, ulRounds) == offsetof(CK_RC5_PARAMS, ulRounds),
              "RC5 prefix");
static_assert(offsetof(CK_RC5_MAC_GENERAL_PARAMS, ulWordsize) == offsetof(CK_RC5_PARAMS, ulWordsize) &&
                  offsetof(CK_RC5_MAC_GENERAL_PARAMS, ulRounds) == offsetof(CK_RC5_PARAMS, ulRounds),
              "RC5 prefix");

namespace {

// Length of a byte[] that may be null (-1 for null).
jint lengthOrMinusOne(JNIEnv* env, jobject array) {
  // -1 keeps null apart from an empty array, whose length is 0: the iv check in encodePBEParams
  // lets null pass but refuses the empty array.
  return array == nullptr ? -1 : env->GetArrayLength(static_cast<jarray>(array));
}

}  // namespace

// Like the other encoders here, returns 1 on success and 0 on failure. *length is set only on
// success, while dest may already be partly written when a later step fails.
int encodeObjectHandle(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                       CK_RV mismatch) {
  TestedClass cls(env, value, nativeObjectClass, mismatch);
  if (!cls) return 0;
  // storeIntField is not told how much room there is, so the size has to be checked before it
  // writes.
  if (room < sizeof(CK_OBJECT_HANDLE)) return refuse(env, mismatch);
  if (!storeIntField(env, value, objectObjectID, dest, 0)) return 0;
  *length = sizeof(CK_OBJECT_HANDLE);
  return 1;
}

int encodeRC2Params(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  // The CBC and MAC encoders pass their own objects through this test as well, so it has to accept
  // instances of derived classes.
  TestedClass cls(env, value, encoding_detail::rc2Class, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_RC2_PARAMS)) return refuse(env, mismatch);
  if (!storeIntField(env, value, rc2Bits, dest, 0)) return 0;
  *length = sizeof(CK_RC2_PARAMS);
  return 1;
}

int encodeRC2CbcParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                       CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::rc2CbcClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_RC2_CBC_PARAMS)) return refuse(env, mismatch);
  // Receives the size of the base structure and is then dropped. The caller's *length stays
  // untouched until the whole structure is filled.
  CK_ULONG baseLength = 0;
  if (!encodeRC2Params(env, value, dest, room, &baseLength, mismatch)) return 0;
  // The structure holds the iv inline: exactly its 8 bytes, no fewer, no more.
  if (!storeInlineByteArrayField(env, value, rc2CbcIv, dest, offsetof(CK_RC2_CBC_PARAMS, iv),
                                 sizeof(CK_RC2_CBC_PARAMS::iv), mismatch)) {
    return 0;
  }
  *length = sizeof(CK_RC2_CBC_PARAMS);
  return 1;
}

int encodeRC2MacGeneralParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                              CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::rc2GenMacClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_RC2_MAC_GENERAL_PARAMS)) return refuse(env, mismatch);
  CK_ULONG baseLength = 0;
  if (!encodeRC2Params(env, value, dest, room, &baseLength, mismatch)) return 0;
  // The MAC length goes behind the field the base encoder wrote. With an 8-byte CK_ULONG the bits
  // take bytes 0 to 7 and the MAC length bytes 8 to 15.
  if (!storeIntField(env, value, rc2GenMacMacLength, dest, offsetof(CK_RC2_MAC_GENERAL_PARAMS, ulMacLength))) {
    return 0;
  }
  *length = sizeof(CK_RC2_MAC_GENERAL_PARAMS);
  return 1;
}

int encodeRC5Params(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::rc5Class, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_RC5_PARAMS)) return refuse(env, mismatch);
  if (!storeIntField(env, value, rc5WordSize, dest, offsetof(CK_RC5_PARAMS, ulWordsize))) return 0;
  if (!storeIntField(env, value, rc5Rounds, dest, offsetof(CK_RC5_PARAMS, ulRounds))) return 0;
  *length = sizeof(CK_RC5_PARAMS);
  return 1;
}

int encodeRC5CbcParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                       CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::rc5CbcClass, mismatch);
  if (!cls) return 0;
  // Must come before the subtraction below: room is unsigned, so a smaller value would wrap to a
  // huge remaining size.
  if (room < sizeof(CK_RC5_CBC_PARAMS)) return refuse(env, mismatch);
  CK_ULONG baseLength = 0;
  if (!encodeRC5Params(env, value, dest, room, &baseLength, mismatch)) return 0;
  // The iv lies right behind the structure.
  DataArea area = {dest + sizeof(CK_RC5_CBC_PARAMS), room - sizeof(CK_RC5_CBC_PARAMS)};
  // The iv bytes go into the area, while pIv and ulIvLen inside the structure describe them.
  // *length below counts the structure alone, since the iv is reached through the pointer.
  if (!appendByteArrayField(env, value, rc5CbcIv, true, dest, offsetof(CK_RC5_CBC_PARAMS, pIv),
                            offsetof(CK_RC5_CBC_PARAMS, ulIvLen), &area, mismatch)) {
    return 0;
  }
  *length = sizeof(CK_RC5_CBC_PARAMS);
  return 1;
}

int encodeRC5MacGeneralParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                              CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::rc5GenMacClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_RC5_MAC_GENERAL_PARAMS)) return refuse(env, mismatch);
  CK_ULONG baseLength = 0;
  // Fills word size and rounds. The class tested above is the derived one, which is where the MAC
  // length field is looked up.
  if (!encodeRC5Params(env, value, dest, room, &baseLength, mismatch)) return 0;
  if (!storeIntField(env, value, rc5GenMacMacLength, dest, offsetof(CK_RC5_MAC_GENERAL_PARAMS, ulMacLength))) {
    return 0;
  }
  *length = sizeof(CK_RC5_MAC_GENERAL_PARAMS);
  return 1;
}

// CK_PBE_PARAMS followed by the iv, password and salt bytes, in this order
// and without gaps. The module writes 8 bytes at pInitVector, so a shorter
// iv is refused: those bytes would land on the password or past the block.
int encodePBEParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, encoding_detail::pbeClass, mismatch);
  if (!cls) return 0;
  // Guards the unsigned subtraction in the next step as well as the writes to the structure.
  if (room < sizeof(CK_PBE_PARAMS)) return refuse(env, mismatch);
  DataArea area = {dest + sizeof(CK_PBE_PARAMS), room - sizeof(CK_PBE_PARAMS)};

  // The iv is handled by hand because appendByteArrayField stores a length beside the pointer, and
  // there is no such field for the iv.
  jobject iv = nullptr;
  if (!readByteArrayField(env, value, pbeIv, &iv)) return 0;
  LocalRef ivRef(env, iv);
  jint ivArrayLength = lengthOrMinusOne(env, iv);
  // The sign test comes first, so a null array (-1) skips the check and is never converted to a
  // size. An iv of 7 bytes is refused here, one of 8 or 10 goes on.
  if (ivArrayLength >= 0 && sizeFromJint(ivArrayLength) < encoding_detail::kPbeIvLength)
    return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  // The iv has no length field: the module takes its 8 bytes.
  store(dest + offsetof(CK_PBE_PARAMS, pInitVector), area.next);
  // The pointer just stored is the address of the iv inside this block, taken before area.next
  // moves on. The block must therefore stay where it is for as long as the structure is used.
  CK_ULONG ivLength = 0;
  if (!encodeByteArray(env, iv, area.next, area.left, &ivLength, mismatch)) return 0;
  // Advances by the length actually encoded, not by a fixed 8. After a 10-byte iv the password
  // starts 10 bytes behind the structure.
  area.next += ivLength;
  // Shrinks by the same amount as next advances, so next plus left still marks the end of the
  // block.
  area.left -= encoding_detail::sizeFromUlong(ivLength);

  // The area is passed by address and shared by both calls, so their order decides the layout:
  // after a 10-byte iv and a 6-byte password, the salt starts 16 bytes behind the structure.
  if (!appendByteArrayField(env, value, pbePassword, true, dest, offsetof(CK_PBE_PARAMS, pPassword),
                            offsetof(CK_PBE_PARAMS, ulPasswordLen), &area, mismatch)) {
    return 0;
  }
  if (!appendByteArrayField(env, value, pbeSalt, true, dest, offsetof(CK_PBE_PARAMS, pSalt),
                            offsetof(CK_PBE_PARAMS, ulSaltLen), &area, mismatch)) {
    return 0;
  }

  // The iteration count lies inside the structure and takes nothing from the area.
  if (!storeIntField(env, value, pbeIterations, dest, offsetof(CK_PBE_PARAMS, ulIteration))) return 0;
  *length = sizeof(CK_PBE_PARAMS);
  return 1;
}
