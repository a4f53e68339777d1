package com.ostrel.pkcs11.provider;

import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * One {@code attributes(operation, class, keyType) = { ... }} block of a configuration: the
 * attributes to put into the templates of the objects it matches.
 *
 * <p>Values are {@link Boolean} (true/false), {@link Integer} (a CK_ULONG, its 32 bits) or
 * {@code byte[]}; a null value ({@code null} in the configuration) takes out what an earlier
 * block gave that attribute. Blocks apply in the order the configuration gives them; a later
 * block's value for an attribute replaces an earlier one's. {@link #collect} resolves them, so
 * what it returns holds no null.
 *
 * @param operation {@link #GENERATE}, {@link #IMPORT} or {@link #ANY}
 * @param objectClass the CKO_ class the block applies to, or null for any ({@code *})
 * @param keyType the CKK_ type the block applies to, or null for any ({@code *})
 * @param values attribute type to value, in the order written
 */
public record AttributeRule(String operation, Integer objectClass, Integer keyType, Map<Integer, Object> values) {
    /** Objects the provider generates (key generation, key-pair generation, derivation, unwrap). */
    public static final String GENERATE = "generate";
    /** Objects the provider creates from a software key (imports and KeyStore writes). */
    public static final String IMPORT = "import";
    /** Both of the above ({@code *}). */
    public static final String ANY = "*";

    /**
     * A rule with its values copied and made unmodifiable.
     *
     * @param operation {@link #GENERATE}, {@link #IMPORT} or {@link #ANY}
     * @param objectClass the CKO_ class, or null for any
     * @param keyType the CKK_ type, or null for any
     * @param values attribute type to value
     */
    public AttributeRule {
        values = Collections.unmodifiableMap(new LinkedHashMap<>(values));
    }

    /**
     * Whether this block applies to an object.
     *
     * @param op {@link #GENERATE} or {@link #IMPORT}
     * @param cls the object's CKO_ class
     * @param type the object's CKK_ key type
     * @return true when it applies
     */
    public boolean matches(String op, int cls, int type) {
        return (ANY.equals(operation) || operation.equals(op))
                && (objectClass == null || objectClass == cls)
                && (keyType == null || keyType == type);
    }

    /**
     * The attributes a list of blocks gives an object, later blocks overriding earlier ones.
     *
     * @param rules the blocks in configuration order
     * @param op {@link #GENERATE} or {@link #IMPORT}
     * @param cls the object's CKO_ class
     * @param type the object's CKK_ key type
     * @return attribute type to value (Boolean, Integer or byte[], never null), possibly empty
     */
    public static Map<Integer, Object> collect(List<AttributeRule> rules, String op, int cls, int type) {
        Map<Integer, Object> out = new LinkedHashMap<>();
        for (AttributeRule r : rules) {
            if (!r.matches(op, cls, type)) continue;
            for (Map.Entry<Integer, Object> e : r.values().entrySet()) {
                if (e.getValue() == null) {
                    out.remove(e.getKey());
                } else {
                    out.put(e.getKey(), e.getValue());
                }
            }
        }
        return out;
    }
}
