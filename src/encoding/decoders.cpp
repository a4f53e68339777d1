// The value decoders: what a module wrote for an attribute, as the Java value
// the host reads (the counterparts of the Date and BigInteger encoders).
#include <cstdio>
#include <cstring>
#include <ctime>

#include "encoding.h"

namespace {

NamedMethod dateInit(dateClass, "<init>", "(J)V");
NamedMethod bigIntegerInit(bigIntegerClass, "<init>", "(I[B)V");

}  // namespace

jobject decodeDate(JNIEnv* env, const CK_DATE& date, CK_ULONG length) {
  // An empty or malformed date is no date: null, nothing raised.
  if (length != sizeof date) return nullptr;
  char text[sizeof date + 1];
  std::memcpy(text, &date, sizeof date);
  text[sizeof date] = '\0';
  int year = 0, month = 0, day = 0;
  if (std::sscanf(text, "%04d%02d%02d", &year, &month, &day) != 3) return nullptr;

  // Midnight, local standard time, of the stored day; mktime normalises
  // months and days out of range.
  std::tm calendar{};
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_isdst = 0;
  std::time_t seconds = std::mktime(&calendar);
  if (seconds == static_cast<std::time_t>(-1)) return nullptr;  // not representable
  jlong millis = static_cast<jlong>(seconds) * 1000;
  return newObject(env, dateInit, millis);
}

jobject decodeBigInteger(JNIEnv* env, jbyteArray magnitude) {
  // Signum 1: the bytes are an unsigned magnitude, never a negative number.
  return newObject(env, bigIntegerInit, static_cast<jint>(1), magnitude);
}
