// PINs and token labels from Java: copied into a fixed buffer as their
// modified UTF-8 bytes, without terminator, and wiped when done.
#ifndef OSTREL_SESSION_PIN_ENTRY_H
#define OSTREL_SESSION_PIN_ENTRY_H

#include <cstring>

#include "bridge.h"

// Copies text into buffer (capacity bytes) and stores its byte count in
// *length. A null string is refused with nullMessage, a longer one with
// "buffer too small for string!"; 0 after a failure (raised).
int copyEntry(JNIEnv* env, jstring text, const char* nullMessage, char* buffer, jint capacity, CK_ULONG* length);

// Room of the PIN buffers and of the token label.
constexpr jint kPinCapacity = 50;
constexpr jint kLabelCapacity = 32;

// One PIN or label as the module takes it, in a buffer of its own that is
// wiped when the entry goes out of scope.
template <jint Capacity>
class TextEntry {
 public:
  TextEntry() : wipe_(buffer_, sizeof buffer_) {}
  TextEntry(const TextEntry&) = delete;
  TextEntry& operator=(const TextEntry&) = delete;
  // copyEntry into this entry's buffer.
  int copy(JNIEnv* env, jstring text, const char* nullMessage) {
    return copyEntry(env, text, nullMessage, buffer_, Capacity, &length_);
  }
  // Fills the room behind the text with blanks: the whole buffer is then
  // the value (a token label has no terminator and no length).
  void padWithBlanks() { std::memset(buffer_ + length_, ' ', sizeof buffer_ - length_); }
  CK_UTF8CHAR_PTR data() { return reinterpret_cast<CK_UTF8CHAR_PTR>(buffer_); }
  CK_ULONG length() const { return length_; }

 private:
  char buffer_[static_cast<size_t>(Capacity)];
  Wiped wipe_;
  CK_ULONG length_ = 0;
};
using PinEntry = TextEntry<kPinCapacity>;
using LabelEntry = TextEntry<kLabelCapacity>;

#endif  // OSTREL_SESSION_PIN_ENTRY_H
