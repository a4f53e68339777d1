package com.ostrel.pkcs11.e2e;

import java.util.ArrayList;
import java.util.List;

/** An attribute template built up pair by pair, handed to the bridge as its two parallel arrays. */
final class Template {
    private final List<Integer> types = new ArrayList<>();
    private final List<Object> values = new ArrayList<>();

    static Template of() {
        return new Template();
    }

    Template with(int type, Object value) {
        types.add(type);
        values.add(value);
        return this;
    }

    /** Sets an attribute: replaces the value of a type already in the template, else adds the pair. */
    Template set(int type, Object value) {
        int at = types.indexOf(type);
        if (at < 0) return with(type, value);
        values.set(at, value);
        return this;
    }

    int[] types() {
        return types.stream().mapToInt(Integer::intValue).toArray();
    }

    Object[] values() {
        return values.toArray();
    }
}
