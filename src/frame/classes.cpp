// The classes that several parts of the bridge find by name (classes.h).
#include "classes.h"

NamedClass booleanClass("java/lang/Boolean");
NamedClass integerClass("java/lang/Integer");
NamedClass stringClass("java/lang/String");
NamedClass dateClass("java/util/Date");
NamedClass bigIntegerClass("java/math/BigInteger");
NamedClass byteArrayClass("[B");
NamedClass intArrayClass("[I");
NamedClass objectArrayClass("[Ljava/lang/Object;");
NamedClass nativeModuleClass(CLASS_PKCS11);
NamedClass nativeSlotClass(CLASS_SLOT);
NamedClass nativeSessionClass(CLASS_SESSION);
NamedClass nativeObjectClass(CLASS_OBJECT);
