package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Constants;
import java.io.IOException;
import java.io.StreamTokenizer;
import java.io.StringReader;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.InvalidParameterException;
import java.util.Collections;
import java.util.LinkedHashSet;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

/**
 * How a provider reaches its token: the module, the slot, which mechanisms to use.
 *
 * <p>Built programmatically ({@link #builder()}) or read from the configuration text that
 * {@link java.security.Provider#configure(String)} takes: either a file name or, starting with
 * {@code --}, the text itself. The text uses the keys of the JDK's own PKCS #11 provider where
 * they mean the same, so an existing configuration file carries over:
 *
 * <pre>
 * name = SoftHSM                      # the provider is called OstrelPKCS11-SoftHSM
 * library = /usr/lib/softhsm/libsofthsm2.so
 * slot = 0x5d58395e                   # or slotListIndex = 0, or tokenLabel = "my token"
 * enabledMechanisms = { CKM_RSA_PKCS CKM_SHA256_RSA_PKCS }
 * disabledMechanisms = { CKM_SHA_1 }
 * nssArgs = "configdir='sql:/tmp/db'" # or initString = "..."; for NSS's software token
 * </pre>
 *
 * <p>Keys of the JDK provider that have no meaning here ({@code attributes},
 * {@code handleStartupErrors}, {@code explicitCancel}, {@code omitInitialize},
 * {@code showInfo}, {@code keyStoreCompatibilityMode}, {@code nssSecmodDirectory},
 * {@code nssLibraryDirectory}, {@code nssModule}, {@code nssDbMode}, {@code nssNetscapeDbWorkaround},
 * {@code allowSingleThreadedModules}, {@code destroyTokenAfterLogout},
 * {@code useEcX963Encoding}) are accepted and ignored; an unknown key is an error.
 * Our own keys: {@code tokenLabel}, {@code initString}, {@code maxSessions},
 * {@code idleOperationTimeout} (seconds an unfinished operation may hold a session without a
 * call, 60 unless set) and {@code trustAllCertificates} ({@code true} to make the KeyStore
 * trust certificates that are not marked CKA_TRUSTED; {@code false} unless set).
 */
public final class ProviderConfig {
    private final String name;
    private final String description;
    private final String library;
    private final String initString;
    private final Integer slotId;
    private final Integer slotListIndex;
    private final String tokenLabel;
    private final Set<Integer> enabledMechanisms;
    private final Set<Integer> disabledMechanisms;
    private final int maxSessions;
    private final int idleOperationTimeout;
    private final boolean trustAllCertificates;

    private ProviderConfig(Builder b) {
        this.name = b.name;
        this.description = b.description;
        this.library = b.library;
        this.initString = b.initString;
        this.slotId = b.slotId;
        this.slotListIndex = b.slotListIndex;
        this.tokenLabel = b.tokenLabel;
        this.enabledMechanisms = b.enabled == null ? null : Collections.unmodifiableSet(new LinkedHashSet<>(b.enabled));
        this.disabledMechanisms = Collections.unmodifiableSet(new LinkedHashSet<>(b.disabled));
        this.maxSessions = b.maxSessions;
        this.idleOperationTimeout = b.idleOperationTimeout;
        this.trustAllCertificates = b.trustAllCertificates;
    }

    /**
     * A builder for a configuration in code.
     *
     * @return a new builder, with no library set
     */
    public static Builder builder() {
        return new Builder();
    }

    /**
     * The name suffix: the provider is called {@code OstrelPKCS11-}<i>name</i>.
     *
     * @return the suffix, or null for none
     */
    public String name() { return name; }

    /**
     * The provider's description, or null for the default one.
     *
     * @return the description
     */
    public String description() { return description; }

    /**
     * The Cryptoki module's path.
     *
     * @return the path
     */
    public String library() { return library; }

    /**
     * The module's initialisation string (NSS's {@code configdir=...}), or null.
     *
     * @return the string
     */
    public String initString() { return initString; }

    /**
     * The slot's Cryptoki ID, or null when the slot is chosen otherwise.
     *
     * @return the ID
     */
    public Integer slotId() { return slotId; }

    /**
     * The slot's index in the list of slots with a token, or null.
     *
     * @return the index
     */
    public Integer slotListIndex() { return slotListIndex; }

    /**
     * The label of the token to use, or null.
     *
     * @return the label, without its padding blanks
     */
    public String tokenLabel() { return tokenLabel; }

    /**
     * The mechanisms the provider may use, or null for all the token lists.
     *
     * @return the mechanism types
     */
    public Set<Integer> enabledMechanisms() { return enabledMechanisms; }

    /**
     * The mechanisms the provider never uses.
     *
     * @return the mechanism types
     */
    public Set<Integer> disabledMechanisms() { return disabledMechanisms; }

    /**
     * The most sessions the provider opens for operations; 0 for the token's limit (or a default
     * when the token has none).
     *
     * @return the limit
     */
    public int maxSessions() { return maxSessions; }

    /**
     * How long, in seconds, an unfinished multi-part operation (a Cipher, Mac or MessageDigest
     * given data and not finished) may hold its session without a call. After that the session
     * is taken back and closed, and the operation's next call fails with an
     * {@code IllegalStateException}; the operation must be initialised again.
     *
     * @return the time in seconds, at least 1; 60 unless set
     */
    public int idleOperationTimeout() { return idleOperationTimeout; }

    /**
     * Whether the KeyStore lists the token's certificates that are not marked CKA_TRUSTED (and
     * belong to no key entry) as trusted-certificate entries. Off unless set: anyone who can
     * open the token without its PIN can write a public certificate, while only the security
     * officer can mark one trusted.
     *
     * @return true when every certificate is trusted
     */
    public boolean trustAllCertificates() { return trustAllCertificates; }

    /**
     * The configuration's {@code attributes} blocks, in the order written.
     *
     * @return the blocks, possibly empty
     */
    public java.util.List<AttributeRule> attributeRules() { return java.util.List.of(); }

    /**
     * The attributes the configuration gives an object the provider makes.
     *
     * @param operation {@link AttributeRule#GENERATE} or {@link AttributeRule#IMPORT}
     * @param objectClass the object's CKO_ class
     * @param keyType the object's CKK_ key type
     * @return attribute type to value (Boolean, Integer or byte[]), possibly empty
     */
    public Map<Integer, Object> attributesFor(String operation, int objectClass, int keyType) {
        return AttributeRule.collect(attributeRules(), operation, objectClass, keyType);
    }

    /**
     * Whether the configuration allows a mechanism.
     *
     * @param mechanism the mechanism type
     * @return false when it is disabled, or when an enabled list exists without it
     */
    public boolean allows(int mechanism) {
        if (disabledMechanisms.contains(mechanism)) return false;
        return enabledMechanisms == null || enabledMechanisms.contains(mechanism);
    }

    @Override
    public String toString() {
        return "ProviderConfig[name=" + name + ", library=" + library + ", slot="
                + (slotId != null ? "0x" + Integer.toHexString(slotId) : slotListIndex != null ? "#" + slotListIndex
                        : tokenLabel != null ? "\"" + tokenLabel + "\"" : "#0")
                + "]";
    }

    /**
     * Reads a configuration: a file's path, or the text itself after {@code --}, as
     * {@link java.security.Provider#configure(String)} takes it.
     *
     * @param arg the file name or {@code --} and the text
     * @return the configuration
     * @throws InvalidParameterException when the file cannot be read or the text is malformed;
     *         the message says where
     */
    public static ProviderConfig parse(String arg) {
        if (arg == null) throw new InvalidParameterException("no configuration given");
        String text;
        String origin;
        if (arg.startsWith("--")) {
            text = arg.substring(2);
            origin = "configuration text";
        } else {
            try {
                text = Files.readString(Path.of(arg.trim()), StandardCharsets.UTF_8);
            } catch (IOException e) {
                InvalidParameterException ipe = new InvalidParameterException(
                        "cannot read the configuration file " + arg + ": " + e.getMessage());
                ipe.initCause(e);
                throw ipe;
            }
            origin = arg;
        }
        try {
            return parseText(text);
        } catch (IOException | IllegalArgumentException e) {
            InvalidParameterException ipe = new InvalidParameterException(origin + ": " + e.getMessage());
            ipe.initCause(e);
            throw ipe;
        }
    }

    private static final Set<String> IGNORED_KEYS = Set.of("attributes", "handlestartuperrors", "explicitcancel",
            "omitinitialize", "showinfo", "keystorecompatibilitymode", "nsssecmoddirectory", "nsslibrarydirectory",
            "nssmodule", "nssdbmode", "nssnetscapedbworkaround", "allowsinglethreadedmodules", "insertionchecktime",
            "destroytokenafterlogout", "nssuseSecmod".toLowerCase(Locale.ROOT), "nssusesecmodtrust",
            "nssoptimizespace", "usex963encoding", "useecx963encoding", "functionlist", "cleaner.shortinterval",
            "cleaner.longinterval");

    private static ProviderConfig parseText(String text) throws IOException {
        StreamTokenizer st = new StreamTokenizer(new StringReader(text));
        st.resetSyntax();
        st.wordChars(0x21, 0xFF);
        st.whitespaceChars(0, ' ');
        st.commentChar('#');
        st.eolIsSignificant(false);
        st.quoteChar('"');
        st.ordinaryChar('=');
        st.ordinaryChar('{');
        st.ordinaryChar('}');
        Builder b = builder();
        while (st.nextToken() != StreamTokenizer.TT_EOF) {
            if (st.ttype != StreamTokenizer.TT_WORD) throw new IllegalArgumentException("key expected, line " + st.lineno());
            String key = st.sval;
            String lower = key.toLowerCase(Locale.ROOT);
            if (lower.startsWith("attributes")) {
                // attributes(...) = { ... }: a template for generated keys; the provider's own apply.
                skipToEquals(st);
                skipValue(st);
                continue;
            }
            expect(st, '=', key);
            switch (lower) {
                case "name": b.name(word(st, key)); break;
                case "description": b.description(word(st, key)); break;
                case "library": b.library(word(st, key)); break;
                case "nssargs":
                case "initstring": b.initString(word(st, key)); break;
                case "slot": b.slotId(number(word(st, key), key)); break;
                case "slotlistindex": b.slotListIndex(number(word(st, key), key)); break;
                case "tokenlabel": b.tokenLabel(word(st, key)); break;
                case "maxsessions": b.maxSessions(number(word(st, key), key)); break;
                case "idleoperationtimeout": b.idleOperationTimeout(number(word(st, key), key)); break;
                case "trustallcertificates": b.trustAllCertificates(bool(word(st, key), key)); break;
                case "enabledmechanisms":
                    for (String m : list(st, key)) b.enable(mechanism(m));
                    break;
                case "disabledmechanisms":
                    for (String m : list(st, key)) b.disable(mechanism(m));
                    break;
                default:
                    if (!IGNORED_KEYS.contains(lower)) {
                        throw new IllegalArgumentException("unknown key \"" + key + "\", line " + st.lineno());
                    }
                    skipValue(st);
            }
        }
        if (b.library == null) throw new IllegalArgumentException("no library given");
        return b.build();
    }

    private static void expect(StreamTokenizer st, char c, String key) throws IOException {
        if (st.nextToken() != c) throw new IllegalArgumentException("'" + c + "' expected after " + key + ", line " + st.lineno());
    }

    private static void skipToEquals(StreamTokenizer st) throws IOException {
        while (st.nextToken() != '=') {
            if (st.ttype == StreamTokenizer.TT_EOF) throw new IllegalArgumentException("'=' expected, line " + st.lineno());
        }
    }

    private static void skipValue(StreamTokenizer st) throws IOException {
        if (st.nextToken() == '{') {
            while (st.nextToken() != '}') {
                if (st.ttype == StreamTokenizer.TT_EOF) throw new IllegalArgumentException("'}' expected");
            }
        }
    }

    private static String word(StreamTokenizer st, String key) throws IOException {
        int t = st.nextToken();
        if (t != StreamTokenizer.TT_WORD && t != '"') {
            throw new IllegalArgumentException("value expected for " + key + ", line " + st.lineno());
        }
        return st.sval;
    }

    private static Set<String> list(StreamTokenizer st, String key) throws IOException {
        expect(st, '{', key);
        Set<String> out = new LinkedHashSet<>();
        while (st.nextToken() != '}') {
            if (st.ttype != StreamTokenizer.TT_WORD) throw new IllegalArgumentException("mechanism expected in " + key);
            out.add(st.sval);
        }
        return out;
    }

    private static int number(String s, String key) {
        try {
            String t = s.trim();
            if (t.startsWith("0x") || t.startsWith("0X")) return (int) Long.parseLong(t.substring(2), 16);
            return (int) Long.parseLong(t);
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException("a number expected for " + key + ": " + s);
        }
    }

    private static boolean bool(String s, String key) {
        if (s.equalsIgnoreCase("true")) return true;
        if (s.equalsIgnoreCase("false")) return false;
        throw new IllegalArgumentException("true or false expected for " + key + ": " + s);
    }

    private static final Map<String, Integer> MECHANISM_NAMES = new TreeMap<>(String.CASE_INSENSITIVE_ORDER);

    static {
        for (Field f : PKCS11Constants.class.getFields()) {
            if (f.getName().startsWith("CKM_") && f.getType() == int.class && Modifier.isStatic(f.getModifiers())) {
                try {
                    MECHANISM_NAMES.put(f.getName(), f.getInt(null));
                } catch (IllegalAccessException e) {
                    throw new AssertionError(e);
                }
            }
        }
        Mechanisms.addNames(MECHANISM_NAMES);
    }

    /**
     * A mechanism type from its name ({@code CKM_SHA256}) or number ({@code 0x250}).
     *
     * @param s the name or number
     * @return the mechanism type
     * @throws IllegalArgumentException for an unknown name
     */
    static int mechanism(String s) {
        Integer m = MECHANISM_NAMES.get(s);
        if (m != null) return m;
        if (s.startsWith("0x") || s.startsWith("0X") || Character.isDigit(s.charAt(0))) return number(s, "mechanism");
        throw new IllegalArgumentException("unknown mechanism " + s);
    }

    /** A configuration under construction. */
    public static final class Builder {
        private String name;
        private String description;
        private String library;
        private String initString;
        private Integer slotId;
        private Integer slotListIndex;
        private String tokenLabel;
        private Set<Integer> enabled;
        private final Set<Integer> disabled = new LinkedHashSet<>();
        private int maxSessions;
        private int idleOperationTimeout = 60;
        private boolean trustAllCertificates;

        private Builder() {}

        /**
         * Sets the name suffix.
         *
         * @param name the suffix; the provider is called {@code OstrelPKCS11-}<i>name</i>
         * @return this builder
         */
        public Builder name(String name) { this.name = name; return this; }

        /**
         * Sets the description.
         *
         * @param description the provider's description
         * @return this builder
         */
        public Builder description(String description) { this.description = description; return this; }

        /**
         * Sets the module's path.
         *
         * @param library the path of the Cryptoki module
         * @return this builder
         */
        public Builder library(String library) { this.library = library; return this; }

        /**
         * Sets the module's initialisation string.
         *
         * @param initString the string, such as NSS's {@code configdir='sql:DIR'}
         * @return this builder
         */
        public Builder initString(String initString) { this.initString = initString; return this; }

        /**
         * Chooses the slot by its Cryptoki ID.
         *
         * @param slotId the ID
         * @return this builder
         */
        public Builder slotId(int slotId) { this.slotId = slotId; return this; }

        /**
         * Chooses the slot by its index among the slots with a token.
         *
         * @param index the index, from 0
         * @return this builder
         */
        public Builder slotListIndex(int index) { this.slotListIndex = index; return this; }

        /**
         * Chooses the slot by its token's label.
         *
         * @param label the label, without padding
         * @return this builder
         */
        public Builder tokenLabel(String label) { this.tokenLabel = label; return this; }

        /**
         * Allows a mechanism; once any is enabled, only the enabled ones are used.
         *
         * @param mechanism the mechanism type
         * @return this builder
         */
        public Builder enable(int mechanism) {
            if (enabled == null) enabled = new LinkedHashSet<>();
            enabled.add(mechanism);
            return this;
        }

        /**
         * Forbids a mechanism.
         *
         * @param mechanism the mechanism type
         * @return this builder
         */
        public Builder disable(int mechanism) { disabled.add(mechanism); return this; }

        /**
         * Limits the sessions the provider opens for operations.
         *
         * @param max the limit; 0 for the token's own
         * @return this builder
         */
        public Builder maxSessions(int max) {
            if (max < 0) throw new IllegalArgumentException("maxSessions must not be negative");
            this.maxSessions = max;
            return this;
        }

        /**
         * Sets how long an unfinished operation may hold a session without a call.
         *
         * @param seconds the time, at least 1
         * @return this builder
         * @throws IllegalArgumentException when {@code seconds} is less than 1
         */
        public Builder idleOperationTimeout(int seconds) {
            if (seconds < 1) throw new IllegalArgumentException("idleOperationTimeout must be at least 1 second");
            this.idleOperationTimeout = seconds;
            return this;
        }

        /**
         * Makes the KeyStore trust the token's certificates that are not marked CKA_TRUSTED.
         *
         * @param trustAll true to list them as trusted-certificate entries
         * @return this builder
         */
        public Builder trustAllCertificates(boolean trustAll) {
            this.trustAllCertificates = trustAll;
            return this;
        }

        /**
         * The configuration.
         *
         * @return the configuration
         * @throws IllegalArgumentException when no library is set, or the slot is chosen twice
         */
        public ProviderConfig build() {
            if (library == null || library.isEmpty()) throw new IllegalArgumentException("no library given");
            int ways = (slotId != null ? 1 : 0) + (slotListIndex != null ? 1 : 0) + (tokenLabel != null ? 1 : 0);
            if (ways > 1) throw new IllegalArgumentException("choose the slot one way only: slot, slotListIndex or tokenLabel");
            return new ProviderConfig(this);
        }
    }
}
