package com.ostrel.pkcs11.bench;

/** The bridge, from Java through the host layer, bound through the 2.01 adapter. */
public final class BridgeBench {
    private BridgeBench() {}

    public static void main(String[] args) throws Exception {
        BridgeOps bridge = new BridgeOps();
        Harness harness = new Harness("bridge");
        harness.measure(Floor.op());
        for (Harness.Op op : bridge.ops()) harness.measure(op);
        harness.write();
        bridge.session.logout();
        bridge.session.close();
    }
}
