// The parameter classes the encoders test values against, and the methods
// they read and call on values, each found by name once and remembered
// (lookup.h).
#include "encoding_detail.h"

namespace encoding_detail {

// Each object here is the single definition behind an extern in encoding_detail.h and ties one
// host class name to the lookups that TestedClass, isInstanceOf and the fields below make through
// it. A class added here needs its CLASS_ macro and its extern there as well.
NamedClass rc2Class(CLASS_RC2);
NamedClass rc2CbcClass(CLASS_RC2_CBC);
NamedClass rc2GenMacClass(CLASS_RC2_GENMAC);
NamedClass rc5Class(CLASS_RC5);
NamedClass rc5CbcClass(CLASS_RC5_CBC);
NamedClass rc5GenMacClass(CLASS_RC5_GENMAC);
NamedClass pbeClass(CLASS_PBE);
NamedClass rsaPkcsPssClass(CLASS_RSA_PKCS_PSS);
NamedClass rsaPkcsOaepClass(CLASS_RSA_PKCS_OAEP);
NamedClass gcmClass(CLASS_GCM);
NamedClass aesCtrClass(CLASS_AES_CTR);
NamedClass ecdh1DeriveClass(CLASS_ECDH1_DERIVE);
NamedClass eddsaClass(CLASS_EDDSA);
NamedClass chaCha20Poly1305Class(CLASS_CHACHA20_POLY1305);
NamedClass chaCha20Class(CLASS_CHACHA20);
NamedClass hkdfClass(CLASS_HKDF);
NamedClass ccmClass(CLASS_CCM);
NamedClass keyDerivationStringClass(CLASS_KEY_DERIVATION_STRING);
NamedClass desCbcEncryptDataClass(CLASS_DES_CBC_ENCRYPT_DATA);
NamedClass aesCbcEncryptDataClass(CLASS_AES_CBC_ENCRYPT_DATA);
NamedClass pkcs5Pbkd2Class(CLASS_PKCS5_PBKD2);
NamedClass ssl3MasterKeyDeriveClass(CLASS_SSL3_MASTER_KEY_DERIVE);
NamedClass ssl3KeyMatClass(CLASS_SSL3_KEY_MAT);
NamedClass tls12MasterKeyDeriveClass(CLASS_TLS12_MASTER_KEY_DERIVE);
NamedClass tls12KeyMatClass(CLASS_TLS12_KEY_MAT);
NamedClass tlsMacClass(CLASS_TLS_MAC);
NamedClass tlsKdfClass(CLASS_TLS_KDF);
// The two key derivation classes have no fields in the list below: kdf_params.cpp declares theirs,
// together with the class of their data parameter entries, which has no object here.
NamedClass sp800108KdfClass(CLASS_SP800_108_KDF);
NamedClass sp800108FeedbackKdfClass(CLASS_SP800_108_FEEDBACK_KDF);

// The last argument is the JNI type descriptor: "I" is an int and "[B" a byte[]. Name and
// descriptor must both match the Java declaration, or the lookup fails with the VM's error
// pending. The descriptor also fixes the reader: "I" goes with readIntField, "[B" with
// readByteArrayField.
NamedField objectObjectID(nativeObjectClass, "objectID", "I");
NamedField rc2Bits(rc2Class, "bits", "I");
NamedField rc2CbcIv(rc2CbcClass, "iv", "[B");
NamedField rc2GenMacMacLength(rc2GenMacClass, "macLength", "I");
NamedField rc5WordSize(rc5Class, "wordSize", "I");
NamedField rc5Rounds(rc5Class, "rounds", "I");
NamedField rc5CbcIv(rc5CbcClass, "iv", "[B");
NamedField rc5GenMacMacLength(rc5GenMacClass, "macLength", "I");
NamedField pbeIv(pbeClass, "iv", "[B");
NamedField pbePassword(pbeClass, "password", "[B");
NamedField pbeSalt(pbeClass, "salt", "[B");
NamedField pbeIterations(pbeClass, "iterations", "I");
NamedField pssHashAlg(rsaPkcsPssClass, "hashAlg", "I");
NamedField pssMgf(rsaPkcsPssClass, "mgf", "I");
NamedField pssSaltLength(rsaPkcsPssClass, "saltLength", "I");
NamedField oaepHashAlg(rsaPkcsOaepClass, "hashAlg", "I");
NamedField oaepMgf(rsaPkcsOaepClass, "mgf", "I");
NamedField oaepSource(rsaPkcsOaepClass, "source", "I");
NamedField oaepSourceData(rsaPkcsOaepClass, "sourceData", "[B");
NamedField gcmTagBits(gcmClass, "tagBits", "I");
NamedField gcmIv(gcmClass, "iv", "[B");
NamedField gcmAad(gcmClass, "aad", "[B");
NamedField ctrCounterBits(aesCtrClass, "counterBits", "I");
NamedField ctrCounterBlock(aesCtrClass, "counterBlock", "[B");
NamedField ecdhKdf(ecdh1DeriveClass, "kdf", "I");
NamedField ecdhSharedData(ecdh1DeriveClass, "sharedData", "[B");
NamedField ecdhPublicData(ecdh1DeriveClass, "publicData", "[B");

NamedMethod integerIntValue(integerClass, "intValue", "()I");
NamedMethod booleanBooleanValue(booleanClass, "booleanValue", "()Z");
NamedMethod dateGetTime(dateClass, "getTime", "()J");
// bigIntegerSize turns this bit length into the byte count of toByteArray, sign bit included: 127
// has 7 bits and takes (7 + 8) / 8 = 1 byte, 255 has 8 bits and takes 2, the first of them zero.
NamedMethod bigIntegerBitLength(bigIntegerClass, "bitLength", "()I");
NamedMethod bigIntegerToByteArray(bigIntegerClass, "toByteArray", "()[B");

}  // namespace encoding_detail
