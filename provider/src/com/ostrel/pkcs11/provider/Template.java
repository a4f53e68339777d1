package com.ostrel.pkcs11.provider;

import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * A Cryptoki template under construction: each attribute once (a later value replaces an earlier
 * one), handed to the host layer as its parallel arrays. It remembers which attributes the
 * configuration's {@code attributes} blocks gave, so that a refusal can name them.
 */
final class Template {
    private final Map<Integer, Object> attributes = new LinkedHashMap<>();
    private final Map<Integer, Object> configured = new LinkedHashMap<>();
    private String configuredFor = "";

    Template with(int type, Object value) {
        attributes.put(type, value);
        configured.remove(type);
        return this;
    }

    /** Sets the configuration's attributes for objects of this description ("generated secret keys"). */
    Template configured(Map<Integer, Object> values, String objects) {
        attributes.putAll(values);
        configured.putAll(values);
        if (!values.isEmpty()) configuredFor = objects;
        return this;
    }

    /** Removes an attribute. */
    Template drop(int type) {
        attributes.remove(type);
        configured.remove(type);
        return this;
    }

    /** Adds this template's attributes to another, as the provider's own. */
    void copyInto(Template other) {
        attributes.forEach(other::with);
    }

    /** Whether a CK_BBOOL attribute is set to true. */
    boolean isTrue(int type) { return Boolean.TRUE.equals(attributes.get(type)); }

    /** The attributes that came from the configuration and are still in the template. */
    Map<Integer, Object> configured() { return Collections.unmodifiableMap(configured); }

    /** The objects the configured attributes were looked up for. */
    String configuredFor() { return configuredFor; }

    int[] types() {
        int[] out = new int[attributes.size()];
        int i = 0;
        for (int t : attributes.keySet()) out[i++] = t;
        return out;
    }

    Object[] values() { return attributes.values().toArray(); }
}
