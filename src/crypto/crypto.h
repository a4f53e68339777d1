// Shared pieces of the cryptographic operations.
#ifndef OSTREL_CRYPTO_CRYPTO_H
#define OSTREL_CRYPTO_CRYPTO_H

#include "bridge.h"

// The output length a module left after a successful call, as the Java
// result. The module was given `room` bytes; a length beyond that would
// promise the caller bytes that were never written into its array, so it is
// refused with `message` (raised, 0).
int outputLengthToJint(JNIEnv* env, CK_ULONG length, jint room, jint* result, const char* message);

#endif  // OSTREL_CRYPTO_CRYPTO_H
