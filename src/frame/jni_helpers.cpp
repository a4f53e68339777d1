// The JNI helpers every native method uses: strings, text fields and
// byte-array windows.
#include "jni_helpers.h"

#include <cstdlib>
#include <cstring>

#include "bridge.h"

int copyStringUTF(JNIEnv* env, jstring string, char* dest, jint* capacity) {
  // A null string is refused before any JNI call is made on it.
  if (string == nullptr) return refuse(env, messages::kStringIsNull);
  jsize n = env->GetStringUTFLength(string);
  // A room that is given is never exceeded; a caller without one sized dest
  // from this same length. A negative length (a string whose UTF-8 form does
  // not fit in an int) fits no buffer.
  if (n < 0 || (capacity != nullptr && *capacity < n)) return refuse(env, messages::kStringTooLong);
  // The text may be a secret (a PIN): the VM writes its bytes straight into
  // memory of ours, which is wiped when done, and keeps no copy of its own
  // (GetStringUTFChars would hand back one that it frees unwiped). The VM
  // ends the bytes with a NUL, for which dest has no room: they go through
  // a block one byte longer.
  Scratch bytes(addSize(sizeFromJint(n), 1));
  if (bytes.data() == nullptr) return refuse(env, messages::kStringNotCopied);
  env->GetStringUTFRegion(string, 0, env->GetStringLength(string), reinterpret_cast<char*>(bytes.data()));
  if (env->ExceptionCheck()) return 0;
  if (n > 0) std::memcpy(dest, bytes.data(), sizeFromJint(n));
  if (capacity != nullptr) *capacity = n;
  return 1;
}

namespace {

const unsigned char kReplacement[3] = {0xEF, 0xBF, 0xBD};  // U+FFFD

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the valid modified UTF-8 sequence at text[i] (1 to 3), or 0.
// Valid are the forms the VM itself writes: one byte below 0x80, two bytes
// for U+0080..U+07FF and C0 80 for U+0000, three bytes for U+0800..U+FFFF
// (surrogates included: they carry the characters beyond U+FFFF). Overlong
// forms, four-byte forms and stray continuation bytes are not.
size_t sequenceLength(const unsigned char* text, size_t i, size_t n) {
  unsigned char b = text[i];
  size_t left = n - i;
  if (b < 0x80) return 1;
  if (b >= 0xC0 && b <= 0xDF) {
    if (left < 2 || !isContinuation(text[i + 1])) return 0;
    if (b < 0xC2 && !(b == 0xC0 && text[i + 1] == 0x80)) return 0;
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    if (left < 3 || !isContinuation(text[i + 1]) || !isContinuation(text[i + 2])) return 0;
    if (b == 0xE0 && text[i + 1] < 0xA0) return 0;
    return 3;
  }
  return 0;
}

}  // namespace

jstring textFieldToString(JNIEnv* env, const void* field, size_t width, int trim) {
  const unsigned char* text = static_cast<const unsigned char*>(field);
  size_t n = width;
  // Only blanks are trimmed, from the end of the whole field; NUL bytes and
  // other white space stay.
  if (trim) {
    while (n > 0 && text[n - 1] == ' ') n--;
  }
  // The text ends at the first NUL, as the VM would read it.
  const void* nul = n > 0 ? std::memchr(text, 0, n) : nullptr;
  if (nul != nullptr) n = static_cast<size_t>(static_cast<const unsigned char*>(nul) - text);
  // The bytes come from the module: only valid modified UTF-8 reaches the VM;
  // each invalid sequence becomes U+FFFD, which takes three bytes.
  Scratch buffer(addSize(mulSize(n, 3), 1));
  unsigned char* out = buffer.data();
  if (out == nullptr) return refuse(env, messages::kTextFieldNoRoom);
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    size_t len = sequenceLength(text, i, n);
    if (len == 0) {
      std::memcpy(out + o, kReplacement, sizeof kReplacement);
      o += sizeof kReplacement;
      i++;
      while (i < n && isContinuation(text[i])) i++;  // the rest of the broken sequence
    } else {
      std::memcpy(out + o, text + i, len);
      o += len;
      i += len;
    }
  }
  out[o] = '\0';
  return env->NewStringUTF(reinterpret_cast<const char*>(out));
}

int checkByteWindow(JNIEnv* env, jbyteArray array, jint offset, jint length, jint* arrayLength) {
  if (array == nullptr || offset < 0 || length < 0) return refuse(env, CKR_DATA_INVALID);
  jint n = env->GetArrayLength(array);
  // In 64 bits, so that two large ints cannot wrap around.
  if (static_cast<int64_t>(offset) + static_cast<int64_t>(length) > static_cast<int64_t>(n)) {
    return refuse(env, CKR_BUFFER_TOO_SMALL);
  }
  *arrayLength = n;
  return 1;
}
