package com.ostrel.pkcs11.testfixtures;

import java.lang.ref.WeakReference;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * Binds a module through host classes of a class loader of their own, so
 * that the bridge is loaded for that loader alone and unloaded when it is
 * collected. No host class is named here: this class's own loader must
 * never load them (the bridge can be loaded for one loader at a time).
 */
public final class Unloading {
    private Unloading() {}

    /**
     * Binds a module from a new class loader over the host jar and lets go of
     * everything but a weak reference to the loader.
     *
     * @param modulePath the module to bind
     * @return the loader, weakly
     * @throws Exception when the host classes cannot be had or binding fails
     */
    public static WeakReference<ClassLoader> bindInOwnLoader(String modulePath) throws Exception {
        String resource = "com/ostrel/pkcs11/nat/NativePKCS11.class";
        String where = ClassLoader.getSystemResource(resource).toString();
        URL jar = new URL(where.substring("jar:".length(), where.indexOf("!/")));
        URLClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
        Class<?> module = Class.forName("com.ostrel.pkcs11.nat.NativePKCS11", true, loader);
        if (module.getClassLoader() != loader) throw new IllegalStateException("host classes from another loader");
        module.getConstructor(String.class).newInstance(modulePath);
        loader.close();
        return new WeakReference<>(loader);
    }

    /**
     * Collects until the reference is cleared.
     *
     * @param ref the reference
     * @param millis how long to try
     * @return whether it was cleared
     * @throws InterruptedException when interrupted
     */
    public static boolean collect(WeakReference<?> ref, long millis) throws InterruptedException {
        long end = System.nanoTime() + millis * 1_000_000L;
        while (ref.get() != null && System.nanoTime() < end) {
            System.gc();
            Thread.sleep(20);
        }
        return ref.get() == null;
    }
}
