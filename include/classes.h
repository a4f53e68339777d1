// The classes that several parts of the bridge find by name: one remembered
// lookup each (lookup.h), defined in src/frame/classes.cpp.
#ifndef OSTREL_CLASSES_H
#define OSTREL_CLASSES_H

#include "lookup.h"

// The host classes of the handle chain and the signatures of their link fields.
#define CLASS_PKCS11 "com/ostrel/pkcs11/nat/NativePKCS11"
#define CLASS_SLOT "com/ostrel/pkcs11/nat/NativePKCS11Slot"
#define CLASS_SESSION "com/ostrel/pkcs11/nat/NativePKCS11Session"
#define CLASS_OBJECT "com/ostrel/pkcs11/nat/NativePKCS11Object"
#define SIG_PKCS11 "Lcom/ostrel/pkcs11/nat/NativePKCS11;"
#define SIG_SLOT "Lcom/ostrel/pkcs11/nat/NativePKCS11Slot;"
#define SIG_SESSION "Lcom/ostrel/pkcs11/nat/NativePKCS11Session;"

extern NamedClass booleanClass;        // java.lang.Boolean
extern NamedClass integerClass;        // java.lang.Integer
extern NamedClass stringClass;         // java.lang.String
extern NamedClass dateClass;           // java.util.Date
extern NamedClass bigIntegerClass;     // java.math.BigInteger
extern NamedClass byteArrayClass;      // byte[]
extern NamedClass intArrayClass;       // int[]
extern NamedClass objectArrayClass;    // Object[]
extern NamedClass nativeModuleClass;   // NativePKCS11
extern NamedClass nativeSlotClass;     // NativePKCS11Slot
extern NamedClass nativeSessionClass;  // NativePKCS11Session
extern NamedClass nativeObjectClass;   // NativePKCS11Object

#endif  // OSTREL_CLASSES_H
