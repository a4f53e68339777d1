// Structures described field by field: one routine sizes, checks and encodes
// every parameter kind whose structure is made of CK_ULONGs, CK_BBOOLs,
// object handles, inline byte arrays and byte arrays behind the structure.
// The arrays lie right behind the structure in the order of the fields, and
// every write stays within the room given.
#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::appendByteArrayField;
using encoding_detail::DataArea;
using encoding_detail::readIntField;
using encoding_detail::store;
using encoding_detail::storeInlineByteArrayField;
using encoding_detail::TestedClass;

namespace {

bool isBehind(FieldOp op) {
  return op == FIELD_BYTES || op == FIELD_BYTES_REQUIRED || op == FIELD_BYTES_BITS;
}

int encodeField(JNIEnv* env, jobject value, const FieldRule& rule, unsigned char* dest, DataArea* area,
                CK_RV mismatch) {
  switch (rule.op) {
    case FIELD_ULONG:
    case FIELD_COUNT: {
      jint number = 0;
      if (!readIntField(env, value, *rule.field, &number)) return 0;
      if (rule.op == FIELD_COUNT && number < 0) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
      store(dest + rule.at, ulongFromJint(number));
      return 1;
    }
    case FIELD_BOOL: {
      jfieldID id = namedField(env, *rule.field);
      if (id == nullptr) return 0;
      store(dest + rule.at, bboolFromJboolean(env->GetBooleanField(value, id)));
      return 1;
    }
    case FIELD_HANDLE: {
      jfieldID id = namedField(env, *rule.field);
      if (id == nullptr) return 0;
      LocalRef key(env, env->GetObjectField(value, id));
      CK_ULONG handle = 0;
      if (key.get() != nullptr) {
        CK_ULONG length = 0;
        if (!encodeObjectHandle(env, key.get(), dest + rule.at, sizeof(CK_OBJECT_HANDLE), &length, mismatch)) {
          return 0;
        }
        return 1;
      }
      store(dest + rule.at, handle);
      return 1;
    }
    case FIELD_INLINE:
      return storeInlineByteArrayField(env, value, *rule.field, dest, rule.at, rule.size, mismatch);
    case FIELD_BYTES:
    case FIELD_BYTES_REQUIRED:
      return appendByteArrayField(env, value, *rule.field, rule.op == FIELD_BYTES_REQUIRED, dest, rule.at,
                                  rule.lengthAt, area, mismatch);
    case FIELD_BYTES_BITS: {
      if (!appendByteArrayField(env, value, *rule.field, true, dest, rule.at, rule.lengthAt, area, mismatch)) {
        return 0;
      }
      CK_ULONG bytes = 0;
      std::memcpy(&bytes, dest + rule.lengthAt, sizeof bytes);
      constexpr CK_ULONG kMaxBytes = static_cast<CK_ULONG>(~CK_ULONG{0}) / 8;
      if (bytes > kMaxBytes) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
      store(dest + rule.lengthAt, static_cast<CK_ULONG>(bytes * 8));
      return 1;
    }
  }
  return refuse(env, mismatch);
}

}  // namespace

size_t sizeByLayout(JNIEnv* env, jobject value, const StructLayout& layout, size_t reserved) {
  size_t size = addSize(layout.structSize, reserved);
  for (size_t i = 0; i < layout.fieldCount; i++) {
    const FieldRule& rule = layout.fields[i];
    if (!isBehind(rule.op)) continue;
    size_t n = byteArrayFieldLength(env, value, *rule.field);
    if (env->ExceptionCheck()) return kSizeOverflow;
    size = addSize(size, n);
  }
  return size;
}

int encodeByLayout(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch,
                   const StructLayout& layout, size_t reserved) {
  TestedClass cls(env, value, *layout.cls, mismatch);
  if (!cls) return 0;
  size_t fixed = addSize(layout.structSize, reserved);
  if (room < fixed) return refuse(env, mismatch);
  std::memset(dest, 0, fixed);  // padding, the reserved bytes and fields no rule fills
  DataArea area = {dest + fixed, room - fixed};
  for (size_t i = 0; i < layout.fieldCount; i++) {
    if (!encodeField(env, value, layout.fields[i], dest, &area, mismatch)) return 0;
  }
  *length = encoding_detail::ulongFromSize(layout.structSize);
  return 1;
}
