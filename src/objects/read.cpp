// Attribute reading: one attribute of an object as a Java value, by a typed
// reader or, by the attribute's kind, as a Java object.
#include <cstring>

#include "com_ostrel_pkcs11_nat_NativePKCS11Object.h"
#include "encoding.h"
#include "objects.h"
#include "classes.h"

namespace {

NamedMethod booleanInit(booleanClass, "<init>", "(Z)V");
NamedMethod integerInit(integerClass, "<init>", "(I)V");

}  // namespace

int getAttribute(JNIEnv* env, const ObjectHandles& target, CK_ATTRIBUTE* attribute) {
  CK_RV rv = target.list->C_GetAttributeValue(target.session, target.object, attribute, 1);
  if (raised(env, rv)) return {};
  return 1;
}

int getAttribute(JNIEnv* env, jobject object, CK_ATTRIBUTE* attribute) {
  ObjectHandles target = objectOf(env, object);
  return target.list != nullptr && getAttribute(env, target, attribute);
}

namespace {

// The typed readers test the type's kind before any module call.
int hasKind(JNIEnv* env, jint type, ValueKind kind) {
  if (attributeValueKind(ulongFromJint(type)) == kind) return 1;
  return refuse(env, CKR_ATTRIBUTE_TYPE_INVALID);
}

// The value of an attribute whose length is not known, in two calls: the
// length query when made, then, by read(), the value into a scratch block of
// the length the module claimed (claimedRoom: a claim beyond the one bound
// gets no block). The chain is read once for both calls. A reader whose
// block could not be had raises its own message.
class ClaimedValue {
 public:
  ClaimedValue(JNIEnv* env, const ObjectHandles& target, jint type)
      : target_(target),
        attribute_{ulongFromJint(type), nullptr, 0},
        asked_(getAttribute(env, target, &attribute_) != 0),
        claimed_(attribute_.ulValueLen),
        block_(asked_ ? claimedRoom(claimed_) : 0) {}
  ClaimedValue(const ClaimedValue&) = delete;
  ClaimedValue& operator=(const ClaimedValue&) = delete;

  // The length query went through (else it raised).
  bool asked() const { return asked_; }
  // The first answer: the room the value is read into.
  CK_ULONG claimed() const { return claimed_; }
  // A block of the claimed length was had.
  bool held() const { return block_.data() != nullptr; }
  // The second call. A second answer longer than the first (the value grew
  // between the calls and did not fit) is refused with CKR_BUFFER_TOO_SMALL.
  // False after a failure (raised).
  bool read(JNIEnv* env) {
    attribute_.pValue = block_.data();
    if (!getAttribute(env, target_, &attribute_)) return false;
    if (attribute_.ulValueLen <= claimed_) return true;
    return refuse(env, CKR_BUFFER_TOO_SMALL);
  }
  const unsigned char* data() const { return block_.data(); }
  // The length of the value read: the second answer (the first before read()).
  CK_ULONG length() const { return attribute_.ulValueLen; }

 private:
  const ObjectHandles& target_;
  CK_ATTRIBUTE attribute_;
  bool asked_;
  CK_ULONG claimed_;
  Scratch block_;
};

// The value into a new byte[] of exactly the length of the second answer.
// Null after a failure (raised).
jbyteArray readBytes(JNIEnv* env, jobject self, jint type) {
  ObjectHandles target = objectOf(env, self);
  if (target.list == nullptr) return nullptr;
  ClaimedValue value(env, target, type);
  if (!value.asked()) return nullptr;
  // A length beyond the bound is refused, never cut down.
  if (!value.held()) {
    return refuse(env,
                  value.claimed() > kMaxClaimedLength ? messages::kByteArrayNotMade : messages::kByteValueNoRoom);
  }
  if (!value.read(env)) return nullptr;
  jsize length = 0;
  jsizeFromSize(value.length(), &length);  // no more than the claim, which is within the bound
  jbyteArray array = env->NewByteArray(length);
  if (array == nullptr) return refuse(env, messages::kByteArrayNotMade);
  if (length > 0) env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(value.data()));
  return array;
}

jboolean readBool(JNIEnv* env, jobject self, jint type) {
  if (!hasKind(env, type, VALUE_BOOL)) return JNI_FALSE;
  CK_BBOOL value = CK_FALSE;
  CK_ATTRIBUTE attribute = {ulongFromJint(type), &value, sizeof value};
  if (!getAttribute(env, self, &attribute)) return JNI_FALSE;
  return value != CK_FALSE ? JNI_TRUE : JNI_FALSE;
}

jint readInt(JNIEnv* env, jobject self, jint type) {
  if (!hasKind(env, type, VALUE_INT)) return 0;
  CK_ULONG value = 0;
  CK_ATTRIBUTE attribute = {ulongFromJint(type), &value, sizeof value};
  if (!getAttribute(env, self, &attribute)) return 0;
  return jintFromUlong(value);
}

// An array of mechanism types (CKA_ALLOWED_MECHANISMS) as an int[]: length
// query, the CK_ULONGs into a scratch block, each as its low 32 bits, as
// getMechanismList gives them. Trailing bytes short of a whole CK_ULONG are
// not a type and are left out.
jintArray readIntArray(JNIEnv* env, jobject self, jint type) {
  ObjectHandles target = objectOf(env, self);
  if (target.list == nullptr) return nullptr;
  ClaimedValue value(env, target, type);
  if (!value.asked()) return nullptr;

  const CK_ULONG room = value.claimed();
  jsize count = 0;
  if (!jsizeFromSize(room / sizeof(CK_ULONG), &count)) return refuse(env, messages::kIntArrayNotMade);
  if (room > 0 && !value.held()) return refuse(env, messages::kIntArrayValueNoRoom);
  if (room > 0 && !value.read(env)) return nullptr;
  // A shorter second answer gives fewer types.
  jsize written = static_cast<jsize>(value.length() / sizeof(CK_ULONG));
  if (written < count) count = written;

  jintArray array = env->NewIntArray(count);
  if (array == nullptr) return refuse(env, messages::kIntArrayNotMade);
  if (count == 0) return array;
  LocalRef result(env, array);
  IntElements elements(env, array, kCopyBack);
  if (!elements) return refuse(env, messages::kIntElementsNotHad);
  for (jsize i = 0; i < count; i++) {
    CK_ULONG mechanism = 0;
    std::memcpy(&mechanism, value.data() + sizeFromJint(i) * sizeof(CK_ULONG), sizeof mechanism);
    elements[i] = jintFromUlong(mechanism);
  }
  elements.release();
  return result.release();
}

// The typed readers of text, dates and big integers.

jstring readString(JNIEnv* env, jobject self, jint type) {
  if (!hasKind(env, type, VALUE_STRING)) return nullptr;
  ObjectHandles target = objectOf(env, self);
  if (target.list == nullptr) return nullptr;
  ClaimedValue value(env, target, type);
  if (!value.asked()) return nullptr;
  if (!value.held()) return refuse(env, messages::kStringValueNoRoom);
  if (!value.read(env)) return nullptr;
  // Not trimmed; a zero byte ends the text.
  return textFieldToString(env, value.data(), value.length(), 0);
}

jobject readDate(JNIEnv* env, jobject self, jint type) {
  if (!hasKind(env, type, VALUE_DATE)) return nullptr;
  CK_DATE date{};
  CK_ATTRIBUTE attribute = {ulongFromJint(type), &date, sizeof date};
  if (!getAttribute(env, self, &attribute)) return nullptr;
  return decodeDate(env, date, attribute.ulValueLen);
}

jobject readBigInteger(JNIEnv* env, jobject self, jint type) {
  if (!hasKind(env, type, VALUE_BIG_INTEGER)) return nullptr;
  jbyteArray magnitude = readBytes(env, self, type);
  if (magnitude == nullptr) return nullptr;
  LocalRef magnitudeRef(env, magnitude);
  return decodeBigInteger(env, magnitude);
}

}  // namespace

BRIDGE_EXPORT jboolean JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getBoolAttributeValue(JNIEnv* env,
                                                                                                   jobject self,
                                                                                                   jint type) {
  return readBool(env, self, type);
}

BRIDGE_EXPORT jint JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getIntAttributeValue(JNIEnv* env,
                                                                                              jobject self,
                                                                                              jint type) {
  return readInt(env, self, type);
}

BRIDGE_EXPORT jstring JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getStringAttributeValue(JNIEnv* env,
                                                                                                    jobject self,
                                                                                                    jint type) {
  return readString(env, self, type);
}

BRIDGE_EXPORT jbyteArray JNICALL
Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getByteArrayAttributeValue(JNIEnv* env, jobject self, jint type) {
  // No kind test: every type can be read as bytes, vendor types included.
  return readBytes(env, self, type);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getDateAttributeValue(JNIEnv* env,
                                                                                                  jobject self,
                                                                                                  jint type) {
  return readDate(env, self, type);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getBigIntegerAttributeValue(JNIEnv* env,
                                                                                                        jobject self,
                                                                                                        jint type) {
  return readBigInteger(env, self, type);
}

BRIDGE_EXPORT jobject JNICALL Java_com_ostrel_pkcs11_nat_NativePKCS11Object_getAttributeValue(JNIEnv* env,
                                                                                              jobject self,
                                                                                              jint type) {
  switch (attributeValueKind(ulongFromJint(type))) {
    case VALUE_BOOL: {
      jboolean value = readBool(env, self, type);
      if (env->ExceptionCheck()) return nullptr;
      return newObject(env, booleanInit, value);
    }
    case VALUE_INT: {
      jint value = readInt(env, self, type);
      if (env->ExceptionCheck()) return nullptr;
      return newObject(env, integerInit, value);
    }
    case VALUE_STRING:
      return readString(env, self, type);
    case VALUE_BYTES:
      return readBytes(env, self, type);
    case VALUE_DATE:
      return readDate(env, self, type);
    case VALUE_BIG_INTEGER:
      return readBigInteger(env, self, type);
    case VALUE_INT_ARRAY:
      return readIntArray(env, self, type);
    case VALUE_UNKNOWN:
      break;
  }
  return refuse(env, CKR_ATTRIBUTE_TYPE_INVALID);
}
