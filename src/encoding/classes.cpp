// The parameter classes the encoders test values against, and the methods
// they call on values, each found by name once and remembered (lookup.h).
#include "encoding_detail.h"

namespace encoding_detail {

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

NamedMethod integerIntValue(integerClass, "intValue", "()I");
NamedMethod booleanBooleanValue(booleanClass, "booleanValue", "()Z");
NamedMethod dateGetTime(dateClass, "getTime", "()J");
NamedMethod bigIntegerBitLength(bigIntegerClass, "bitLength", "()I");
NamedMethod bigIntegerToByteArray(bigIntegerClass, "toByteArray", "()[B");

}  // namespace encoding_detail
