// The SSL 3.0 and TLS key derivations, whose module output is written back
// after deriveKey: the master key derivations return the protocol version
// through pVersion, the key material derivations four key handles and two
// IVs through pReturnedKeyMaterial. What the module writes lies right behind
// the structure, in the same block; the randoms follow it.
#include <cstddef>

#include "encoding.h"
#include "encoding_detail.h"

using encoding_detail::readIntField;
using encoding_detail::ssl3KeyMatClass;
using encoding_detail::ssl3MasterKeyDeriveClass;
using encoding_detail::store;
using encoding_detail::TestedClass;
using encoding_detail::tls12KeyMatClass;
using encoding_detail::tls12MasterKeyDeriveClass;

namespace {

#define AT(type, member) static_cast<uint16_t>(offsetof(type, member))

// The fields of one master key derivation class and its structure's layout.
struct MasterKind {
  StructLayout layout;
  // Kept apart from the layout's rules because no Java field feeds this member: encodeMaster
  // stores an address in it.
  size_t versionAt;  // offset of pVersion
  // An output, set by writeBackMaster and not read when encoding.
  NamedField* version;
};

// The fields of one key material class and its structure's layout.
struct KeyMatKind {
  StructLayout layout;
  // Used in both directions: encodeKeyMat stores the checked count there, and writeBackKeyMat
  // reads it back to know how long the IVs are.
  size_t ivBitsAt;  // offset of ulIVSizeInBits
  size_t outAt;     // offset of pReturnedKeyMaterial
  NamedField* ivBits;
  // The order must match the array of handles in writeBackKeyMat, which pairs the two by index;
  // swapping two entries would put a key's handle into the wrong Java field.
  NamedField* handles[4];  // client MAC, server MAC, client key, server key
  // The IV fields receive newly created arrays on write-back, so they needn't hold any beforehand.
  NamedField* clientIv;
  NamedField* serverIv;
};

NamedField ssl3MasterClientRandom(ssl3MasterKeyDeriveClass, "clientRandom", "[B");
NamedField ssl3MasterServerRandom(ssl3MasterKeyDeriveClass, "serverRandom", "[B");
NamedField ssl3MasterVersion(ssl3MasterKeyDeriveClass, "version", "I");
// The version has no row, since it comes from the module. These rows cover just what goes in.
const FieldRule kSsl3MasterFields[] = {
    {FIELD_BYTES_REQUIRED, &ssl3MasterClientRandom, AT(CK_SSL3_MASTER_KEY_DERIVE_PARAMS, RandomInfo.pClientRandom),
     AT(CK_SSL3_MASTER_KEY_DERIVE_PARAMS, RandomInfo.ulClientRandomLen), 0},
    {FIELD_BYTES_REQUIRED, &ssl3MasterServerRandom, AT(CK_SSL3_MASTER_KEY_DERIVE_PARAMS, RandomInfo.pServerRandom),
     AT(CK_SSL3_MASTER_KEY_DERIVE_PARAMS, RandomInfo.ulServerRandomLen), 0},
};
// The 2 is the number of rows above, written by hand; it has to change with the table, or a row
// would be missed or memory behind the table read as one.
const MasterKind kSsl3Master = {
    {&ssl3MasterKeyDeriveClass, sizeof(CK_SSL3_MASTER_KEY_DERIVE_PARAMS), kSsl3MasterFields, 2},
    offsetof(CK_SSL3_MASTER_KEY_DERIVE_PARAMS, pVersion),
    &ssl3MasterVersion};

NamedField tls12MasterClientRandom(tls12MasterKeyDeriveClass, "clientRandom", "[B");
NamedField tls12MasterServerRandom(tls12MasterKeyDeriveClass, "serverRandom", "[B");
NamedField tls12MasterPrf(tls12MasterKeyDeriveClass, "prfHashMechanism", "I");
NamedField tls12MasterVersion(tls12MasterKeyDeriveClass, "version", "I");
// The TLS 1.2 structure also names the PRF's hash, which makes a third row and the count of 3
// below.
const FieldRule kTls12MasterFields[] = {
    {FIELD_BYTES_REQUIRED, &tls12MasterClientRandom, AT(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, RandomInfo.pClientRandom),
     AT(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, RandomInfo.ulClientRandomLen), 0},
    {FIELD_BYTES_REQUIRED, &tls12MasterServerRandom, AT(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, RandomInfo.pServerRandom),
     AT(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, RandomInfo.ulServerRandomLen), 0},
    {FIELD_ULONG, &tls12MasterPrf, AT(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, prfHashMechanism), 0, 0},
};
const MasterKind kTls12Master = {
    {&tls12MasterKeyDeriveClass, sizeof(CK_TLS12_MASTER_KEY_DERIVE_PARAMS), kTls12MasterFields, 3},
    offsetof(CK_TLS12_MASTER_KEY_DERIVE_PARAMS, pVersion),
    &tls12MasterVersion};

// Declares the twelve fields both key material classes have in common, so their Java names must
// agree. The prefix is pasted on: ssl3KeyMat with MacBits gives ssl3KeyMatMacBits. The last line
// has no semicolon because the use supplies it.
#define KEY_MAT_FIELDS(prefix, cls)                                \
  NamedField prefix##MacBits(cls, "macBits", "I");                 \
  NamedField prefix##KeyBits(cls, "keyBits", "I");                 \
  NamedField prefix##IvBits(cls, "ivBits", "I");                   \
  NamedField prefix##Export(cls, "export", "Z");                   \
  NamedField prefix##ClientRandom(cls, "clientRandom", "[B");      \
  NamedField prefix##ServerRandom(cls, "serverRandom", "[B");      \
  NamedField prefix##ClientMacSecret(cls, "clientMacSecret", "I"); \
  NamedField prefix##ServerMacSecret(cls, "serverMacSecret", "I"); \
  NamedField prefix##ClientKey(cls, "clientKey", "I");             \
  NamedField prefix##ServerKey(cls, "serverKey", "I");             \
  NamedField prefix##ClientIv(cls, "clientIv", "[B");              \
  NamedField prefix##ServerIv(cls, "serverIv", "[B")
KEY_MAT_FIELDS(ssl3KeyMat, ssl3KeyMatClass);
KEY_MAT_FIELDS(tls12KeyMat, tls12KeyMatClass);
#undef KEY_MAT_FIELDS
// Exists in the TLS 1.2 class alone as far as these tables go, so it stands outside the shared
// macro.
NamedField tls12KeyMatPrf(tls12KeyMatClass, "prfHashMechanism", "I");

// The secrets, keys and IVs have no rows because they are results. pReturnedKeyMaterial has none
// either; encodeKeyMat sets it once the rest is in place.
const FieldRule kSsl3KeyMatFields[] = {
    {FIELD_COUNT, &ssl3KeyMatMacBits, AT(CK_SSL3_KEY_MAT_PARAMS, ulMacSizeInBits), 0, 0},
    {FIELD_COUNT, &ssl3KeyMatKeyBits, AT(CK_SSL3_KEY_MAT_PARAMS, ulKeySizeInBits), 0, 0},
    {FIELD_COUNT, &ssl3KeyMatIvBits, AT(CK_SSL3_KEY_MAT_PARAMS, ulIVSizeInBits), 0, 0},
    {FIELD_BOOL, &ssl3KeyMatExport, AT(CK_SSL3_KEY_MAT_PARAMS, bIsExport), 0, 0},
    {FIELD_BYTES_REQUIRED, &ssl3KeyMatClientRandom, AT(CK_SSL3_KEY_MAT_PARAMS, RandomInfo.pClientRandom),
     AT(CK_SSL3_KEY_MAT_PARAMS, RandomInfo.ulClientRandomLen), 0},
    {FIELD_BYTES_REQUIRED, &ssl3KeyMatServerRandom, AT(CK_SSL3_KEY_MAT_PARAMS, RandomInfo.pServerRandom),
     AT(CK_SSL3_KEY_MAT_PARAMS, RandomInfo.ulServerRandomLen), 0},
};
// The 6 counts the rows above. The four handles are listed in the order client MAC, server MAC,
// client key, server key.
const KeyMatKind kSsl3KeyMat = {
    {&ssl3KeyMatClass, sizeof(CK_SSL3_KEY_MAT_PARAMS), kSsl3KeyMatFields, 6},
    offsetof(CK_SSL3_KEY_MAT_PARAMS, ulIVSizeInBits),
    offsetof(CK_SSL3_KEY_MAT_PARAMS, pReturnedKeyMaterial),
    &ssl3KeyMatIvBits,
    {&ssl3KeyMatClientMacSecret, &ssl3KeyMatServerMacSecret, &ssl3KeyMatClientKey, &ssl3KeyMatServerKey},
    &ssl3KeyMatClientIv,
    &ssl3KeyMatServerIv};

const FieldRule kTls12KeyMatFields[] = {
    {FIELD_COUNT, &tls12KeyMatMacBits, AT(CK_TLS12_KEY_MAT_PARAMS, ulMacSizeInBits), 0, 0},
    {FIELD_COUNT, &tls12KeyMatKeyBits, AT(CK_TLS12_KEY_MAT_PARAMS, ulKeySizeInBits), 0, 0},
    {FIELD_COUNT, &tls12KeyMatIvBits, AT(CK_TLS12_KEY_MAT_PARAMS, ulIVSizeInBits), 0, 0},
    {FIELD_BOOL, &tls12KeyMatExport, AT(CK_TLS12_KEY_MAT_PARAMS, bIsExport), 0, 0},
    {FIELD_BYTES_REQUIRED, &tls12KeyMatClientRandom, AT(CK_TLS12_KEY_MAT_PARAMS, RandomInfo.pClientRandom),
     AT(CK_TLS12_KEY_MAT_PARAMS, RandomInfo.ulClientRandomLen), 0},
    {FIELD_BYTES_REQUIRED, &tls12KeyMatServerRandom, AT(CK_TLS12_KEY_MAT_PARAMS, RandomInfo.pServerRandom),
     AT(CK_TLS12_KEY_MAT_PARAMS, RandomInfo.ulServerRandomLen), 0},
    {FIELD_ULONG, &tls12KeyMatPrf, AT(CK_TLS12_KEY_MAT_PARAMS, prfHashMechanism), 0, 0},
};
#undef AT

// Seven rows, with the PRF's hash as the last. Its output structure is the same
// CK_SSL3_KEY_MAT_OUT as for SSL 3.0, so both kinds share the functions below.
const KeyMatKind kTls12KeyMat = {
    {&tls12KeyMatClass, sizeof(CK_TLS12_KEY_MAT_PARAMS), kTls12KeyMatFields, 7},
    offsetof(CK_TLS12_KEY_MAT_PARAMS, ulIVSizeInBits),
    offsetof(CK_TLS12_KEY_MAT_PARAMS, pReturnedKeyMaterial),
    &tls12KeyMatIvBits,
    {&tls12KeyMatClientMacSecret, &tls12KeyMatServerMacSecret, &tls12KeyMatClientKey, &tls12KeyMatServerKey},
    &tls12KeyMatClientIv,
    &tls12KeyMatServerIv};

// ---------------------------------------------------------------------------
// Master key derivation: the CK_VERSION the module fills lies right behind
// the structure.

size_t sizeMaster(JNIEnv* env, jobject value, const MasterKind& kind) {
  // The reserve must equal the one encodeMaster passes, or the sized block and the encoded one
  // would differ.
  return sizeByLayout(env, value, kind.layout, sizeof(CK_VERSION));
}

int encodeMaster(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch,
                 const MasterKind& kind) {
  if (!encodeByLayout(env, value, dest, room, length, mismatch, kind.layout, sizeof(CK_VERSION))) return 0;
  // The pointer is an address within this block, so the module must be given the block in place;
  // in a copy, pVersion would still point at the first one.
  store(dest + kind.versionAt, reinterpret_cast<CK_VERSION_PTR>(dest + kind.layout.structSize));
  return 1;
}

int writeBackMaster(JNIEnv* env, jobject parameter, const unsigned char* area, const MasterKind& kind) {
  // The class is tested before the field is looked up, because a field ID must not be used on an
  // object of an unrelated class.
  TestedClass cls(env, parameter, *kind.layout.cls, CKR_MECHANISM_PARAM_INVALID);
  if (!cls) return 0;
  CK_VERSION version;
  // Copied out bytewise, so the read doesn't depend on the alignment of area.
  std::memcpy(&version, area + kind.layout.structSize, sizeof version);
  jfieldID id = namedField(env, *kind.version);
  if (id == nullptr) return 0;
  // The version crosses as major * 256 + minor, so a module that reports 3 and 3 sets the field to
  // 771.
  env->SetIntField(parameter, id, jintFromVersion(version));
  return 1;
}

// ---------------------------------------------------------------------------
// Key material: a CK_SSL3_KEY_MAT_OUT right behind the structure, then the
// room of the client's and the server's IV, ulIVSizeInBits / 8 bytes each.

// The bytes of each IV, from the ivBits field; 0 with the VM's error pending
// when the field is missing, or refused when negative or not whole bytes.
int ivBytesOf(JNIEnv* env, jobject value, const KeyMatKind& kind, size_t* bytes) {
  jint bits = 0;
  if (!readIntField(env, value, *kind.ivBits, &bits)) return 0;
  // 128 bits give 16 bytes, and 0 is allowed and means no IVs. 12 or -8 is refused, and then
  // *bytes is left as it was.
  if (bits < 0 || bits % 8 != 0) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  *bytes = sizeFromJint(bits / 8);
  return 1;
}

// Room for the output structure and both IVs. Where handles and pointers have 8 bytes the
// structure takes 48, so 16-byte IVs make 48 + 2 * 16 = 80.
size_t keyMatReserve(size_t ivBytes) {
  return addSize(sizeof(CK_SSL3_KEY_MAT_OUT), mulSize(ivBytes, 2));
}

size_t sizeKeyMat(JNIEnv* env, jobject value, const KeyMatKind& kind) {
  jint bits = 0;
  // A failed read yields kSizeOverflow, not 0, so that it can't pass for a real size.
  if (!readIntField(env, value, *kind.ivBits, &bits)) return kSizeOverflow;
  // A bit count the encoder refuses needs no room.
  size_t ivBytes = (bits < 0 || bits % 8 != 0) ? 0 : sizeFromJint(bits / 8);
  // encodeKeyMat computes its reserve with the same function from the same field, which keeps the
  // two in agreement.
  return sizeByLayout(env, value, kind.layout, keyMatReserve(ivBytes));
}

int encodeKeyMat(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length, CK_RV mismatch,
                 const KeyMatKind& kind) {
  // The class is tested here as well as passed on with the layout, because ivBytesOf reads a field
  // of the object before encodeByLayout runs.
  TestedClass cls(env, value, *kind.layout.cls, mismatch);
  if (!cls) return 0;
  size_t ivBytes = 0;
  // Must come before encodeByLayout, since the reserve, and with it the place of the randoms
  // behind it, depends on the IV size.
  if (!ivBytesOf(env, value, kind, &ivBytes)) return 0;
  if (!encodeByLayout(env, value, dest, room, length, mismatch, kind.layout, keyMatReserve(ivBytes))) return 0;
  // The bit count the structure carries is the one read above.
  store(dest + kind.ivBitsAt, static_cast<CK_ULONG>(ivBytes * 8));
  unsigned char* out = dest + kind.layout.structSize;
  // Starts zeroed, so the handles hold no stale values and both IV pointers stay null when no IVs
  // are wanted.
  CK_SSL3_KEY_MAT_OUT material = {};
  if (ivBytes > 0) {
    material.pIVClient = out + sizeof(CK_SSL3_KEY_MAT_OUT);
    // The server's IV follows the client's without a gap: with a 48-byte output structure and
    // 16-byte IVs they begin at out + 48 and out + 64.
    material.pIVServer = material.pIVClient + ivBytes;
  }
  store(out, material);
  // Links the parameter to the output structure behind it; without this the module would have no
  // place to return its results.
  store(dest + kind.outAt, reinterpret_cast<CK_SSL3_KEY_MAT_OUT_PTR>(out));
  return 1;
}

// A new byte[] of n bytes from the block, into the field.
int setNewByteArrayField(JNIEnv* env, jobject obj, NamedField& field, const unsigned char* from, size_t n) {
  jfieldID id = namedField(env, field);
  if (id == nullptr) return 0;
  jsize length = 0;
  // Java array lengths are signed 32-bit, so a size that doesn't fit is refused before anything is
  // allocated.
  if (!jsizeFromSize(n, &length)) return refuse(env, CKR_MECHANISM_PARAM_INVALID);
  LocalRef array(env, env->NewByteArray(length));
  // NewByteArray has already raised an OutOfMemoryError when it returns null, so there is nothing
  // to add to it.
  if (array.get() == nullptr) return 0;
  // The bytes are copied, so the Java array stays valid after the block is gone. With n of 0 the
  // field gets an empty array, not null.
  env->SetByteArrayRegion(static_cast<jbyteArray>(array.get()), 0, length, reinterpret_cast<const jbyte*>(from));
  env->SetObjectField(obj, id, array.get());
  return 1;
}

// Sets the handles first and the IVs after them, stopping at the first failure; fields set before
// that keep their new values.
int writeBackKeyMat(JNIEnv* env, jobject parameter, const unsigned char* area, const KeyMatKind& kind) {
  TestedClass cls(env, parameter, *kind.layout.cls, CKR_MECHANISM_PARAM_INVALID);
  if (!cls) return 0;
  CK_ULONG ivBits = 0;
  // The count comes from the block, where the encoder stored the one it reserved room for. Reading
  // the Java field again could give another number if the object was changed in the meantime.
  std::memcpy(&ivBits, area + kind.ivBitsAt, sizeof ivBits);
  size_t ivBytes = encoding_detail::sizeFromUlong(ivBits / 8);
  const unsigned char* out = area + kind.layout.structSize;
  CK_SSL3_KEY_MAT_OUT material;
  std::memcpy(&material, out, sizeof material);
  // Listed in the order of kind.handles, since the loop pairs them by index.
  const CK_OBJECT_HANDLE handles[4] = {material.hClientMacSecret, material.hServerMacSecret, material.hClientKey,
                                       material.hServerKey};
  for (int i = 0; i < 4; i++) {
    jint handle = 0;
    // A handle is a CK_ULONG, which can be wider than a jint, so the conversion may fail instead
    // of storing a shortened handle.
    if (!handleToJint(env, handles[i], &handle)) return 0;
    jfieldID id = namedField(env, *kind.handles[i]);
    if (id == nullptr) return 0;
    env->SetIntField(parameter, id, handle);
  }
  // The IVs from where the encoder placed them, whatever the module did to the pointers.
  const unsigned char* clientIv = out + sizeof(CK_SSL3_KEY_MAT_OUT);
  if (!setNewByteArrayField(env, parameter, *kind.clientIv, clientIv, ivBytes)) return 0;
  // The server's IV starts where the client's ends, as encodeKeyMat laid them out; with 16-byte
  // IVs that is 16 bytes further on.
  return setNewByteArrayField(env, parameter, *kind.serverIv, clientIv + ivBytes, ivBytes);
}

}  // namespace

// The functions from here on bind the shared code to one kind. Size, encoder and write-back of a
// parameter must name the same kind, because the write-back finds the results by that kind's
// structure size and offsets.
size_t sizeSsl3MasterKeyDeriveParams(JNIEnv* env, jobject value) {
  return sizeMaster(env, value, kSsl3Master);
}
int encodeSsl3MasterKeyDeriveParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                                    CK_RV mismatch) {
  return encodeMaster(env, value, dest, room, length, mismatch, kSsl3Master);
}
int writeBackSsl3MasterKeyDeriveParams(JNIEnv* env, jobject parameter, const unsigned char* area) {
  return writeBackMaster(env, parameter, area, kSsl3Master);
}
size_t sizeTls12MasterKeyDeriveParams(JNIEnv* env, jobject value) {
  return sizeMaster(env, value, kTls12Master);
}
int encodeTls12MasterKeyDeriveParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                                     CK_RV mismatch) {
  return encodeMaster(env, value, dest, room, length, mismatch, kTls12Master);
}
int writeBackTls12MasterKeyDeriveParams(JNIEnv* env, jobject parameter, const unsigned char* area) {
  return writeBackMaster(env, parameter, area, kTls12Master);
}
// The key material functions follow the same pattern; the TLS 1.2 ones differ just in the kind
// they pass.
size_t sizeSsl3KeyMatParams(JNIEnv* env, jobject value) {
  return sizeKeyMat(env, value, kSsl3KeyMat);
}
int encodeSsl3KeyMatParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                           CK_RV mismatch) {
  return encodeKeyMat(env, value, dest, room, length, mismatch, kSsl3KeyMat);
}
int writeBackSsl3KeyMatParams(JNIEnv* env, jobject parameter, const unsigned char* area) {
  return writeBackKeyMat(env, parameter, area, kSsl3KeyMat);
}
size_t sizeTls12KeyMatParams(JNIEnv* env, jobject value) {
  return sizeKeyMat(env, value, kTls12KeyMat);
}
int encodeTls12KeyMatParams(JNIEnv* env, jobject value, unsigned char* dest, size_t room, CK_ULONG* length,
                            CK_RV mismatch) {
  return encodeKeyMat(env, value, dest, room, length, mismatch, kTls12KeyMat);
}
int writeBackTls12KeyMatParams(JNIEnv* env, jobject parameter, const unsigned char* area) {
  return writeBackKeyMat(env, parameter, area, kTls12KeyMat);
}
