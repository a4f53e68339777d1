// The floor: each benchmarked operation as direct C calls through the module's
// own function list, with nothing between the caller and the module.
//
// The module, token and PIN come from the environment (bench/run.sh sets them):
//   BENCH_MODULE       path of the Cryptoki module
//   BENCH_TOKEN_LABEL  label of the token to use
//   BENCH_PIN          the user PIN (never printed)
// The objects are session objects made here; the same set is made by the Java
// harnesses, each in its own process, on the same token.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cryptoki.h"

namespace {

// Mechanisms and attributes used here that the shared header does not name.
constexpr CK_MECHANISM_TYPE kRsaKeyPairGen = 0x0;
constexpr CK_MECHANISM_TYPE kSha1RsaPkcs = 0x6;
constexpr CK_MECHANISM_TYPE kDes3KeyGen = 0x131;
constexpr CK_MECHANISM_TYPE kDes3Cbc = 0x133;
constexpr CK_MECHANISM_TYPE kSha1 = 0x220;
constexpr CK_MECHANISM_TYPE kSha256 = 0x250;
constexpr CK_MECHANISM_TYPE kAesKeyGen = 0x1080;
constexpr CK_MECHANISM_TYPE kAesCbc = 0x1082;
constexpr CK_MECHANISM_TYPE kAesGcm = 0x1087;
constexpr CK_ATTRIBUTE_TYPE kValueLen = 0x161;
constexpr CK_ATTRIBUTE_TYPE kEncrypt = 0x104;
constexpr CK_ATTRIBUTE_TYPE kSign = 0x108;
constexpr CK_ATTRIBUTE_TYPE kVerify = 0x10A;
constexpr CK_ATTRIBUTE_TYPE kModulusBits = 0x121;
constexpr CK_ATTRIBUTE_TYPE kPublicExponent = 0x122;
constexpr CK_MECHANISM_TYPE kEcdsa = 0x1041;
constexpr CK_MECHANISM_TYPE kGenericSecretKeyGen = 0x350;
// The P-256 curve's object identifier, CKA_EC_PARAMS of the EC key pair.
const CK_BYTE kP256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

constexpr CK_ULONG kSearchObjects = 100;
constexpr CK_ULONG kSearchBatch = 128;
const char kSearchLabel[] = "bench search";
const char kReadLabel[] = "bench label object";

CK_FUNCTION_LIST_PTR p11 = nullptr;
CK_SESSION_HANDLE session = 0;
CK_SLOT_ID tokenSlot = 0;
CK_OBJECT_HANDLE desKey = 0;
CK_OBJECT_HANDLE aesKey = 0;
CK_OBJECT_HANDLE rsaPrivate = 0;
CK_OBJECT_HANDLE labelObject = 0;
CK_OBJECT_HANDLE ecPrivate = 0;
CK_OBJECT_HANDLE hmacKey = 0;
CK_BYTE gcmIv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
CK_BYTE sealed80[80];
CK_BYTE hashToSign[32];  // the ECDSA input
CK_BYTE mac32[32];
CK_BYTE ecSignature[64];

CK_BYTE iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
CK_BYTE data64[64];
CK_BYTE random32[32];
CK_BYTE digest20[20];
CK_BYTE signature[256];
std::vector<CK_BYTE> plain4k(4096), cipher4k(4096);
std::vector<CK_BYTE> plain1m(1 << 20), cipher1m(1 << 20);
std::vector<CK_BYTE> sealed1m((1 << 20) + 16);  // AES-GCM: the ciphertext and its tag
CK_BYTE iv16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
CK_BYTE digest32[32];

[[noreturn]] void fail(const char* what, CK_RV rv) {
  std::fprintf(stderr, "bench_c: %s failed: 0x%lX\n", what, rv);
  std::exit(1);
}

void check(const char* what, CK_RV rv) {
  if (rv != CKR_OK) fail(what, rv);
}

const char* need(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') {
    std::fprintf(stderr, "bench_c: %s is not set\n", name);
    std::exit(2);
  }
  return value;
}

// Binds the module and initialises it with OS locking, as the bridge does for
// a 2.01 module and the JDK wrapper is asked to.
void bind(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "bench_c: cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  if (getFunctionList == nullptr) fail("dlsym(C_GetFunctionList)", CKR_GENERAL_ERROR);
  check("C_GetFunctionList", getFunctionList(&p11));
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  check("C_Initialize", p11->C_Initialize(&args));
}

CK_SLOT_ID findToken(const char* label) {
  CK_ULONG count = 0;
  check("C_GetSlotList", p11->C_GetSlotList(CK_TRUE, nullptr, &count));
  std::vector<CK_SLOT_ID> slots(count);
  check("C_GetSlotList", p11->C_GetSlotList(CK_TRUE, slots.data(), &count));
  char padded[32];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, label, std::min(std::strlen(label), sizeof padded));
  for (CK_ULONG i = 0; i < count; i++) {
    CK_TOKEN_INFO info{};
    if (p11->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
    if (std::memcmp(info.label, padded, sizeof padded) == 0) return slots[i];
  }
  std::fprintf(stderr, "bench_c: no token labelled \"%s\"\n", label);
  std::exit(1);
}

CK_OBJECT_HANDLE makeDataObject(const char* label) {
  CK_OBJECT_CLASS cls = CKO_DATA;
  CK_BBOOL no = CK_FALSE;
  CK_ATTRIBUTE attributes[] = {
      {CKA_CLASS, &cls, sizeof cls},
      {CKA_TOKEN, &no, sizeof no},
      {CKA_PRIVATE, &no, sizeof no},
      {CKA_LABEL, const_cast<char*>(label), std::strlen(label)},
  };
  CK_OBJECT_HANDLE handle = 0;
  check("C_CreateObject", p11->C_CreateObject(session, attributes, 4, &handle));
  return handle;
}

void setUp() {
  bind(need("BENCH_MODULE"));
  CK_SLOT_ID slot = findToken(need("BENCH_TOKEN_LABEL"));
  tokenSlot = slot;
  check("C_OpenSession", p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
  std::string pin = need("BENCH_PIN");
  CK_RV rv = p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(&pin[0]), pin.size());
  std::fill(pin.begin(), pin.end(), '\0');
  check("C_Login", rv);

  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  CK_MECHANISM desGen = {kDes3KeyGen, nullptr, 0};
  CK_ATTRIBUTE desTemplate[] = {{CKA_TOKEN, &no, sizeof no}, {kEncrypt, &yes, sizeof yes}};
  check("C_GenerateKey", p11->C_GenerateKey(session, &desGen, desTemplate, 2, &desKey));
  CK_ULONG aesBytes = 16;
  CK_MECHANISM aesGen = {kAesKeyGen, nullptr, 0};
  CK_ATTRIBUTE aesTemplate[] = {
      {CKA_TOKEN, &no, sizeof no}, {kEncrypt, &yes, sizeof yes}, {kValueLen, &aesBytes, sizeof aesBytes}};
  check("C_GenerateKey", p11->C_GenerateKey(session, &aesGen, aesTemplate, 3, &aesKey));

  CK_ULONG bits = 2048;
  CK_BYTE exponent[] = {0x01, 0x00, 0x01};
  CK_MECHANISM rsaGen = {kRsaKeyPairGen, nullptr, 0};
  CK_ATTRIBUTE publicTemplate[] = {{CKA_TOKEN, &no, sizeof no},
                                   {kModulusBits, &bits, sizeof bits},
                                   {kPublicExponent, exponent, sizeof exponent},
                                   {kVerify, &yes, sizeof yes}};
  CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &no, sizeof no},
                                    {CKA_PRIVATE, &yes, sizeof yes},
                                    {CKA_SENSITIVE, &yes, sizeof yes},
                                    {kSign, &yes, sizeof yes}};
  CK_OBJECT_HANDLE rsaPublic = 0;
  check("C_GenerateKeyPair",
        p11->C_GenerateKeyPair(session, &rsaGen, publicTemplate, 4, privateTemplate, 4, &rsaPublic, &rsaPrivate));

  labelObject = makeDataObject(kReadLabel);
  for (CK_ULONG i = 0; i < kSearchObjects; i++) makeDataObject(kSearchLabel);

  // A P-256 key pair for ECDSA, a 32-byte secret for HMAC-SHA256 (the AES-128 key above serves GCM).
  CK_MECHANISM ecGen = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
  CK_ATTRIBUTE ecPublicTemplate[] = {{CKA_TOKEN, &no, sizeof no},
                                     {CKA_EC_PARAMS, const_cast<CK_BYTE*>(kP256), sizeof kP256},
                                     {kVerify, &yes, sizeof yes}};
  CK_ATTRIBUTE ecPrivateTemplate[] = {{CKA_TOKEN, &no, sizeof no},
                                      {CKA_PRIVATE, &yes, sizeof yes},
                                      {CKA_SENSITIVE, &yes, sizeof yes},
                                      {kSign, &yes, sizeof yes}};
  CK_OBJECT_HANDLE ecPublic = 0;
  check("C_GenerateKeyPair",
        p11->C_GenerateKeyPair(session, &ecGen, ecPublicTemplate, 3, ecPrivateTemplate, 4, &ecPublic, &ecPrivate));
  CK_ULONG hmacLength = 32;
  CK_MECHANISM secretGen = {kGenericSecretKeyGen, nullptr, 0};
  CK_ATTRIBUTE hmacTemplate[] = {
      {CKA_TOKEN, &no, sizeof no}, {kSign, &yes, sizeof yes}, {CKA_VALUE_LEN, &hmacLength, sizeof hmacLength}};
  check("C_GenerateKey", p11->C_GenerateKey(session, &secretGen, hmacTemplate, 3, &hmacKey));
  for (size_t i = 0; i < sizeof hashToSign; i++) hashToSign[i] = static_cast<CK_BYTE>(0xA0 + i);

  for (size_t i = 0; i < sizeof data64; i++) data64[i] = static_cast<CK_BYTE>(i);
  for (size_t i = 0; i < plain4k.size(); i++) plain4k[i] = static_cast<CK_BYTE>(i);
  for (size_t i = 0; i < plain1m.size(); i++) plain1m[i] = static_cast<CK_BYTE>(i);
}

// Minor page faults of the calling thread, reported per iteration as the
// counter "faults" (the Java harnesses report the same).
double minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_minflt);
}

class FaultCounter {
 public:
  explicit FaultCounter(benchmark::State& state) : state_(state), start_(minorFaults()) {}
  ~FaultCounter() {
    state_.counters["faults"] = benchmark::Counter(minorFaults() - start_, benchmark::Counter::kAvgIterations);
  }
  FaultCounter(const FaultCounter&) = delete;
  FaultCounter& operator=(const FaultCounter&) = delete;

 private:
  benchmark::State& state_;
  double start_;
};

// A failed call ends the benchmark with the code in its report.
bool ok(benchmark::State& state, const char* what, CK_RV rv) {
  if (rv == CKR_OK) return true;
  char text[96];
  std::snprintf(text, sizeof text, "%s: 0x%lX", what, rv);
  state.SkipWithError(text);
  return false;
}

void sessionInfo(benchmark::State& state) {
  FaultCounter faults(state);
  CK_SESSION_INFO info{};
  for (auto _ : state) {
    if (!ok(state, "C_GetSessionInfo", p11->C_GetSessionInfo(session, &info))) break;
    benchmark::DoNotOptimize(info);
  }
}

void functionStatus(benchmark::State& state) {
  FaultCounter faults(state);
  for (auto _ : state) {
    CK_RV rv = p11->C_GetFunctionStatus(session);
    if (rv != CKR_FUNCTION_NOT_PARALLEL && !ok(state, "C_GetFunctionStatus", rv)) break;
    benchmark::DoNotOptimize(rv);
  }
}

void random32Bytes(benchmark::State& state) {
  FaultCounter faults(state);
  for (auto _ : state) {
    if (!ok(state, "C_GenerateRandom", p11->C_GenerateRandom(session, random32, sizeof random32))) break;
    benchmark::DoNotOptimize(random32);
  }
}

void sha1Of64(benchmark::State& state) {
  FaultCounter faults(state);
  CK_MECHANISM mechanism = {kSha1, nullptr, 0};
  for (auto _ : state) {
    if (!ok(state, "C_DigestInit", p11->C_DigestInit(session, &mechanism))) break;
    CK_ULONG length = sizeof digest20;
    if (!ok(state, "C_Digest", p11->C_Digest(session, data64, sizeof data64, digest20, &length))) break;
    benchmark::DoNotOptimize(digest20);
  }
}

void des3Cbc(benchmark::State& state, std::vector<CK_BYTE>* plain, std::vector<CK_BYTE>* cipher) {
  FaultCounter faults(state);
  CK_MECHANISM mechanism = {kDes3Cbc, iv, sizeof iv};
  for (auto _ : state) {
    if (!ok(state, "C_EncryptInit", p11->C_EncryptInit(session, &mechanism, desKey))) break;
    CK_ULONG length = cipher->size();
    if (!ok(state, "C_Encrypt", p11->C_Encrypt(session, plain->data(), plain->size(), cipher->data(), &length))) {
      break;
    }
    benchmark::DoNotOptimize(cipher->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain->size()));
}

// AES-128-CBC or AES-128-GCM (12-byte IV, no additional data, 128-bit tag)
// encryption of 1 MiB: init and one C_Encrypt.
void aes1m(benchmark::State& state, CK_MECHANISM_TYPE type) {
  FaultCounter faults(state);
  CK_GCM_PARAMS gcm = {iv16, 12, 96, nullptr, 0, 128};
  CK_MECHANISM mechanism =
      type == kAesGcm ? CK_MECHANISM{kAesGcm, &gcm, sizeof gcm} : CK_MECHANISM{kAesCbc, iv16, 16};
  for (auto _ : state) {
    if (!ok(state, "C_EncryptInit", p11->C_EncryptInit(session, &mechanism, aesKey))) break;
    CK_ULONG length = sealed1m.size();
    if (!ok(state, "C_Encrypt", p11->C_Encrypt(session, plain1m.data(), plain1m.size(), sealed1m.data(), &length))) {
      break;
    }
    benchmark::DoNotOptimize(sealed1m.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain1m.size()));
}

// The same AES-128-GCM encryption of 1 MiB on each of several threads at
// once, each thread in a session of its own with buffers of its own.
void aesGcm1mThreads(benchmark::State& state) {
  CK_SESSION_HANDLE own = 0;
  std::vector<CK_BYTE> plain(1 << 20), sealed((1 << 20) + 16);
  CK_GCM_PARAMS gcm = {iv16, 12, 96, nullptr, 0, 128};
  CK_MECHANISM mechanism = {kAesGcm, &gcm, sizeof gcm};
  if (!ok(state, "C_OpenSession", p11->C_OpenSession(tokenSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &own))) return;
  for (auto _ : state) {
    if (!ok(state, "C_EncryptInit", p11->C_EncryptInit(own, &mechanism, aesKey))) break;
    CK_ULONG length = sealed.size();
    if (!ok(state, "C_Encrypt", p11->C_Encrypt(own, plain.data(), plain.size(), sealed.data(), &length))) break;
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  p11->C_CloseSession(own);
}

void sha256Of1m(benchmark::State& state) {
  FaultCounter faults(state);
  CK_MECHANISM mechanism = {kSha256, nullptr, 0};
  for (auto _ : state) {
    if (!ok(state, "C_DigestInit", p11->C_DigestInit(session, &mechanism))) break;
    CK_ULONG length = sizeof digest32;
    if (!ok(state, "C_Digest", p11->C_Digest(session, plain1m.data(), plain1m.size(), digest32, &length))) break;
    benchmark::DoNotOptimize(digest32);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain1m.size()));
}

void sha1RsaSign(benchmark::State& state) {
  FaultCounter faults(state);
  CK_MECHANISM mechanism = {kSha1RsaPkcs, nullptr, 0};
  for (auto _ : state) {
    if (!ok(state, "C_SignInit", p11->C_SignInit(session, &mechanism, rsaPrivate))) break;
    CK_ULONG length = sizeof signature;
    if (!ok(state, "C_Sign", p11->C_Sign(session, data64, sizeof data64, signature, &length))) break;
    benchmark::DoNotOptimize(signature);
  }
}

// AES-GCM of 64 bytes with a 12-byte IV and a 16-byte tag: the parameter is
// built as a caller builds it, once, outside the loop.
void aesGcm64(benchmark::State& state) {
  FaultCounter faults(state);
  CK_GCM_PARAMS gcm = {gcmIv, sizeof gcmIv, 8 * sizeof gcmIv, nullptr, 0, 128};
  CK_MECHANISM mechanism = {CKM_AES_GCM, &gcm, sizeof gcm};
  for (auto _ : state) {
    if (!ok(state, "C_EncryptInit", p11->C_EncryptInit(session, &mechanism, aesKey))) break;
    CK_ULONG length = sizeof sealed80;
    if (!ok(state, "C_Encrypt", p11->C_Encrypt(session, data64, sizeof data64, sealed80, &length))) break;
    benchmark::DoNotOptimize(sealed80);
  }
}

// ECDSA over P-256 of a 32-byte digest.
void ecdsaP256Sign(benchmark::State& state) {
  FaultCounter faults(state);
  CK_MECHANISM mechanism = {kEcdsa, nullptr, 0};
  for (auto _ : state) {
    if (!ok(state, "C_SignInit", p11->C_SignInit(session, &mechanism, ecPrivate))) break;
    CK_ULONG length = sizeof ecSignature;
    if (!ok(state, "C_Sign", p11->C_Sign(session, hashToSign, sizeof hashToSign, ecSignature, &length))) break;
    benchmark::DoNotOptimize(ecSignature);
  }
}

void hmacSha256Of64(benchmark::State& state) {
  FaultCounter faults(state);
  CK_MECHANISM mechanism = {CKM_SHA256_HMAC, nullptr, 0};
  for (auto _ : state) {
    if (!ok(state, "C_SignInit", p11->C_SignInit(session, &mechanism, hmacKey))) break;
    CK_ULONG length = sizeof mac32;
    if (!ok(state, "C_Sign", p11->C_Sign(session, data64, sizeof data64, mac32, &length))) break;
    benchmark::DoNotOptimize(mac32);
  }
}

// Length query, then the read into a buffer of that length.
void readLabel(benchmark::State& state) {
  FaultCounter faults(state);
  char buffer[256];
  for (auto _ : state) {
    CK_ATTRIBUTE attribute = {CKA_LABEL, nullptr, 0};
    if (!ok(state, "C_GetAttributeValue", p11->C_GetAttributeValue(session, labelObject, &attribute, 1))) break;
    if (attribute.ulValueLen > sizeof buffer) {
      state.SkipWithError("label longer than the buffer");
      break;
    }
    attribute.pValue = buffer;
    if (!ok(state, "C_GetAttributeValue", p11->C_GetAttributeValue(session, labelObject, &attribute, 1))) break;
    benchmark::DoNotOptimize(buffer);
  }
}

// The whole search for the 100 objects: init, the finds, final. `batch`
// handles are asked for per C_FindObjects call.
void search100(benchmark::State& state, CK_ULONG batch) {
  FaultCounter faults(state);
  CK_OBJECT_CLASS cls = CKO_DATA;
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &cls, sizeof cls},
                           {CKA_LABEL, const_cast<char*>(kSearchLabel), sizeof kSearchLabel - 1}};
  CK_OBJECT_HANDLE handles[kSearchBatch];
  for (auto _ : state) {
    if (!ok(state, "C_FindObjectsInit", p11->C_FindObjectsInit(session, search, 2))) break;
    CK_ULONG found = 0;
    CK_ULONG count = 0;
    do {
      if (!ok(state, "C_FindObjects", p11->C_FindObjects(session, handles, batch, &count))) return;
      found += count;
    } while (count == batch);
    if (!ok(state, "C_FindObjectsFinal", p11->C_FindObjectsFinal(session))) break;
    if (found != kSearchObjects) {
      state.SkipWithError("the search did not find the 100 objects");
      break;
    }
  }
}

void run() {
  setUp();

  // BENCH_C_THREADS set: only the rows of several threads at once.
  const char* threads = std::getenv("BENCH_C_THREADS");
  if (threads != nullptr && threads[0] != '\0') {
    benchmark::RegisterBenchmark("aes_gcm_1m_threads", aesGcm1mThreads)->UseRealTime()->Threads(1)->Threads(4)->Threads(16);
  } else {
    benchmark::RegisterBenchmark("session_info", sessionInfo);
    benchmark::RegisterBenchmark("function_status", functionStatus);
    benchmark::RegisterBenchmark("random_32", random32Bytes);
    benchmark::RegisterBenchmark("sha1_64", sha1Of64);
    benchmark::RegisterBenchmark("des3_cbc_4k", des3Cbc, &plain4k, &cipher4k);
    benchmark::RegisterBenchmark("des3_cbc_1m", des3Cbc, &plain1m, &cipher1m);
    benchmark::RegisterBenchmark("aes_cbc_1m", aes1m, kAesCbc);
    benchmark::RegisterBenchmark("aes_gcm_1m", aes1m, kAesGcm);
    benchmark::RegisterBenchmark("sha256_1m", sha256Of1m);
    benchmark::RegisterBenchmark("sign_sha1_rsa_2048", sha1RsaSign);
    benchmark::RegisterBenchmark("read_label", readLabel);
    benchmark::RegisterBenchmark("search_100", search100, CK_ULONG{1});
    benchmark::RegisterBenchmark("search_100_batched", search100, kSearchBatch);
    benchmark::RegisterBenchmark("aes_gcm_64", aesGcm64);
    benchmark::RegisterBenchmark("sign_ecdsa_p256", ecdsaP256Sign);
    benchmark::RegisterBenchmark("hmac_sha256_64", hmacSha256Of64);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  p11->C_Logout(session);
  p11->C_CloseSession(session);
  p11->C_Finalize(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Set-up and benchmarks on a second thread, as a Java program's main
  // thread is one: glibc gives such a thread a malloc arena of its own, and
  // the module's per-call buffers then behave as they do under the JVM (on
  // the process's first thread a 1 MiB operation takes ~480 extra page faults).
  std::thread worker(run);
  worker.join();
  return 0;
}
