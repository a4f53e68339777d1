package com.ostrel.pkcs11.bench;

/**
 * The JDK's built-in Cryptoki wrapper on the token, alone in its process. Run with
 * --add-exports jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED.
 */
public final class JdkWrapperBench {
    private JdkWrapperBench() {}

    public static void main(String[] args) throws Exception {
        JdkOps jdk = new JdkOps(Harness.env("BENCH_MODULE"), false, Harness.SEARCH_LABEL);
        Harness harness = new Harness("jdk");
        harness.measure(Floor.op());
        for (Harness.Op op : jdk.ops()) harness.measure(op);
        harness.write();
        jdk.p11.C_Logout(jdk.session);
        jdk.p11.C_CloseSession(jdk.session);
    }
}
