// The value encoders shared by mechanisms and templates: Integer, byte[],
// BigInteger, Boolean, String, Date and int[]. Each tests the value's class first,
// writes only within the room it is given, and refuses a value that does not
// fit with the caller's mismatch code.
#include <cstring>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::store;
using encoding_detail::TestedClass;
using encoding_detail::ulongFromSize;

namespace {

// Calendar day of a count of days since 1970-01-01 in the proleptic
// Gregorian calendar, for any 64-bit count (no time zone, no time_t).
void civilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  const int64_t z = days + 719468;  // days since 0000-03-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11], March first
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// Floor division: a moment before 1970 belongs to the day it falls in.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void putDigits(unsigned char* at, int64_t value, int width) {
  for (int i = width - 1; i >= 0; i--) {
    at[i] = static_cast<unsigned char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

int encodeInteger(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, integerClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_ULONG)) return refuse(env, mismatch);
  jmethodID intValue = namedMethod(env, encoding_detail::integerIntValue);
  if (intValue == nullptr) return 0;
  jint number = env->CallIntMethod(value, intValue);
  if (env->ExceptionCheck()) return 0;
  store(dest, ulongFromJint(number));
  *length = sizeof(CK_ULONG);
  return 1;
}

int encodeByteArray(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, byteArrayClass, mismatch);
  if (!cls) return 0;
  jbyteArray array = static_cast<jbyteArray>(value);
  jsize count = env->GetArrayLength(array);
  size_t n = sizeFromJint(count);
  if (n > room) return refuse(env, mismatch);
  // Straight into the block (which is wiped): the value may be a secret (a
  // key's value, a password), and the VM's own copy of the elements would
  // be freed unwiped.
  if (n > 0) env->GetByteArrayRegion(array, 0, count, reinterpret_cast<jbyte*>(dest));
  *length = ulongFromSize(n);
  return 1;
}

int encodeBigInteger(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, bigIntegerClass, mismatch);
  if (!cls) return 0;
  jmethodID toByteArray = namedMethod(env, encoding_detail::bigIntegerToByteArray);
  if (toByteArray == nullptr) return 0;
  jobject bytes = env->CallObjectMethod(value, toByteArray);
  if (env->ExceptionCheck()) return 0;
  if (bytes == nullptr) return refuse(env, messages::kMagnitudeIsNull);
  LocalRef bytesRef(env, bytes);
  jbyteArray array = static_cast<jbyteArray>(bytes);
  jsize count = env->GetArrayLength(array);
  size_t n = sizeFromJint(count);

  // The block was sized from bitLength; a number whose bytes outgrow that
  // promise is refused, whatever room happens to be left.
  jmethodID bitLength = namedMethod(env, encoding_detail::bigIntegerBitLength);
  if (bitLength == nullptr) return 0;
  jint bits = env->CallIntMethod(value, bitLength);
  if (env->ExceptionCheck()) return 0;
  if (n > encoding_detail::bigIntegerSize(bits)) return refuse(env, mismatch);

  size_t kept = 0;
  if (n > 0) {
    // Through a wiped block of ours, not the VM's copy of the elements: the
    // number may be a private key's.
    Scratch bytesCopy(n);
    if (bytesCopy.data() == nullptr) return refuse(env, messages::kAttributeElementsNotHad);
    env->GetByteArrayRegion(array, 0, count, reinterpret_cast<jbyte*>(bytesCopy.data()));
    const unsigned char* first = bytesCopy.data();
    // Leading zero bytes go, but zero itself keeps one byte.
    size_t skip = 0;
    while (skip + 1 < n && first[skip] == 0) skip++;
    kept = n - skip;
    if (kept > room) return refuse(env, mismatch);
    std::memcpy(dest, first + skip, kept);
  }
  *length = ulongFromSize(kept);
  return 1;
}

int encodeBoolean(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, booleanClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_BBOOL)) return refuse(env, mismatch);
  jmethodID booleanValue = namedMethod(env, encoding_detail::booleanBooleanValue);
  if (booleanValue == nullptr) return 0;
  jboolean flag = env->CallBooleanMethod(value, booleanValue);
  if (env->ExceptionCheck()) return 0;
  store(dest, bboolFromJboolean(flag));
  *length = sizeof(CK_BBOOL);
  return 1;
}

int encodeString(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, stringClass, mismatch);
  if (!cls) return 0;
  jstring string = static_cast<jstring>(value);
  jint n = env->GetStringUTFLength(string);
  if (sizeFromJint(n) > room) return refuse(env, mismatch);
  jint copied = n;
  if (!copyStringUTF(env, string, reinterpret_cast<char*>(dest), &copied)) return 0;
  *length = ulongFromJint(copied);
  return 1;
}

int encodeDate(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, dateClass, mismatch);
  if (!cls) return 0;
  if (room < sizeof(CK_DATE)) return refuse(env, mismatch);
  jmethodID getTime = namedMethod(env, encoding_detail::dateGetTime);
  if (getTime == nullptr) return 0;
  jlong millis = env->CallLongMethod(value, getTime);
  if (env->ExceptionCheck()) return 0;

  // The calendar day in UTC; the time of day is dropped.
  int64_t year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(floorDiv(millis, 86400000), &year, &month, &day);
  if (year < 0 || year > 9999) return refuse(env, mismatch);  // not four digits

  CK_DATE date;
  putDigits(date.year, year, 4);
  putDigits(date.month, month, 2);
  putDigits(date.day, day, 2);
  store(dest, date);
  *length = sizeof(CK_DATE);
  return 1;
}

// An int[] as an array of CK_ULONG, each element's 32 bits zero-extended.
int encodeIntArray(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch) {
  TestedClass cls(env, value, intArrayClass, mismatch);
  if (!cls) return 0;
  jintArray array = static_cast<jintArray>(value);
  jsize n = env->GetArrayLength(array);
  size_t bytes = mulSize(sizeFromJint(n), sizeof(CK_ULONG));
  if (bytes > room) return refuse(env, mismatch);
  if (n > 0) {
    IntElements elements(env, array, kReadOnly);
    if (!elements) return refuse(env, messages::kIntArrayElementsNotHad);
    for (jsize i = 0; i < n; i++) store(dest + sizeFromJint(i) * sizeof(CK_ULONG), ulongFromJint(elements[i]));
  }
  *length = ulongFromSize(bytes);
  return 1;
}
