package com.ostrel.pkcs11.provider;

import java.util.ArrayList;
import java.util.List;

/** A Cryptoki template under construction: the parallel arrays the host layer takes. */
final class Template {
    private final List<Integer> types = new ArrayList<>();
    private final List<Object> values = new ArrayList<>();

    Template with(int type, Object value) {
        types.add(type);
        values.add(value);
        return this;
    }

    int[] types() {
        int[] out = new int[types.size()];
        for (int i = 0; i < out.length; i++) out[i] = types.get(i);
        return out;
    }

    Object[] values() { return values.toArray(); }
}
