// Templates: the CK_ATTRIBUTE array built from an int[] of types and an
// Object[] of values, with the encoded values behind the entries, and the
// encoding of one attribute value by the kind of its type.
#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::sizeFromUlong;

namespace {

constexpr jint kSkippedType = -1;

}  // namespace

size_t templateSize(JNIEnv* env, jobject values) {
  if (values == nullptr) return 0;
  // Anything but an object array is refused by buildTemplate before the
  // block is used.
  if (!isInstanceOf(env, values, objectArrayClass)) {
    return env->ExceptionCheck() ? kSizeOverflow : 0;
  }
  jobjectArray array = static_cast<jobjectArray>(values);
  jsize n = env->GetArrayLength(array);
  size_t size = mulSize(sizeFromJint(n), sizeof(CK_ATTRIBUTE));
  for (jsize i = 0; i < n; i++) {
    LocalRef value(env, env->GetObjectArrayElement(array, i));
    if (env->ExceptionCheck()) return kSizeOverflow;
    if (value.get() == nullptr) continue;
    size_t valueSize = encodedSize(env, value.get());
    if (valueSize == kSizeOverflow) return kSizeOverflow;
    size = addSize(size, roundUpSize(valueSize, kTemplateValueAlignment));
  }
  return size;
}

int buildTemplate(JNIEnv* env, jobject types, jobject values, unsigned char* block, size_t blockSize,
                  CK_ATTRIBUTE_PTR* attributes, CK_ULONG* count) {
  *count = 0;
  *attributes = nullptr;
  if (types == nullptr || values == nullptr) return 1;  // the empty template (NULL, 0)

  if (!isInstanceOf(env, types, intArrayClass)) {
    return refuse(env, CKR_TEMPLATE_INCONSISTENT);  // or the VM's error, when one is pending
  }
  if (!isInstanceOf(env, values, objectArrayClass)) {
    return refuse(env, CKR_TEMPLATE_INCONSISTENT);  // or the VM's error, when one is pending
  }
  jintArray typeArray = static_cast<jintArray>(types);
  jobjectArray valueArray = static_cast<jobjectArray>(values);
  jsize n = env->GetArrayLength(typeArray);
  if (n != env->GetArrayLength(valueArray)) return refuse(env, CKR_TEMPLATE_INCONSISTENT);

  size_t entriesSize = mulSize(sizeFromJint(n), sizeof(CK_ATTRIBUTE));
  if (block == nullptr || entriesSize > blockSize) {
    return refuse(env, messages::kTemplateNoRoom);
  }
  CK_ATTRIBUTE* entries = reinterpret_cast<CK_ATTRIBUTE*>(block);
  if (n == 0) {
    *attributes = entries;
    return 1;
  }
  IntElements typeElements(env, typeArray, kReadOnly);
  if (!typeElements) return refuse(env, messages::kTypesNotHad);

  size_t offset = entriesSize;  // where the next value goes
  CK_ULONG filled = 0;
  for (jsize i = 0; i < n; i++) {
    if (typeElements[i] == kSkippedType) continue;
    LocalRef value(env, env->GetObjectArrayElement(valueArray, i));
    if (env->ExceptionCheck()) return 0;
    if (value.get() == nullptr) continue;

    offset = roundUpSize(offset, kTemplateValueAlignment);
    if (offset > blockSize) offset = blockSize;  // nothing fits; the encoder refuses
    CK_ATTRIBUTE* entry = &entries[filled];
    entry->type = ulongFromJint(typeElements[i]);
    entry->pValue = block + offset;
    entry->ulValueLen = 0;
    if (!encodeAttribute(env, value.get(), entry, blockSize - offset)) return 0;
    filled++;
    *count = filled;
    offset += sizeFromUlong(entry->ulValueLen);
  }
  *attributes = entries;
  return 1;
}

int encodeAttribute(JNIEnv* env, jobject value, CK_ATTRIBUTE* attribute, size_t room) {
  if (value == nullptr) return refuse(env, messages::kValueIsNull);
  if (attribute->pValue == nullptr) return refuse(env, messages::kAttributeNoRoom);
  ValueEncoder encoder = nullptr;
  switch (attributeValueKind(attribute->type)) {
    case VALUE_BOOL:
      encoder = encodeBoolean;
      break;
    case VALUE_INT:
      encoder = encodeInteger;
      break;
    case VALUE_STRING:
      encoder = encodeString;
      break;
    case VALUE_BYTES:
      encoder = encodeByteArray;
      break;
    case VALUE_DATE:
      encoder = encodeDate;
      break;
    case VALUE_BIG_INTEGER:
      encoder = encodeBigInteger;
      break;
    case VALUE_INT_ARRAY:
      encoder = encodeIntArray;
      break;
    case VALUE_UNKNOWN:
    default:
      return refuse(env, CKR_ATTRIBUTE_TYPE_INVALID);
  }
  return encoder(env, value, static_cast<unsigned char*>(attribute->pValue), room, &attribute->ulValueLen,
                 CKR_ATTRIBUTE_VALUE_INVALID);
}
