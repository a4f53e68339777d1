package com.ostrel.pkcs11.bench;

/**
 * The JNI floor: an empty instance method of the bench's own library (the
 * file named by BENCH_FLOOR_LIBRARY), the cost of a call into native code and
 * back with nothing done there.
 */
final class Floor {
    static {
        System.load(Harness.env("BENCH_FLOOR_LIBRARY"));
    }

    native void empty();

    /** Minor page faults of the calling thread so far (-1 when unknown). */
    static native long minorFaults();

    static Harness.Op op() {
        Floor floor = new Floor();
        return new Harness.Op("jni_empty") {
            @Override
            void run(int n) {
                for (int i = 0; i < n; i++) floor.empty();
            }
        };
    }
}
