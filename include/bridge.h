// What every source of the bridge includes: the Cryptoki declarations, the
// export macro, and the headers of the frame by concern (errors, conversions,
// guards, JNI helpers, the handle chain, remembered lookups, the classes
// found by name, the contract texts).
#ifndef OSTREL_BRIDGE_H
#define OSTREL_BRIDGE_H

#include <jni.h>

#include "classes.h"
#include "conversions.h"
#include "cryptoki.h"
#include "errors.h"
#include "guards.h"
#include "handles.h"
#include "jni_helpers.h"
#include "lookup.h"
#include "messages.h"

// Exported JNI entry points: C linkage, default visibility, nothing else leaves the library.
#define BRIDGE_EXPORT extern "C" JNIEXPORT

#endif  // OSTREL_BRIDGE_H
