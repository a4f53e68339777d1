// NIST SP 800-108 key derivation (counter, feedback and double-pipeline
// mode): the PRF, the list of data parameters that make up the PRF's input,
// and for feedback mode the IV. Behind the structure lie the array of
// CK_PRF_DATA_PARAM, then the counter and length formats the entries point
// to (each aligned as the structures are), then the byte arrays and the IV.
// Additional derived keys are not offered: their count is 0 and the pointer
// null, so the module derives the one key of the call.
#include <cstddef>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::DataArea;
using encoding_detail::readByteArrayField;
using encoding_detail::readIntField;
using encoding_detail::sp800108FeedbackKdfClass;
using encoding_detail::sp800108KdfClass;
using encoding_detail::store;
using encoding_detail::TestedClass;
using encoding_detail::ulongFromSize;

namespace {

// The data parameter types.
constexpr jint kIterationVariable = 1;
// These numbers are compared with the Java type field and also passed on unchanged as the entry's
// type, so they must stay equal to the PKCS #11 values.
constexpr jint kOptionalCounter = 2;
constexpr jint kDkmLength = 3;
constexpr jint kByteArray = 4;

NamedClass dataParamClass(CLASS_PRF_DATA_PARAM);
NamedField dataType(dataParamClass, "type", "I");
NamedField dataHasFormat(dataParamClass, "hasFormat", "Z");
NamedField dataLittleEndian(dataParamClass, "littleEndian", "Z");
NamedField dataWidthInBits(dataParamClass, "widthInBits", "I");
NamedField dataDkmMethod(dataParamClass, "dkmLengthMethod", "I");
NamedField dataBytes(dataParamClass, "bytes", "[B");

NamedField counterPrf(sp800108KdfClass, "prfType", "I");
// The adjacent literals join into one array descriptor, "[L", the class name and ";". A field
// declared with another element type would not be found.
NamedField counterParams(sp800108KdfClass, "dataParams", "[L" CLASS_PRF_DATA_PARAM ";");
NamedField feedbackPrf(sp800108FeedbackKdfClass, "prfType", "I");
NamedField feedbackParams(sp800108FeedbackKdfClass, "dataParams", "[L" CLASS_PRF_DATA_PARAM ";");
NamedField feedbackIv(sp800108FeedbackKdfClass, "iv", "[B");

// What differs between the two structures, so that sizeKdf and encodeKdf serve both. The members
// ending in At are byte offsets into the native structure.
struct KdfKind {
  NamedClass* cls;
  NamedField* prf;
  NamedField* params;
  NamedField* iv;  // null: counter and double-pipeline mode
  size_t structSize;
  size_t countAt, paramsAt, ivLengthAt, ivAt;
};
// The two zero offsets are placeholders: with a null iv, encodeKdf never uses them.
const KdfKind kCounter = {&sp800108KdfClass,
                          &counterPrf,
                          &counterParams,
                          nullptr,
                          sizeof(CK_SP800_108_KDF_PARAMS),
                          offsetof(CK_SP800_108_KDF_PARAMS, ulNumberOfDataParams),
                          offsetof(CK_SP800_108_KDF_PARAMS, pDataParams),
                          0,
                          0};
const KdfKind kFeedback = {&sp800108FeedbackKdfClass,
                           &feedbackPrf,
                           &feedbackParams,
                           &feedbackIv,
                           sizeof(CK_SP800_108_FEEDBACK_KDF_PARAMS),
                           offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, ulNumberOfDataParams),
                           offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, pDataParams),
                           offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, ulIVLen),
                           offsetof(CK_SP800_108_FEEDBACK_KDF_PARAMS, pIV)};

// The format an entry points to (0 for none), by its type.
size_t formatSize(jint type, bool hasFormat) {
  // A key length entry has a format whatever hasFormat says; the flag counts only for the two
  // counter types.
  if (type == kDkmLength) return sizeof(CK_SP800_108_DKM_LENGTH_FORMAT);
  if ((type == kIterationVariable || type == kOptionalCounter) && hasFormat)
    return sizeof(CK_SP800_108_COUNTER_FORMAT);
  return 0;
}

// One entry's type, whether it has a format, and its byte array (a local
// reference, or null); 0 with the VM's error pending when a field is missing.
struct Entry {
  jint type = 0;
  bool hasFormat = false;
  // Whoever calls readEntry owns this reference and must release it, or a long list piles up local
  // references.
  jobject bytes = nullptr;
};
// The byte array is read last, so a failure at an earlier field leaves no reference behind for the
// caller to release.
int readEntry(JNIEnv* env, jobject element, Entry* entry) {
  if (!readIntField(env, element, dataType, &entry->type)) return 0;
  jfieldID hasFormat = namedField(env, dataHasFormat);
  if (hasFormat == nullptr) return 0;
  entry->hasFormat = env->GetBooleanField(element, hasFormat) != JNI_FALSE;
  return readByteArrayField(env, element, dataBytes, &entry->bytes);
}

// Adds up what encodeKdf will take from the block, so the two must change together. Example with
// an 8-byte CK_ULONG and natural alignment: a counter entry with a format and a 10-byte array need
// 2 * 24 for the entries, 16 for the format and 10 for the bytes, 74 behind the structure.
size_t sizeKdf(JNIEnv* env, jobject value, const KdfKind& kind) {
  size_t size = kind.structSize;
  if (kind.iv != nullptr) {
    size = addSize(size, byteArrayFieldLength(env, value, *kind.iv));
    // A missing field also gives length 0, so only the pending exception tells it from a null or
    // empty IV.
    if (env->ExceptionCheck()) return kSizeOverflow;
  }
  jfieldID paramsId = namedField(env, *kind.params);
  if (paramsId == nullptr) return kSizeOverflow;
  LocalRef params(env, env->GetObjectField(value, paramsId));
  // A null list is not an error while sizing; encodeKdf refuses it.
  if (params.get() == nullptr) return size;
  jobjectArray array = static_cast<jobjectArray>(params.get());
  jsize n = env->GetArrayLength(array);
  size = addSize(size, mulSize(sizeFromJint(n), sizeof(CK_PRF_DATA_PARAM)));
  for (jsize i = 0; i < n; i++) {
    LocalRef element(env, env->GetObjectArrayElement(array, i));
    if (env->ExceptionCheck()) return kSizeOverflow;
    // False has two meanings here: the class lookup failed, with an exception pending, or the
    // element is null or of another class.
    if (!isInstanceOf(env, element.get(), dataParamClass)) {
      if (env->ExceptionCheck()) return kSizeOverflow;
      continue;  // refused by the encoder
    }
    Entry entry;
    if (!readEntry(env, element.get(), &entry)) return kSizeOverflow;
    LocalRef bytes(env, entry.bytes);
    size = addSize(size, formatSize(entry.type, entry.hasFormat));
    // Bytes set on an entry of another type are not counted, because encodeEntry does not copy
    // them either.
    if (entry.type == kByteArray && bytes.get() != nullptr) {
      size = addSize(size, sizeFromJint(env->GetArrayLength(static_cast<jarray>(bytes.get()))));
    }
  }
  return size;
}

// Takes `size` bytes from the area, refused when they no longer fit.
int take(JNIEnv* env, DataArea* area, size_t size, unsigned char** at) {
  // Comparing before moving keeps left from wrapping below zero. A size of 0 always fits and
  // yields the current position.
  if (size > area->left) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  *at = area->next;
  area->next += size;
  area->left -= size;
  return 1;
}

// Fills one CK_PRF_DATA_PARAM: its format from `formats`, its bytes from `bytes`.
int encodeEntry(JNIEnv* env, jobject element, CK_PRF_DATA_PARAM* out, DataArea* formats, DataArea* bytes,
                CK_RV mismatch) {
  // The element was fetched from the Java array again after the counting pass, and Java code may
  // have replaced it in between, so its class is tested anew.
  TestedClass cls(env, element, dataParamClass, mismatch);
  if (!cls) return 0;
  Entry entry;
  if (!readEntry(env, element, &entry)) return 0;
  LocalRef bytesRef(env, entry.bytes);
  CK_PRF_DATA_PARAM param = {ulongFromJint(entry.type), nullptr, 0};
  jint width = 0;
  // The width is checked even for a counter without a format, which then does not use it; for a
  // byte array entry it is not read at all.
  if (entry.type == kIterationVariable || entry.type == kOptionalCounter || entry.type == kDkmLength) {
    if (!readIntField(env, element, dataWidthInBits, &width)) return 0;
    if (width < 0) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  }
  jfieldID littleEndianId = namedField(env, dataLittleEndian);
  if (littleEndianId == nullptr) return 0;
  CK_BBOOL littleEndian = bboolFromJboolean(env->GetBooleanField(element, littleEndianId));
  size_t size = formatSize(entry.type, entry.hasFormat);
  unsigned char* at = nullptr;
  switch (entry.type) {
    case kIterationVariable:
    case kOptionalCounter:
      // Leaving the switch here keeps at null and size 0, so the entry goes out with a null pValue
      // and length 0.
      if (size == 0) break;  // feedback and pipeline mode: no format
      // The room in formats was counted in an earlier pass. If hasFormat was switched on since,
      // take refuses once that room is used up instead of running into the byte arrays.
      if (!take(env, formats, size, &at)) return 0;
      store(at, CK_SP800_108_COUNTER_FORMAT{littleEndian, ulongFromJint(width)});
      break;
    case kDkmLength: {
      jint method = 0;
      if (!readIntField(env, element, dataDkmMethod, &method)) return 0;
      if (!take(env, formats, size, &at)) return 0;
      store(at, CK_SP800_108_DKM_LENGTH_FORMAT{ulongFromJint(method), littleEndian, ulongFromJint(width)});
      break;
    }
    case kByteArray: {
      CK_ULONG length = 0;
      // The limit is what remains of the whole block, so an array that grew after sizing cannot be
      // written past its end. A null array is refused with the mismatch code.
      if (!encodeByteArray(env, entry.bytes, bytes->next, bytes->left, &length, mismatch)) return 0;
      size = encoding_detail::sizeFromUlong(length);
      // Taken before next moves on, so pValue points at the first byte copied. For an empty array
      // it is not null, though the length is 0.
      at = bytes->next;
      bytes->next += size;
      bytes->left -= size;
      break;
    }
    default:
      return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  }
  param.pValue = at;
  param.ulValueLen = ulongFromSize(size);
  // The entry is built in a local and copied bytewise, so out need not be aligned for the
  // structure.
  store(reinterpret_cast<unsigned char*>(out), param);
  return 1;
}

int encodeKdf(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch,
              const KdfKind& kind) {
  TestedClass cls(env, value, *kind.cls, mismatch);
  if (!cls) return 0;
  if (room < kind.structSize) return refuse(env, mismatch);
  // This also clears the IV pointer and length of the feedback structure until they are filled in
  // below.
  std::memset(dest, 0, kind.structSize);  // no additional derived keys
  jint prf = 0;
  if (!readIntField(env, value, *kind.prf, &prf)) return 0;
  // The counter structure's offset serves both kinds, which holds because prfType is the first
  // member of each.
  store(dest + offsetof(CK_SP800_108_KDF_PARAMS, prfType), ulongFromJint(prf));

  jfieldID paramsId = namedField(env, *kind.params);
  if (paramsId == nullptr) return 0;
  LocalRef params(env, env->GetObjectField(value, paramsId));
  // Null is refused, but an empty list is accepted and ends up as count 0 with a null pointer.
  if (params.get() == nullptr) return refuse(env, mismatch);
  jobjectArray array = static_cast<jobjectArray>(params.get());
  jsize n = env->GetArrayLength(array);
  DataArea area = {dest + kind.structSize, room - kind.structSize};
  unsigned char* entries = nullptr;
  // Taken first, so the entries start right behind the structure; a block too small for n of them
  // is refused before any is written.
  if (!take(env, &area, mulSize(sizeFromJint(n), sizeof(CK_PRF_DATA_PARAM)), &entries)) return 0;

  // The formats first, which keeps them aligned; then the arrays. The
  // formats' room is counted from the Java values as they are now.
  size_t formatsSize = 0;
  // This pass only measures the formats and writes nothing. An element of a wrong class is refused
  // here, where sizeKdf skipped it.
  for (jsize i = 0; i < n; i++) {
    LocalRef element(env, env->GetObjectArrayElement(array, i));
    if (env->ExceptionCheck()) return 0;
    if (!isInstanceOf(env, element.get(), dataParamClass)) {
      if (env->ExceptionCheck()) return 0;
      return refuse(env, mismatch);
    }
    Entry entry;
    if (!readEntry(env, element.get(), &entry)) return 0;
    // Only the type and the flag matter in this pass, so the array's reference is dropped at once.
    if (entry.bytes != nullptr) env->DeleteLocalRef(entry.bytes);
    formatsSize = addSize(formatsSize, formatSize(entry.type, entry.hasFormat));
  }
  DataArea formats = {nullptr, 0};
  // Splits the block in two: formats gets exactly the counted bytes, and area then begins where
  // the byte arrays go. With one 16-byte counter format, the first array starts 16 bytes behind
  // the last entry.
  if (!take(env, &area, formatsSize, &formats.next)) return 0;
  formats.left = formatsSize;
  for (jsize i = 0; i < n; i++) {
    LocalRef element(env, env->GetObjectArrayElement(array, i));
    if (env->ExceptionCheck()) return 0;
    CK_PRF_DATA_PARAM* out = reinterpret_cast<CK_PRF_DATA_PARAM*>(entries) + i;
    // Both areas advance from call to call, so formats and arrays lie in the order of their
    // entries.
    if (!encodeEntry(env, element.get(), out, &formats, &area, mismatch)) return 0;
  }
  store(dest + kind.countAt, ulongFromJint(n));
  store(dest + kind.paramsAt, reinterpret_cast<CK_PRF_DATA_PARAM_PTR>(n > 0 ? entries : nullptr));
  // The IV comes after the last entry's bytes, since area has moved past them; a null IV gives a
  // null pointer and length 0. The pointer's offset is passed before the length's, the reverse of
  // their order in KdfKind.
  if (kind.iv != nullptr && !encoding_detail::appendByteArrayField(env, value, *kind.iv, false, dest, kind.ivAt,
                                                                   kind.ivLengthAt, &area, mismatch)) {
    return 0;
  }
  *length = ulongFromSize(kind.structSize);
  // The length reported is the structure alone, not the data behind it, which the module reaches
  // through the pointers. After a failure length is unchanged, but dest may be partly written.
  return 1;
}

}  // namespace

// Double-pipeline mode comes through here too, as it has no IV and uses the counter mode's
// structure.
size_t sizeSp800108KdfParams(JNIEnv* env, jobject value) {
  return sizeKdf(env, value, kCounter);
}
int encodeSp800108KdfParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                            CK_RV mismatch) {
  return encodeKdf(env, value, dest, room, length, mismatch, kCounter);
}
size_t sizeSp800108FeedbackKdfParams(JNIEnv* env, jobject value) {
  return sizeKdf(env, value, kFeedback);
}
int encodeSp800108FeedbackKdfParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                                    CK_RV mismatch) {
  return encodeKdf(env, value, dest, room, length, mismatch, kFeedback);
}
