/**
 * The binding itself: a bound module ({@link com.ostrel.pkcs11.nat.NativePKCS11}), its slots
 * ({@link com.ostrel.pkcs11.nat.NativePKCS11Slot}), sessions
 * ({@link com.ostrel.pkcs11.nat.NativePKCS11Session}, where the cryptographic operations are) and
 * objects ({@link com.ostrel.pkcs11.nat.NativePKCS11Object}), each a thin Java object over the
 * module's handles.
 *
 * <p>A typical program binds the module, picks the first slot with an initialised token, opens a
 * R/W session in try-with-resources, logs in and works:
 * <pre>{@code
 * NativePKCS11 module = NativePKCS11.bind("/usr/lib/softhsm/libsofthsm2.so");
 * for (PKCS11Slot s : module.getSlotList(true)) {
 *     NativePKCS11Slot slot = (NativePKCS11Slot) s;
 *     if ((slot.getTokenInfo().getFlags() & TOKEN_CKF_TOKEN_INITIALIZED) == 0) continue;
 *     try (NativePKCS11Session session = slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null)) {
 *         session.login(false, pin);
 *         // digestInit/digest, encryptInit/encrypt, signInit/sign, generateKey, ...
 *     }
 *     break;
 * }
 * }</pre>
 *
 * <p>The first use of a class of this package loads the bridge, {@code libpkcs11.so}: the file
 * named by the system property {@code com.ostrel.pkcs11.library} if set; otherwise the library
 * {@code pkcs11} on {@code java.library.path} (where the Debian package installs it), then beside
 * the jar (the JNI folder of the prefix the jar is installed in, then the jar's own folder), then
 * the copy the platform jar carries. Empty and relative entries of {@code java.library.path} are
 * passed over, never taken as the working folder. A file is taken only when its path, resolved
 * once, holds no symbolic link of another user and every folder from the root down, and the file
 * itself, belong to this user or root and are writable by nobody else (sticky folders such as
 * {@code /tmp} excepted); what is loaded is then a private copy, so that no change after the
 * check can change what runs. When none loads, the {@link java.lang.UnsatisfiedLinkError} lists
 * every place tried and why each failed.
 */
package com.ostrel.pkcs11.nat;
