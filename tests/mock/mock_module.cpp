// The recording mock Cryptoki module: answers as scripted in MockState and
// records byte-exact copies of its arguments (see mock_control.h).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "mock_control.h"

// Stands in for a token: each call is noted in the shared MockState, then answered from what the
// test scripted there. A mocked function typically opens its entry with record(), copies its
// arguments in, writes outputs from the state's fields and takes its return code from answer().
// Arguments are copied before any output is written, so the record shows what the caller passed
// even where both share a buffer. With chaos enabled, record() redraws the reported data first,
// and the list, attribute and output helpers then misreport lengths at random. The functions reach
// callers through g_list, which C_GetFunctionList hands out after applying the scripted version
// and gaps.
#define MOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

MockState* g_state = new MockState();  // never destroyed: the JVM may call in at exit

MockState& st() {
  return *g_state;
}

// ---------------------------------------------------------------------------
// Chaos: answers and reported data drawn from a seeded generator (xorshift64*).

unsigned long long draw() {
  // A reference, so each draw moves the stored state on; the same seed and the same sequence of
  // calls give the same run again.
  unsigned long long& x = st().chaos.state;
  // Zero is a fixed point of the shifts and xors below: a state of 0 would yield 0 for ever.
  if (x == 0) x = 0x9E3779B97F4A7C15ULL;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  // The product is only returned, not stored; the state itself advances by the three xor steps
  // alone.
  return x * 2685821657736338717ULL;
}

// A number from 0 to n - 1. For n of 0 it answers 0 without drawing, which also avoids a modulo by
// zero.
size_t below(size_t n) {
  return n == 0 ? 0 : static_cast<size_t>(draw() % n);
}

// below(100) gives 0 to 99, so chance(30) holds for the 30 values 0 to 29, chance(0) for none and
// chance(100) for all.
bool chance(unsigned percent) {
  return below(100) < percent;
}

CK_RV chaosCode() {
  const MockState::Chaos& c = st().chaos;
  // With no codes listed the answer is CKR_OK and nothing is drawn, as the test stops at empty().
  // At the default of 60 percent, about four calls in ten take a code from the list.
  if (c.codes.empty() || chance(c.okPercent)) return CKR_OK;
  return c.codes[below(c.codes.size())];
}

// A handle of any width; those of 2^32 and more must never reach Java cut down.
CK_ULONG chaosHandle() {
  // Values around the limits of 32-bit types: 0x7FFFFFFF is the largest positive jint, 0x80000000
  // turns negative as one, and 0x100000000 and 0x100000001 become 0 and 1 when cut to 32 bits.
  static const unsigned long long kEdges[] = {0ULL,           0x7FFFFFFFULL,  0x80000000ULL, 0xFFFFFFFFULL,
                                              0x100000000ULL, 0x100000001ULL, 1ULL << 63,    0xFFFFFFFFFFFFFFFFULL};
  unsigned long long h;
  // Of ten picks, 0 to 5 give a small handle from 1 to 1000, 6 and 7 an edge value, 8 a small
  // number with bit 32 set, and 9 any 64-bit value.
  size_t pick = below(10);
  if (pick < 6) {
    h = 1 + below(1000);
  } else if (pick < 8) {
    h = kEdges[below(sizeof kEdges / sizeof kEdges[0])];
  } else if (pick < 9) {
    // With 7 drawn this is 0x100000007, which would pass for handle 7 if cut to 32 bits.
    h = 0x100000000ULL | below(1000);  // its low 32 bits look like a fine handle
  } else {
    h = draw();
  }
  CK_ULONG handle = static_cast<CK_ULONG>(h);
  // Noted after the cast, so the list holds the value as CK_ULONG carries it. scramble() draws
  // handles for each call whether or not that call reports them, so `issued` holds more than the
  // caller has seen.
  st().chaos.issued.push_back(handle);
  return handle;
}

// The length reported after writing `written` bytes (or items) into `room`.
CK_ULONG chaosLength(CK_ULONG room, CK_ULONG written) {
  // Seven of the twelve picks go to the cases below and five to the true length. With room 16 and
  // 10 written, the first four cases report 16, 17, 0 and 5, and case 4 reports 0x10000000A.
  switch (below(12)) {
    case 0:
      return room;
    case 1:
      // One past the room: the smallest claim a caller must not follow into its buffer.
      return room + 1;
    case 2:
      return 0;
    case 3:
      return written / 2;
    case 4:
      return static_cast<CK_ULONG>(0x100000000ULL) + written;  // right in its low 32 bits
    case 5:
      return CK_UNAVAILABLE_INFORMATION;
    case 6:
      // Negative once it is cast to a 32-bit signed length.
      return static_cast<CK_ULONG>(0x80000000ULL);
    default:
      return written;
  }
}

// The length reported to a length query (null pointer) for `actual` bytes or items.
CK_ULONG chaosQueryLength(CK_ULONG actual) {
  // Six of the thirteen picks tell the truth; case 5 does so too when it adds 0.
  switch (below(13)) {
    case 0:
      return actual + 1;
    case 1:
      // A caller that trusts this allocates nothing although there may be data to fetch.
      return 0;
    case 2:
      return static_cast<CK_ULONG>(0x100000000ULL) + actual;
    case 3:
      return CK_UNAVAILABLE_INFORMATION;
    case 4:
      return static_cast<CK_ULONG>(0x80000000ULL);
    case 5:
      return actual + below(64);
    case 6:
      return static_cast<CK_ULONG>(0x7FFFFFF0UL);  // a 2 GiB array, if taken at its word
    default:
      return actual;
  }
}

// Text for a field of `width` bytes: valid or invalid (modified) UTF-8,
// blank-padded or not, with NULs or without.
void chaosText(unsigned char* field, size_t width) {
  // The first four pieces must remain single ASCII characters, because pattern 2 draws from those
  // alone. No piece may contain a NUL: strlen measures them and would cut it short.
  static const char* const kPieces[] = {"a",
                                        "Z",
                                        "7",
                                        " ",
                                        "\xC3\xA9",
                                        "\xE2\x82\xAC",
                                        "\xEF\xBF\xBF",
                                        "\xED\xA0\x80",
                                        "\xED\xB0\x80",
                                        "\xC0\x80",
                                        "\x80",
                                        "\xBF",
                                        "\xC0\x41",
                                        "\xC1\x81",
                                        "\xE2\x82",
                                        "\xE0\x80\x80",
                                        "\xF0\x9F\x98\x80",
                                        "\xF8",
                                        "\xFF",
                                        "\xFE",
                                        "\x01",
                                        "\x7F",
                                        "\x1B[2J",
                                        "\x1B]0;x\x07",
                                        "\r",
                                        "\b",
                                        "\xC2\x9B"};
  const size_t kinds = sizeof kPieces / sizeof kPieces[0];
  // 0 is random bytes, 1 text over the whole width, 2 ASCII only, 3 text with NULs strewn in, 4
  // text padded with NULs, and 5 mixed text padded with blanks.
  size_t pattern = below(6);
  size_t i = 0;
  if (pattern == 0) {  // random bytes
    for (; i < width; i++) field[i] = static_cast<unsigned char>(draw());
    return;
  }
  // width + 1 makes both ends possible: an empty text (0) and one that fills the field (width).
  size_t textEnd = pattern == 1 ? width : below(width + 1);
  while (i < textEnd) {
    const char* piece = kPieces[below(pattern == 2 ? 4 : kinds)];  // pattern 2: ASCII only
    size_t n = std::strlen(piece);
    if (pattern == 3 && chance(10)) {
      // The NUL takes one byte in place of the piece just drawn, which is dropped.
      field[i++] = 0;
      continue;
    }
    // Bounded by the field, not by textEnd, so the last piece may run a little past textEnd, and
    // one that meets the field's end is cut, perhaps in the middle of a character. Each piece has
    // at least one byte, so the outer loop ends.
    for (size_t k = 0; k < n && i < width; k++) field[i++] = static_cast<unsigned char>(piece[k]);
  }
  // Applies to what the text left free; nothing remains to be padded in pattern 1.
  unsigned char pad = pattern == 4 ? 0 : ' ';
  for (; i < width; i++) field[i] = pad;
}

// The field is taken by reference so that T is the array type and sizeof gives its full width; by
// value it would decay to a pointer.
template <typename T>
void chaosTextField(T& field) {
  chaosText(reinterpret_cast<unsigned char*>(&field), sizeof field);
}

CK_VERSION chaosVersion() {
  return {static_cast<CK_BYTE>(draw()), static_cast<CK_BYTE>(draw())};
}

CK_ULONG chaosUlong() {
  // Half the values are small (0 to 99) and believable, the other half use the full width of the
  // type.
  return chance(50) ? static_cast<CK_ULONG>(below(100)) : static_cast<CK_ULONG>(draw());
}

void chaosBytes(Bytes& out, size_t maxLength) {
  // Any length from 0 to maxLength, and a new one each time, so a length learned from one call
  // need not fit the next.
  out.resize(below(maxLength + 1));
  if (!out.empty()) chaosText(out.data(), out.size());
}

// Before every call: new data for the module to report.
void scramble() {
  // record() runs this once per call, before the mocked function picks its data. Within a call the
  // data is stable, but a length query and the fetch after it see different data. Values a test
  // scripted in these fields do not survive it.
  MockState& s = st();
  s.info.cryptokiVersion = chaosVersion();
  chaosTextField(s.info.manufacturerID);
  s.info.flags = chaosUlong();
  chaosTextField(s.info.libraryDescription);
  s.info.libraryVersion = chaosVersion();

  chaosTextField(s.slotInfo.slotDescription);
  chaosTextField(s.slotInfo.manufacturerID);
  s.slotInfo.flags = chaosUlong();
  s.slotInfo.hardwareVersion = chaosVersion();
  s.slotInfo.firmwareVersion = chaosVersion();

  CK_TOKEN_INFO& t = s.tokenInfo;
  chaosTextField(t.label);
  chaosTextField(t.manufacturerID);
  chaosTextField(t.model);
  chaosTextField(t.serialNumber);
  // utcTime has a meaning only when the token claims a clock, so the flag is added in half the
  // draws on top of what chance sets.
  t.flags = chaosUlong() | (chance(50) ? CKF_CLOCK_ON_TOKEN : 0);
  t.ulMaxSessionCount = chaosUlong();
  t.ulSessionCount = chaosUlong();
  t.ulMaxRwSessionCount = chaosUlong();
  t.ulRwSessionCount = chaosUlong();
  t.ulMaxPinLen = chaosUlong();
  t.ulMinPinLen = chaosUlong();
  t.ulTotalPublicMemory = chaosUlong();
  t.ulFreePublicMemory = chaosUlong();
  t.ulTotalPrivateMemory = chaosUlong();
  t.ulFreePrivateMemory = chaosUlong();
  t.hardwareVersion = chaosVersion();
  t.firmwareVersion = chaosVersion();
  chaosTextField(t.utcTime);

  s.sessionInfo = {chaosUlong(), chaosUlong(), chaosUlong(), chaosUlong()};
  s.mechanismInfo = {chaosUlong(), chaosUlong(), chaosUlong()};

  s.newSession = chaosHandle();
  s.newObject = chaosHandle();
  s.newPublicKey = chaosHandle();
  s.newPrivateKey = chaosHandle();
  s.eventSlot = chaosHandle();
  s.objectSize = chaosUlong();
  // Redrawn for each call, C_FindObjects included, so a search is not used up: each such call has
  // a 70 percent chance of one more handle, and a caller's loop ends when the draw leaves the list
  // empty or the answer is a failure.
  s.found.clear();
  if (chance(70)) s.found.push_back(chaosHandle());
  s.foundNext = 0;

  s.slots.resize(below(6));
  for (CK_SLOT_ID& id : s.slots) id = chaosHandle();
  // A non-empty second list takes precedence in the fetch, so the one from the call before must be
  // emptied even when no new one is drawn.
  s.slotsSecondCall.clear();
  if (chance(30)) {
    s.slotsSecondCall = s.slots;
    // One to three extra slots.
    for (size_t n = 1 + below(3); n > 0; n--) s.slotsSecondCall.push_back(chaosHandle());
  }
  s.mechanisms.resize(below(12));
  // About a third of the types come from just 0 to 3, which makes duplicates in the list likely.
  for (CK_MECHANISM_TYPE& m : s.mechanisms) m = chance(30) ? below(4) : chaosUlong();
  s.mechanismsSecondCall.clear();
  if (chance(30)) {
    s.mechanismsSecondCall = s.mechanisms;
    s.mechanismsSecondCall.push_back(chaosUlong());
  }
  chaosBytes(s.operationState, 64);
  s.operationStateSecondCall.clear();
  if (chance(30)) chaosBytes(s.operationStateSecondCall, 96);
  chaosBytes(s.output, 80);
  s.reportLength = -1;
  // In about three calls of ten, input() overwrites the caller's buffers once it has read them.
  s.scribbleInput = chance(30);
  chaosBytes(s.paramOutput, 32);
}

// Writes a list of up to the room's items and reports a length that may lie.
template <typename T>
CK_RV chaosListOut(const std::vector<T>& items, T* list, CK_ULONG_PTR count) {
  // A null list is a length query: nothing is written and *count is purely an output.
  if (list == nullptr) {
    *count = chaosQueryLength(items.size());
  } else {
    // The copy stays within the room whatever length is reported afterwards.
    size_t written = std::min<size_t>(*count, items.size());
    std::copy(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(written), list);
    // Saved because *count is about to be overwritten. With room 5 and 3 items, a reported 5 makes
    // the caller read two entries that were not written; 0 then joins `issued` so that a test
    // accepts them.
    CK_ULONG room = *count;
    *count = chaosLength(room, written);
    // Claimed but not written: the caller reads what its buffer held (zeros, from a caller that cleared it).
    if (*count > written && *count <= room) st().chaos.issued.push_back(0);
  }
  // Drawn independently of the data: a failure can come with a filled list, and CKR_OK with a
  // false length.
  return chaosCode();
}

// Attribute values: up to the room's bytes written, any length reported.
CK_RV chaosAttributes(CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  if (pTemplate == nullptr) return chaosCode();
  for (CK_ULONG i = 0; i < ulCount; i++) {
    CK_ATTRIBUTE& a = pTemplate[i];
    if (a.pValue == nullptr) {
      static const CK_ULONG kSizes[] = {0, 1, 8, 32};
      // Half the queries start from a typical attribute size, the others from any length up to
      // 299; chaosQueryLength may then distort either.
      a.ulValueLen = chaosQueryLength(chance(50) ? kSizes[below(4)] : below(300));
    } else {
      // With room 8, below(16) gives 0 to 15 and min cuts it to 8, so about half the values fill
      // the room and the others fall short of it.
      size_t written = std::min<size_t>(a.ulValueLen, below(a.ulValueLen + 8));
      chaosText(static_cast<unsigned char*>(a.pValue), written);
      // The old ulValueLen is still the room when it is passed; only the result replaces it.
      a.ulValueLen = chaosLength(a.ulValueLen, written);
      // The length as claimed, not as written; in a template of several values the last one
      // stands.
      st().chaos.lastValueLength = a.ulValueLen;
    }
  }
  return chaosCode();
}

// Starts the record of one call and must be the first thing a mocked function does: it may replace
// the vectors that the function reads afterwards. onCall runs before anything is drawn or stored.
MockCall& record(const char* name) {
  if (st().onCall != nullptr) st().onCall(name);
  if (st().chaos.enabled) scramble();
  if (!st().recordCalls) {
    // Callers fill in a MockCall even when nothing is kept. Each thread has its own, and clearing
    // it first keeps the vectors from growing over a long run. The reference holds one call's data
    // until the thread's next record().
    thread_local MockCall discarded;
    discarded = MockCall();
    return discarded;
  }
  auto& list = st().calls[name];
  list.emplace_back();
  // Points into the vector, so it is good only until the next call of the same name makes the
  // vector grow.
  return list.back();
}

// The scripted answer of a function, or `natural` when nothing is scripted.
CK_RV answer(const char* name, CK_RV natural = CKR_OK) {
  // Chaos takes precedence over both kinds of script, and over `natural`.
  if (st().chaos.enabled) return chaosCode();
  // One queued code is used up per call, and an empty queue falls through to rv. With a single
  // CKR_DEVICE_ERROR queued for C_Login and no rv set, the first login fails and the second
  // answers CKR_OK.
  auto q = st().rvQueue.find(name);
  if (q != st().rvQueue.end() && !q->second.empty()) {
    CK_RV rv = q->second.front();
    q->second.pop_front();
    return rv;
  }
  auto it = st().rv.find(name);
  // An entry of CKR_OK differs from no entry: it replaces `natural`, so a test can have the mock
  // claim success where it would have reported an error.
  return it == st().rv.end() ? natural : it->second;
}

Bytes copyOf(const void* p, CK_ULONG n) {
  // A null pointer is not read even when n is not 0; the caller's length is kept separately in the
  // record.
  if (p == nullptr) return Bytes();
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return Bytes(b, b + n);
}

void input(MockCall& c, const void* p, CK_ULONG n) {
  // Not kept when nothing is recorded: a PIN then leaves no copy behind.
  c.inputs.push_back(st().recordCalls ? copyOf(p, n) : Bytes());
  // Pushed together with inputs, so the two share an index, and this tells a null pointer from an
  // empty buffer.
  c.inputNull.push_back(p == nullptr);
  // Comes after the copy, so the record keeps the original bytes. It changes the caller's own
  // memory, which shows a test whether such changes travel any further.
  if (st().scribbleInput && p != nullptr) std::memset(const_cast<void*>(p), 0xEE, n);
}

void recordMechanism(MockCall& c, CK_MECHANISM_PTR m) {
  c.mechanism.null = (m == nullptr);
  if (m == nullptr) return;
  c.mechanism.type = m->mechanism;
  c.mechanism.paramNull = (m->pParameter == nullptr);
  c.mechanism.paramLength = m->ulParameterLen;
  // A flat copy: where the parameter is a struct with pointers, their values are kept and not the
  // data behind them.
  c.mechanism.param = copyOf(m->pParameter, m->ulParameterLen);
  // Shows whether the parameter lies in one block with the mechanism: directly behind it, the
  // offset is sizeof(CK_MECHANISM). Meaningful only when paramNull is false.
  c.mechanism.paramOffset = static_cast<const char*>(m->pParameter) - reinterpret_cast<const char*>(m);
}

void recordTemplate(MockTemplate& t, CK_ATTRIBUTE_PTR a, CK_ULONG n, bool values) {
  t.null = (a == nullptr);
  // Kept before the null check, so a null template with a count other than 0 is visible as such.
  t.count = n;
  if (a == nullptr) return;
  for (CK_ULONG i = 0; i < n; i++) {
    MockAttribute e;
    e.type = a[i].type;
    e.valueNull = (a[i].pValue == nullptr);
    e.length = a[i].ulValueLen;
    // Skipped for C_GetAttributeValue, where pValue is room to be filled and its content is no
    // argument.
    if (values) e.value = copyOf(a[i].pValue, a[i].ulValueLen);
    // Measured from the first entry of the template, not from entry i, so the values' layout in a
    // shared block can be checked.
    e.valueOffset = static_cast<const char*>(a[i].pValue) - reinterpret_cast<const char*>(a);
    t.entries.push_back(e);
  }
}

// Writes the scripted output into (out, *len) and reports its length.
CK_RV output(MockCall& c, CK_BYTE_PTR out, CK_ULONG_PTR len, const char* name) {
  if (len == nullptr) return CKR_ARGUMENTS_BAD;
  // Taken now, as *len is both the room on entry and the length on return.
  c.outRoom = *len;
  c.outNull = (out == nullptr);
  if (st().chaos.enabled) {
    size_t written = out == nullptr ? st().output.size() : std::min<size_t>(*len, st().output.size());
    if (out != nullptr && written != 0) std::memcpy(out, st().output.data(), written);
    *len = out == nullptr ? chaosQueryLength(written) : chaosLength(*len, written);
    return chaosCode();
  }
  if (out != nullptr && !st().output.empty()) {
    // Cut to the room without an error of its own. With room 4 and 10 bytes scripted, 4 are
    // written, the length reported is 10 and the answer is still CKR_OK unless another is
    // scripted.
    std::memcpy(out, st().output.data(), std::min<size_t>(*len, st().output.size()));
  }
  // Has to precede the assignment to *len, which here still marks the end of the room. The
  // caller's buffer needs writePastRoom spare bytes behind it to catch these.
  if (out != nullptr && st().writePastRoom > 0) std::memset(out + *len, 0xEE, st().writePastRoom);
  *len = st().reportLength >= 0 ? static_cast<CK_ULONG>(st().reportLength) : st().output.size();
  return answer(name);
}

// The module's output into the mechanism parameter of an init or key generation.
void writeParameter(CK_MECHANISM_PTR m) {
  if (m == nullptr || m->pParameter == nullptr || st().paramOutput.empty()) return;
  // Both the type range and the exact size must match; otherwise the parameter is treated as plain
  // bytes.
  bool pbe = (m->mechanism >= 0x3A0 && m->mechanism <= 0x3C0 && m->ulParameterLen == sizeof(CK_PBE_PARAMS));
  if (pbe) {
    CK_PBE_PARAMS* p = static_cast<CK_PBE_PARAMS*>(m->pParameter);
    // The IV is not inside the struct but behind pInitVector, which must point to 8 writable
    // bytes. A plain copy into the parameter would overwrite the struct's pointers instead.
    std::memcpy(p->pInitVector, st().paramOutput.data(), std::min<size_t>(8, st().paramOutput.size()));
  } else {
    std::memcpy(m->pParameter, st().paramOutput.data(), std::min<size_t>(m->ulParameterLen, st().paramOutput.size()));
  }
}

// Copies a scripted list into (list, *count) with the usual length-query rules.
template <typename T>
CK_RV listOut(MockCall& c, const std::vector<T>& items, T* list, CK_ULONG_PTR count, const char* name) {
  if (count == nullptr) return CKR_ARGUMENTS_BAD;
  c.outRoom = *count;
  c.outNull = (list == nullptr);
  if (st().chaos.enabled) return chaosListOut(items, list, count);
  CK_RV natural = CKR_OK;
  if (list != nullptr) {
    // Too small a room leaves the list untouched, yet *count still gets the full number so that
    // the caller can try again: room 2 for 3 items gives a count of 3 and CKR_BUFFER_TOO_SMALL.
    if (*count < items.size()) {
      natural = CKR_BUFFER_TOO_SMALL;
    } else {
      std::copy(items.begin(), items.end(), list);
    }
  }
  *count =
      (list == nullptr && st().listReportCount >= 0) ? static_cast<CK_ULONG>(st().listReportCount) : items.size();
  // A scripted code replaces the natural one, but the list and count are already written.
  return answer(name, natural);
}

// ---------------------------------------------------------------------------

CK_RV mock_C_Initialize(CK_VOID_PTR pInitArgs) {
  MockCall& c = record("C_Initialize");
  c.initArgsNull = (pInitArgs == nullptr);
  if (pInitArgs != nullptr) {
    CK_C_INITIALIZE_ARGS* a = static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
    c.initFlags = a->flags;
    c.initReservedNull = (a->pReserved == nullptr);
    // Read as a C string, so pReserved must point to NUL-terminated text.
    if (a->pReserved != nullptr) c.initReserved = static_cast<const char*>(a->pReserved);
    c.initMutexFunctions = a->CreateMutex && a->DestroyMutex && a->LockMutex && a->UnlockMutex;
    // Each comparison adds 0 or 1. Two pointers set give 2 here while initMutexFunctions stays
    // false, which tells a partial set from none at all.
    c.initMutexPointers = (a->CreateMutex != nullptr) + (a->DestroyMutex != nullptr) + (a->LockMutex != nullptr) +
                          (a->UnlockMutex != nullptr);
    // Copied, so a test can still call the functions when the caller's struct is gone.
    if (c.initMutexFunctions) st().lastInitArgs = *a;
    if (c.initMutexFunctions && st().exerciseMutexes) {
      void* mutex = nullptr;
      // The steps run in this order and stop at the first failure, so only a complete round trip
      // is counted.
      if (a->CreateMutex(&mutex) == CKR_OK && a->LockMutex(mutex) == CKR_OK && a->UnlockMutex(mutex) == CKR_OK &&
          a->DestroyMutex(mutex) == CKR_OK) {
        st().mutexRoundTrips++;
      }
    }
  }
  return answer("C_Initialize");
}

CK_RV mock_C_Finalize(CK_VOID_PTR) {
  // Nothing else changes: the mock keeps no notion of being initialised, and later calls are
  // answered as before.
  record("C_Finalize");
  return answer("C_Finalize");
}

CK_RV mock_C_GetInfo(CK_INFO_PTR pInfo) {
  record("C_GetInfo");
  // Filled before the answer is chosen, so a scripted failure still leaves data in the struct; the
  // other info functions do the same.
  if (pInfo) *pInfo = st().info;
  return answer("C_GetInfo");
}

// Declared early because g_list names it, while its definition further down uses g_list.
CK_RV mock_C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR);

CK_RV mock_C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  MockCall& c = record("C_GetSlotList");
  c.ulongs = {tokenPresent};
  // The pointer decides, not a count of calls: any call with a list gets the second set when there
  // is one. With {1} and then {1, 2}, the query says 1, and the fetch with room 1 answers
  // CKR_BUFFER_TOO_SMALL and a count of 2.
  const auto& items = (pSlotList != nullptr && !st().slotsSecondCall.empty()) ? st().slotsSecondCall : st().slots;
  return listOut(c, items, pSlotList, pulCount, "C_GetSlotList");
}

CK_RV mock_C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  record("C_GetSlotInfo").ulongs = {slotID};
  if (pInfo) *pInfo = st().slotInfo;
  return answer("C_GetSlotInfo");
}

CK_RV mock_C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  record("C_GetTokenInfo").ulongs = {slotID};
  if (pInfo) *pInfo = st().tokenInfo;
  return answer("C_GetTokenInfo");
}

CK_RV mock_C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pList, CK_ULONG_PTR pulCount) {
  MockCall& c = record("C_GetMechanismList");
  c.ulongs = {slotID};
  const auto& items =
      (pList != nullptr && !st().mechanismsSecondCall.empty()) ? st().mechanismsSecondCall : st().mechanisms;
  return listOut(c, items, pList, pulCount, "C_GetMechanismList");
}

CK_RV mock_C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
  record("C_GetMechanismInfo").ulongs = {slotID, type};
  if (pInfo) *pInfo = st().mechanismInfo;
  return answer("C_GetMechanismInfo");
}

CK_RV mock_C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel) {
  MockCall& c = record("C_InitToken");
  c.ulongs = {slotID, ulPinLen};
  input(c, pPin, ulPinLen);
  // The label comes without a length, so 32 bytes are read whatever the text; the caller must
  // supply them all, padded.
  input(c, pLabel, 32);
  return answer("C_InitToken");
}

CK_RV mock_C_InitPIN(CK_SESSION_HANDLE h, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  MockCall& c = record("C_InitPIN");
  c.ulongs = {h, ulPinLen};
  input(c, pPin, ulPinLen);
  return answer("C_InitPIN");
}

CK_RV mock_C_SetPIN(CK_SESSION_HANDLE h, CK_UTF8CHAR_PTR pOld, CK_ULONG ulOld, CK_UTF8CHAR_PTR pNew, CK_ULONG ulNew) {
  MockCall& c = record("C_SetPIN");
  c.ulongs = {h, ulOld, ulNew};
  // The old PIN is inputs[0] and the new one inputs[1].
  input(c, pOld, ulOld);
  input(c, pNew, ulNew);
  return answer("C_SetPIN");
}

CK_RV mock_C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                         CK_SESSION_HANDLE_PTR phSession) {
  MockCall& c = record("C_OpenSession");
  c.ulongs = {slotID, flags};
  c.applicationNull = (pApplication == nullptr);
  c.notifyNull = (Notify == nullptr);
  CK_RV rv = answer("C_OpenSession");
  // A failing call leaves the caller's handle variable as it was.
  if (rv == CKR_OK && phSession) {
    static std::mutex sequence;
    // Handing out and advancing are one step under the lock, so parallel calls get different
    // handles: from 1 with a step of 1 they are 1, 2, 3. With the default step of 0 the handle
    // stays the same.
    std::lock_guard<std::mutex> hold(sequence);
    *phSession = st().newSession;
    st().newSession += st().newSessionStep;
  }
  return rv;
}

CK_RV mock_C_CloseSession(CK_SESSION_HANDLE h) {
  record("C_CloseSession").ulongs = {h};
  return answer("C_CloseSession");
}

CK_RV mock_C_CloseAllSessions(CK_SLOT_ID slotID) {
  record("C_CloseAllSessions").ulongs = {slotID};
  return answer("C_CloseAllSessions");
}

CK_RV mock_C_GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO_PTR pInfo) {
  record("C_GetSessionInfo").ulongs = {h};
  if (pInfo) *pInfo = st().sessionInfo;
  // Must follow the struct copy, which would overwrite it.
  if (pInfo && st().echoSession) pInfo->slotID = h;
  return answer("C_GetSessionInfo");
}

CK_RV mock_C_GetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR pState, CK_ULONG_PTR pulLen) {
  MockCall& c = record("C_GetOperationState");
  c.ulongs = {h};
  // A longer second state normally answers CKR_BUFFER_TOO_SMALL. With CKR_OK scripted for this
  // function, the call succeeds and reports more than the room, the case that the bridge's
  // getOperationState refuses itself.
  const auto& items = (pState != nullptr && !st().operationStateSecondCall.empty()) ? st().operationStateSecondCall
                                                                                    : st().operationState;
  return listOut(c, items, pState, pulLen, "C_GetOperationState");
}

CK_RV mock_C_SetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR pState, CK_ULONG ulLen, CK_OBJECT_HANDLE hEnc,
                               CK_OBJECT_HANDLE hAuth) {
  MockCall& c = record("C_SetOperationState");
  // A key handle of 0 is what the bridge passes for a key that was null in Java.
  c.ulongs = {h, ulLen, hEnc, hAuth};
  input(c, pState, ulLen);
  return answer("C_SetOperationState");
}

CK_RV mock_C_Login(CK_SESSION_HANDLE h, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  MockCall& c = record("C_Login");
  c.ulongs = {h, userType, ulPinLen};
  input(c, pPin, ulPinLen);
  return answer("C_Login");
}

CK_RV mock_C_Logout(CK_SESSION_HANDLE h) {
  record("C_Logout").ulongs = {h};
  return answer("C_Logout");
}

CK_RV mock_C_CreateObject(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                          CK_OBJECT_HANDLE_PTR phObject) {
  MockCall& c = record("C_CreateObject");
  c.ulongs = {h, ulCount};
  recordTemplate(c.templates[0], pTemplate, ulCount, true);
  CK_RV rv = answer("C_CreateObject");
  // The same handle for each new object until the test changes newObject, and none on failure.
  if (rv == CKR_OK && phObject) *phObject = st().newObject;
  return rv;
}

CK_RV mock_C_CopyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                        CK_OBJECT_HANDLE_PTR phNewObject) {
  MockCall& c = record("C_CopyObject");
  c.ulongs = {h, hObject, ulCount};
  recordTemplate(c.templates[0], pTemplate, ulCount, true);
  CK_RV rv = answer("C_CopyObject");
  if (rv == CKR_OK && phNewObject) *phNewObject = st().newObject;
  return rv;
}

CK_RV mock_C_DestroyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE hObject) {
  record("C_DestroyObject").ulongs = {h, hObject};
  return answer("C_DestroyObject");
}

CK_RV mock_C_GetObjectSize(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
  record("C_GetObjectSize").ulongs = {h, hObject};
  if (pulSize) *pulSize = st().objectSize;
  return answer("C_GetObjectSize");
}

CK_RV mock_C_GetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                               CK_ULONG ulCount) {
  MockCall& c = record("C_GetAttributeValue");
  c.ulongs = {h, hObject, ulCount};
  // Recorded before the loop below replaces each ulValueLen, so the entries show the room the
  // caller offered.
  recordTemplate(c.templates[0], pTemplate, ulCount, false);
  if (st().chaos.enabled) return chaosAttributes(pTemplate, ulCount);
  if (pTemplate == nullptr) return answer("C_GetAttributeValue", CKR_ARGUMENTS_BAD);
  CK_RV natural = CKR_OK;
  for (CK_ULONG i = 0; i < ulCount; i++) {
    CK_ATTRIBUTE& a = pTemplate[i];
    auto code = st().attributeRv.find(a.type);
    auto value = st().attributes.find(a.type);
    // Checked before the values, so a code set for a type wins even if the type also has a value.
    if (code != st().attributeRv.end()) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      // The loop goes on after a failure: the remaining attributes are still answered, and with
      // several failures the last one's code is returned.
      natural = code->second;
    } else if (value == st().attributes.end()) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      natural = CKR_ATTRIBUTE_TYPE_INVALID;
    } else if (a.pValue == nullptr) {
      a.ulValueLen =
          st().attributeReportLength >= 0 ? static_cast<CK_ULONG>(st().attributeReportLength) : value->second.size();
    } else if (a.ulValueLen < value->second.size()) {
      // The value does not fit, so none of it is written and the length is marked unavailable
      // instead of giving the size needed.
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      natural = CKR_BUFFER_TOO_SMALL;
    } else {
      if (!value->second.empty()) std::memcpy(a.pValue, value->second.data(), value->second.size());
      // Shrinks the room to the real size: a 3-byte value in a room of 8 reports 3.
      a.ulValueLen = value->second.size();
    }
  }
  return answer("C_GetAttributeValue", natural);
}

CK_RV mock_C_SetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                               CK_ULONG ulCount) {
  MockCall& c = record("C_SetAttributeValue");
  c.ulongs = {h, hObject, ulCount};
  recordTemplate(c.templates[0], pTemplate, ulCount, true);
  return answer("C_SetAttributeValue");
}

CK_RV mock_C_FindObjectsInit(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  MockCall& c = record("C_FindObjectsInit");
  c.ulongs = {h, ulCount};
  recordTemplate(c.templates[0], pTemplate, ulCount, true);
  // Rewinds even when the scripted answer is a failure. `found` itself is kept, so a second search
  // returns the same handles.
  st().foundNext = 0;
  return answer("C_FindObjectsInit");
}

CK_RV mock_C_FindObjects(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMax, CK_ULONG_PTR pulCount) {
  record("C_FindObjects").ulongs = {h, ulMax};
  CK_RV rv = answer("C_FindObjects");
  if (rv != CKR_OK || pulCount == nullptr) return rv;
  *pulCount = 0;
  // At most one handle per call, however large ulMax is. With {7, 8} found, three calls give 7,
  // then 8, then a count of 0.
  if (ulMax >= 1 && phObject != nullptr && st().foundNext < st().found.size()) {
    *phObject = st().found[st().foundNext++];
    *pulCount = 1;
  }
  return rv;
}

CK_RV mock_C_FindObjectsFinal(CK_SESSION_HANDLE h) {
  record("C_FindObjectsFinal").ulongs = {h};
  return answer("C_FindObjectsFinal");
}

// Operation initialisations: (session, mechanism, key). Each writes
// paramOutput into the parameter, so that a test sees which ones copy it back.
#define MOCK_INIT(name)                                                               \
  CK_RV mock_##name(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE hKey) { \
    MockCall& c = record(#name);                                                      \
    c.ulongs = {h, hKey};                                                             \
    recordMechanism(c, m);                                                            \
    CK_RV rv = answer(#name);                                                         \
    if (rv == CKR_OK) writeParameter(m); /* only encryptInit may copy it back */      \
    return rv;                                                                        \
  }
// In these the mechanism is recorded before writeParameter changes it, so the record holds the
// parameter as it arrived.
MOCK_INIT(C_EncryptInit)
MOCK_INIT(C_DecryptInit)
MOCK_INIT(C_SignInit)
MOCK_INIT(C_SignRecoverInit)
MOCK_INIT(C_VerifyInit)
MOCK_INIT(C_VerifyRecoverInit)
#undef MOCK_INIT

CK_RV mock_C_DigestInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m) {
  // Has no key to record, and unlike the initialisations above it leaves the parameter alone.
  MockCall& c = record("C_DigestInit");
  c.ulongs = {h};
  recordMechanism(c, m);
  return answer("C_DigestInit");
}

CK_RV mock_C_DigestKey(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE hKey) {
  record("C_DigestKey").ulongs = {h, hKey};
  return answer("C_DigestKey");
}

// Input and output: (session, in, inLen, out, &outLen).
#define MOCK_IN_OUT(name)                                                                                        \
  CK_RV mock_##name(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen, CK_BYTE_PTR out, CK_ULONG_PTR outLen) { \
    MockCall& c = record(#name);                                                                                 \
    c.ulongs = {h, inLen};                                                                                       \
    input(c, in, inLen);                                                                                         \
    return output(c, out, outLen, #name);                                                                        \
  }
// Input is recorded before output is written, which matters when a caller passes one buffer for
// both. A length query counts as a call too: a query and its fetch leave two records, each with
// the input.
MOCK_IN_OUT(C_Encrypt)
MOCK_IN_OUT(C_EncryptUpdate)
MOCK_IN_OUT(C_Decrypt)
MOCK_IN_OUT(C_DecryptUpdate)
MOCK_IN_OUT(C_Digest)
MOCK_IN_OUT(C_Sign)
MOCK_IN_OUT(C_SignRecover)
MOCK_IN_OUT(C_VerifyRecover)
MOCK_IN_OUT(C_DigestEncryptUpdate)
MOCK_IN_OUT(C_DecryptDigestUpdate)
MOCK_IN_OUT(C_SignEncryptUpdate)
MOCK_IN_OUT(C_DecryptVerifyUpdate)
#undef MOCK_IN_OUT

// Output only: (session, out, &outLen).
#define MOCK_FINAL(name)                                                         \
  CK_RV mock_##name(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) { \
    MockCall& c = record(#name);                                                 \
    c.ulongs = {h};                                                              \
    return output(c, out, outLen, #name);                                        \
  }
MOCK_FINAL(C_EncryptFinal)
MOCK_FINAL(C_DecryptFinal)
MOCK_FINAL(C_DigestFinal)
MOCK_FINAL(C_SignFinal)
#undef MOCK_FINAL

// Input only: (session, in, inLen).
#define MOCK_UPDATE(name)                                                  \
  CK_RV mock_##name(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen) { \
    MockCall& c = record(#name);                                           \
    c.ulongs = {h, inLen};                                                 \
    input(c, in, inLen);                                                   \
    return answer(#name);                                                  \
  }
MOCK_UPDATE(C_DigestUpdate)
MOCK_UPDATE(C_SignUpdate)
MOCK_UPDATE(C_VerifyUpdate)
MOCK_UPDATE(C_VerifyFinal)
MOCK_UPDATE(C_SeedRandom)
#undef MOCK_UPDATE

CK_RV mock_C_Verify(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR sig, CK_ULONG sigLen) {
  MockCall& c = record("C_Verify");
  c.ulongs = {h, dataLen, sigLen};
  input(c, data, dataLen);
  input(c, sig, sigLen);
  return answer("C_Verify");
}

CK_RV mock_C_GenerateRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG len) {
  MockCall& c = record("C_GenerateRandom");
  c.ulongs = {h, len};
  // There is no length to report back, so the requested number stands as the room; reportLength
  // and writePastRoom have no effect here.
  c.outRoom = len;
  c.outNull = (out == nullptr);
  if (out != nullptr && !st().output.empty()) {
    // Scripted output shorter than len leaves the rest of the buffer as the caller had it.
    std::memcpy(out, st().output.data(), std::min<size_t>(len, st().output.size()));
  }
  return answer("C_GenerateRandom");
}

CK_RV mock_C_GenerateKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                         CK_OBJECT_HANDLE_PTR phKey) {
  MockCall& c = record("C_GenerateKey");
  c.ulongs = {h, ulCount};
  recordMechanism(c, m);
  recordTemplate(c.templates[0], pTemplate, ulCount, true);
  CK_RV rv = answer("C_GenerateKey");
  if (rv == CKR_OK) {
    writeParameter(m);
    if (phKey) *phKey = st().newObject;
  }
  return rv;
}

CK_RV mock_C_GenerateKeyPair(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pPub, CK_ULONG ulPub,
                             CK_ATTRIBUTE_PTR pPriv, CK_ULONG ulPriv, CK_OBJECT_HANDLE_PTR phPub,
                             CK_OBJECT_HANDLE_PTR phPriv) {
  MockCall& c = record("C_GenerateKeyPair");
  c.ulongs = {h, ulPub, ulPriv};
  recordMechanism(c, m);
  recordTemplate(c.templates[0], pPub, ulPub, true);
  // The private template has its own place, so the two can be checked separately even when they
  // carry the same types.
  recordTemplate(c.templates[1], pPriv, ulPriv, true);
  CK_RV rv = answer("C_GenerateKeyPair");
  if (rv == CKR_OK) {
    if (phPub) *phPub = st().newPublicKey;
    if (phPriv) *phPriv = st().newPrivateKey;
  }
  return rv;
}

CK_RV mock_C_WrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE hWrapping, CK_OBJECT_HANDLE hKey,
                     CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  MockCall& c = record("C_WrapKey");
  c.ulongs = {h, hWrapping, hKey};
  recordMechanism(c, m);
  return output(c, out, outLen, "C_WrapKey");
}

CK_RV mock_C_UnwrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE hUnwrapping, CK_BYTE_PTR wrapped,
                       CK_ULONG wrappedLen, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                       CK_OBJECT_HANDLE_PTR phKey) {
  MockCall& c = record("C_UnwrapKey");
  c.ulongs = {h, hUnwrapping, wrappedLen, ulCount};
  recordMechanism(c, m);
  recordTemplate(c.templates[0], pTemplate, ulCount, true);
  input(c, wrapped, wrappedLen);
  CK_RV rv = answer("C_UnwrapKey");
  if (rv == CKR_OK && phKey) *phKey = st().newObject;
  return rv;
}

CK_RV mock_C_DeriveKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE hBase, CK_ATTRIBUTE_PTR pTemplate,
                       CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey) {
  MockCall& c = record("C_DeriveKey");
  c.ulongs = {h, hBase, ulCount};
  recordMechanism(c, m);
  recordTemplate(c.templates[0], pTemplate, ulCount, true);
  CK_RV rv = answer("C_DeriveKey");
  if (rv == CKR_OK && phKey) *phKey = st().newObject;
  return rv;
}

CK_RV mock_C_GetFunctionStatus(CK_SESSION_HANDLE h) {
  record("C_GetFunctionStatus").ulongs = {h};
  return answer("C_GetFunctionStatus");
}

CK_RV mock_C_CancelFunction(CK_SESSION_HANDLE h) {
  record("C_CancelFunction").ulongs = {h};
  return answer("C_CancelFunction");
}

CK_RV mock_C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
  MockCall& c = record("C_WaitForSlotEvent");
  c.ulongs = {flags};
  // Shares the field that C_Initialize uses for its own reserved pointer. The call returns at once
  // whatever the flags say, so a blocking wait does not block here.
  c.initReservedNull = (pReserved == nullptr);
  CK_RV rv = answer("C_WaitForSlotEvent");
  if (rv == CKR_OK && pSlot) *pSlot = st().eventSlot;
  return rv;
}

// Filled by position, so CK_FUNCTIONS must list the names in the order of the struct's members;
// two swapped neighbours of the same signature would still compile. Each name needs a mock_
// function declared above.
CK_FUNCTION_LIST g_list = {{2, 1},
#define MOCK_ENTRY(name, params) mock_##name,
                           CK_FUNCTIONS(MOCK_ENTRY)
#undef MOCK_ENTRY
};

// The list with the entries named in nullEntries left null.
CK_FUNCTION_LIST g_gappedList;

CK_FUNCTION_LIST_PTR gappedList() {
  // Starts from the full list each time, so entries left null for an earlier test come back. There
  // is one such copy, and a pointer handed out before sees the new content.
  g_gappedList = g_list;
#define MOCK_GAP(name, params) \
  if (st().nullEntries.count(#name) != 0) g_gappedList.name = nullptr;
  CK_FUNCTIONS(MOCK_GAP)
#undef MOCK_GAP
  return &g_gappedList;
}

CK_RV mock_C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR pp) {
  record("C_GetFunctionList");
  if (pp == nullptr) return CKR_ARGUMENTS_BAD;
  // Set before gappedList() copies g_list, or the copy would carry the previous version.
  g_list.version = st().version;
  *pp = st().nullFunctionList ? nullptr : mock_presented_list(st().nullEntries.empty() ? &g_list : gappedList());
  // Taken from its own field, not from rv or chaos. *pp is already set, so a failing answer still
  // leaves a list pointer with the caller.
  return st().getFunctionListRv;
}

}  // namespace

MOCK_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR pp) {
  return mock_C_GetFunctionList(pp);
}

CK_FUNCTION_LIST_PTR mock_own_list(void) {
  // Writes to the shared g_list, so an ungapped list handed out earlier directly from it shows the
  // new version too.
  g_list.version = st().version;
  return &g_list;
}

MOCK_EXPORT MockState* mock_state(void) {
  return g_state;
}

// Assigns into the existing object, so pointers from mock_state() stay good, while references to
// recorded calls or other container elements do not.
MOCK_EXPORT void mock_reset(void) {
  *g_state = MockState();
}
