// The operating system's dynamic loader, pages and locks, behind small calls.
#ifndef OSTREL_PLATFORM_H
#define OSTREL_PLATFORM_H

#include <cstddef>

#include "cryptoki.h"

// Loads a library by file name (NUL-terminated, handed over unchanged); null on failure.
void* loadLibrary(const char* fileName);
// Looks up an exported symbol; null when missing.
void* lookupSymbol(void* library, const char* name);

// Zeroed memory straight from the system, for large scratch blocks: pages
// are only committed once written, and releasePages hands them back whole,
// so their contents leave the process with them. Null on failure.
void* reservePages(size_t size);
void releasePages(void* pages, size_t size);

// Memory for large byte windows, which are written whole at once: pages
// that the system may back with huge pages where it offers them, so that a
// window of a megabyte costs a fault or two instead of hundreds. Null on
// failure.
void* reserveLargePages(size_t size);
void releaseLargePages(void* pages, size_t size);
// The bytes reserveLargePages(size) maps: size rounded up to whole huge
// pages, all of them usable (and released by releaseLargePages(pages, size)
// or releaseLargePages(pages, largePagesSpan(size)) alike).
size_t largePagesSpan(size_t size);

// The number of processors this process may run on (at least 1).
unsigned processorCount();

// Keeps the bridge's own library loaded until the process ends, however
// often it is unloaded from Java (its class loader collected): code of its
// that a module was handed stays callable. 1 once pinned, 0 on failure.
int pinBridge();

// Mutex callbacks for modules that cannot lock on their own (CK_C_INITIALIZE_ARGS).
CK_RV CK_CALL createMutex(CK_VOID_PTR_PTR mutex);
CK_RV CK_CALL destroyMutex(CK_VOID_PTR mutex);
CK_RV CK_CALL lockMutex(CK_VOID_PTR mutex);
CK_RV CK_CALL unlockMutex(CK_VOID_PTR mutex);

#endif  // OSTREL_PLATFORM_H
