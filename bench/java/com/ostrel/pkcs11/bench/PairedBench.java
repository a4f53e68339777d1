package com.ostrel.pkcs11.bench;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The bridge and the JDK's wrapper in one process, on one module instance:
 * each operation's repeats are taken in turn, so that each ratio bridge / JDK
 * wrapper compares two repeats made side by side. The bridge binds the module
 * (through the adapter, which opens the same SoftHSM2 library) and logs in;
 * the wrapper shares that initialisation and login. Each side searches for
 * objects of its own label. Run with --add-exports
 * jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED; BENCH_MODULE
 * names the adapter for the bridge, BENCH_JDK_MODULE SoftHSM2 for the wrapper.
 */
public final class PairedBench {
    private PairedBench() {}

    public static void main(String[] args) throws Exception {
        BridgeOps bridge = new BridgeOps(Harness.SEARCH_LABEL + " (bridge)");
        JdkOps jdk = new JdkOps(Harness.env("BENCH_JDK_MODULE"), true, Harness.SEARCH_LABEL + " (JDK wrapper)");
        Map<String, Harness.Op> jdkOps = new LinkedHashMap<>();
        for (Harness.Op op : jdk.ops()) jdkOps.put(op.name, op);

        Harness harness = new Harness("bridge");
        for (Harness.Op op : bridge.ops()) {
            Harness.Op peer = jdkOps.get(op.name);
            if (peer != null) harness.measurePaired(op, peer, "jdk");
        }
        harness.write();
        jdk.p11.C_CloseSession(jdk.session);
        bridge.session.logout();
        bridge.session.close();
    }
}
