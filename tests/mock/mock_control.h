// Control API of the recording mock module (libp11mock.so).
//
// The mock is a Cryptoki module whose answers a test scripts and which keeps
// byte-exact copies of what it was given. The test binary links the same
// library that the bridge loads, so both see one MockState.
//
// Scripting: every function answers mock_state()->rv[name] (CKR_OK when not
// set); a queue in rvQueue[name] is consumed first, one entry per call.
// Recording: mock_state()->calls[name] holds one MockCall per call, in order.
#ifndef OSTREL_MOCK_CONTROL_H
#define OSTREL_MOCK_CONTROL_H

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cryptoki.h"

using Bytes = std::vector<unsigned char>;

// One attribute of a template as the mock received it.
struct MockAttribute {
  CK_ATTRIBUTE_TYPE type = 0;
  bool valueNull = true;
  CK_ULONG length = 0;
  Bytes value;                     // `length` bytes at pValue (when not null)
  std::ptrdiff_t valueOffset = 0;  // pValue - address of the template's first entry
};

// A template as received: null pointer, count and entries.
struct MockTemplate {
  bool null = true;
  CK_ULONG count = 0;
  std::vector<MockAttribute> entries;
};

// A mechanism as received.
struct MockMechanism {
  bool null = true;
  CK_MECHANISM_TYPE type = 0;
  bool paramNull = true;
  CK_ULONG paramLength = 0;
  Bytes param;                     // paramLength bytes at pParameter
  std::ptrdiff_t paramOffset = 0;  // pParameter - pMechanism
};

// What one call received.
struct MockCall {
  std::vector<CK_ULONG> ulongs;  // scalar arguments in order (handles, types, lengths, flags)
  std::vector<Bytes> inputs;     // byte-buffer arguments the module reads, in order
  std::vector<bool> inputNull;   // whether each of them was a null pointer
  CK_ULONG outRoom = 0;          // *pulLen on entry for functions with an output length
  bool outNull = false;          // whether the output pointer was null
  MockMechanism mechanism;
  MockTemplate templates[2];                       // [0] template / public template, [1] private template
  bool notifyNull = true, applicationNull = true;  // C_OpenSession
  // C_Initialize
  bool initArgsNull = true;
  CK_FLAGS initFlags = 0;
  bool initMutexFunctions = false;  // all four mutex pointers set
  bool initReservedNull = true;
  int initMutexPointers = 0;  // how many of the four mutex pointers were set
  std::string initReserved;   // the NUL-terminated string at pReserved (when not null)
};

// How the mock presents its functions beyond a plain 2.x list: entries left
// empty, a list that nothing can be read past, and "PKCS 11" interfaces
// (C_GetInterface) of the versions named.
struct MockPresentation {
  std::vector<std::string> emptyEntries;  // these entries of every list handed out are null
  bool guarded = false;  // C_GetFunctionList's list ends where an unreadable page begins
  std::vector<CK_VERSION> interfaces;  // offered by C_GetInterface; none: it answers CKR_FUNCTION_NOT_SUPPORTED
  CK_RV getInterfaceRv = CKR_OK;       // when not CKR_OK, C_GetInterface answers it whatever is offered
};

struct MockState {
  // Binding
  CK_VERSION version = {2, 1};          // the function list's version
  CK_RV getFunctionListRv = CKR_OK;     // C_GetFunctionList's answer
  bool nullFunctionList = false;        // C_GetFunctionList answers OK with a null list
  MockPresentation presentation;
  bool exerciseMutexes = true;          // C_Initialize creates/locks/unlocks/destroys a mutex when given functions
  int mutexRoundTrips = 0;              // how often that round trip succeeded
  CK_C_INITIALIZE_ARGS lastInitArgs{};  // the mutex functions of the last C_Initialize that was given them

  // Answers
  std::map<std::string, CK_RV> rv;
  std::map<std::string, std::deque<CK_RV>> rvQueue;

  // Data the module reports
  CK_INFO info{};
  CK_SLOT_INFO slotInfo{};
  CK_TOKEN_INFO tokenInfo{};
  CK_SESSION_INFO sessionInfo{};
  CK_MECHANISM_INFO mechanismInfo{};
  std::vector<CK_SLOT_ID> slots;
  std::vector<CK_SLOT_ID> slotsSecondCall;  // when set, the second C_GetSlotList of a pair reports these
  std::vector<CK_MECHANISM_TYPE> mechanisms;
  std::vector<CK_MECHANISM_TYPE> mechanismsSecondCall;  // when set, the second C_GetMechanismList reports these
  CK_SLOT_ID eventSlot = 0;
  CK_SESSION_HANDLE newSession = 1;
  CK_ULONG newSessionStep = 0;          // when not 0, each C_OpenSession advances newSession by
                                        //   this much (under a lock: safe from many threads)
  bool echoSession = false;             // C_GetSessionInfo reports the handle it was given as slotID
  CK_OBJECT_HANDLE newObject = 100;     // C_CreateObject, C_CopyObject, C_GenerateKey, C_UnwrapKey, C_DeriveKey
  CK_OBJECT_HANDLE newPublicKey = 101;  // C_GenerateKeyPair
  CK_OBJECT_HANDLE newPrivateKey = 102;
  CK_ULONG objectSize = 0;
  Bytes operationState;                 // C_GetOperationState reports and writes these
  Bytes operationStateSecondCall;       // when set, the second C_GetOperationState reports these
  std::vector<CK_OBJECT_HANDLE> found;  // C_FindObjects hands these out, one per call; the
  size_t foundNext = 0;                 //   search position (reset by C_FindObjectsInit)

  // Outputs of the data functions (encrypt, sign, digest, wrap, random, ...):
  // the bytes written from the output address on, at most the room given,
  // and the length reported (output.size() unless reportLength >= 0).
  Bytes output;
  long long reportLength = -1;
  bool scribbleInput = false;  // overwrite input buffers with 0xEE after reading them
  Bytes paramOutput;           // C_EncryptInit/C_GenerateKey write these into the parameter
                               // (at pParameter, or at pInitVector for CK_PBE_PARAMS)

  // Attributes: C_GetAttributeValue answers from here. A type missing from
  // `attributes` gets CK_UNAVAILABLE_INFORMATION and CKR_ATTRIBUTE_TYPE_INVALID;
  // a type in `attributeRv` gets that code and CK_UNAVAILABLE_INFORMATION.
  std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
  std::map<CK_ATTRIBUTE_TYPE, CK_RV> attributeRv;
  long long attributeReportLength = -1;  // when >= 0, the length reported for a null pValue

  // Recording
  std::map<std::string, std::vector<MockCall>> calls;
  bool recordCalls = true;                     // false: nothing is kept in `calls` (long fuzzing runs)
  void (*onCall)(const char* name) = nullptr;  // when set, called as each function is entered
  long long listReportCount = -1;              // when >= 0, the count reported to a length query (null list) of
                                               // C_GetSlotList, C_GetMechanismList and C_GetOperationState

  // Lying. Each mode makes the module break a rule of the standard in one
  // way; the bridge must survive it and never pass the lie on. Besides these,
  // the module always writes `output` before it looks at its scripted
  // answer, so a failing data function has written output all the same, and
  // attributeReportLength, reportLength, listReportCount and the *SecondCall
  // fields make lengths shrink, grow or be claimed huge between two calls.
  std::set<std::string> nullEntries;  // C_GetFunctionList hands out a list with these entries null
  size_t writePastRoom = 0;           // the data functions write this many bytes of 0xEE past the room
                                      //   they were given (and report only what fits)

  // Chaos (fuzzing). When enabled, every function draws its answer and the
  // data it reports from a seeded generator instead of the fields above: a
  // code from `codes` (CKR_OK okPercent of the time), handles of any width
  // (2^32 and more among them), text fields and attribute values with invalid
  // UTF-8, output, list and attribute lengths larger than the room given. It
  // still never writes beyond the room it was given. Every handle it may hand
  // out is appended to `issued` (cleared by the test).
  struct Chaos {
    bool enabled = false;
    unsigned long long state = 1;  // the generator's state: the seed
    std::vector<CK_RV> codes;
    unsigned okPercent = 60;
    std::vector<CK_ULONG> issued;
    CK_ULONG lastValueLength = 0;  // the length reported with the last attribute value written
  } chaos;
};

extern "C" {
// The list C_GetFunctionList hands out: `base` as it is, or a copy presented
// as mock_state()->presentation says (mock_presentation.cpp).
CK_FUNCTION_LIST_PTR mock_presented_list(CK_FUNCTION_LIST_PTR base);
// The mock's own 2.x list, under the version scripted, recording nothing.
CK_FUNCTION_LIST_PTR mock_own_list(void);
// The one state of the loaded mock.
MockState* mock_state(void);
// Back to the defaults: answers OK, version 2.1, nothing recorded.
void mock_reset(void);
}

// Convenience for tests.
inline MockState& mock() {
  return *mock_state();
}
inline size_t mockCallCount(const char* name) {
  auto it = mock().calls.find(name);
  return it == mock().calls.end() ? 0 : it->second.size();
}
inline const MockCall& mockLastCall(const char* name) {
  return mock().calls.at(name).back();
}

#endif  // OSTREL_MOCK_CONTROL_H
