/*
 * Machine-dependent JNI definitions for the 32-bit Windows (i686) build of
 * the bridge. The JDK on the build machine carries only the Linux variant of
 * this header, so the cross-build puts this directory ahead of the JDK's
 * include/ (and never adds include/linux). jni.h includes it by this name.
 *
 * On this target a long is 32 bits, as in the Windows JDK's own headers, so
 * jint is a long there and code that mixes int and jint pointers is caught.
 */
#ifndef OSTREL_CROSS_JNI_MD_H
#define OSTREL_CROSS_JNI_MD_H

#if !defined(_WIN32)
#error "cross/include/jni_md.h is for Windows targets only"
#endif

/* Native methods are exported from the DLL and use the standard calling
 * convention (callee pops its arguments), as the 32-bit Windows VM calls them. */
#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;        /* 32 bits */
typedef long long jlong;  /* 64 bits */
typedef signed char jbyte;

#endif /* OSTREL_CROSS_JNI_MD_H */
