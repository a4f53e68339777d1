package com.ostrel.pkcs11.provider;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.InvalidParameterException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * How a provider reaches its token: the module, the slot, which mechanisms to use, and the
 * attributes of the objects it makes.
 *
 * <p>Built programmatically ({@link #builder()}) or read from the configuration text that
 * {@link java.security.Provider#configure(String)} takes: either a file name or, starting with
 * {@code --}, the text itself (with real line breaks, or {@code \n} written out). The text is a
 * configuration file of the JDK's own PKCS #11 provider, read with the same grammar and keys, so
 * such a file carries over unchanged:
 *
 * <pre>
 * # one key per line; '#' starts a comment
 * name = SoftHSM                      # the provider is called OstrelPKCS11-SoftHSM
 * library = ${user.home}/lib/libsofthsm2.so
 * description = My signing token      # runs to the end of the line
 * slot = 0x5d58395e                   # or slotListIndex = 0, or tokenLabel = "my token"
 * enabledMechanisms = { CKM_RSA_PKCS CKM_SHA256_RSA_PKCS }
 * disabledMechanisms = {
 *   CKM_SHA_1
 * }
 * attributes(generate, CKO_SECRET_KEY, *) = {
 *   CKA_TOKEN = true
 *   CKA_EXTRACTABLE = false
 * }
 * </pre>
 *
 * <p><b>Grammar.</b> A value is a word or a {@code "quoted text"}; {@code library},
 * {@code description}, {@code nssLibraryDirectory} and {@code nssSecmodDirectory} run to the end
 * of the line, spaces included, and the three paths expand {@code ${property}} from the system
 * properties. Numbers are decimal or {@code 0x} hex; slot IDs, slot list indexes, mechanisms,
 * attribute types and values are 32-bit unsigned ({@code 0} to {@code 4294967295}). Keys are
 * case-sensitive, and each may be given once ({@code attributes} any number of times). A
 * mistake is refused with an {@link InvalidParameterException} that names the file, the line and
 * what to write instead: an unknown key, a repeated key, a number out of range, an unknown
 * mechanism, attribute, class or key type.
 *
 * <p><b>attributes.</b> {@code attributes(operation, class, keyType) = { CKA_... = value ... }}
 * with {@code generate}, {@code import} or {@code *}; a {@code CKO_} class and a {@code CKK_}
 * key type by name, number or {@code *}; attributes by {@code CKA_} name or number; values
 * {@code true}, {@code false}, a number, bytes as {@code 0h} and hex digits, or {@code null}.
 * {@code attributes = compatibility} adds the rules of the JDK provider's compatibility mode
 * (session keys that software may read). Blocks apply in the order written, a later block's
 * value for an attribute replacing an earlier one's; {@code null} takes out what an earlier
 * block gave (never an attribute the provider sets itself); see {@link #attributesFor}.
 *
 * <p><b>The JDK provider's other keys</b> are taken with their meaning where it can be kept, and
 * refused by name where it cannot:
 * <ul>
 * <li>{@code handleStartupErrors}: {@code halt}, {@code ignoreAll} or
 *     {@code ignoreMissingLibrary}; when ignored, a failure to start is raised as an
 *     {@link UnsupportedOperationException}, which makes {@code java.security} leave the provider
 *     out quietly, as the JDK does.</li>
 * <li>{@code showInfo = true} prints the module's, slot's, token's and mechanisms' information
 *     to {@code System.out} once the token is found.</li>
 * <li>{@code keyStoreCompatibilityMode} is taken with either value: the KeyStore never uses key
 *     passwords (the token's login protects keys) and refuses a stream to {@code load} or
 *     {@code store} in either mode, loudly, since its entries live on the token.</li>
 * <li>{@code nssSecmodDirectory}, {@code nssLibraryDirectory}, {@code nssModule},
 *     {@code nssDbMode}, {@code nssOptimizeSpace}, {@code nssUseSecmod},
 *     {@code nssNetscapeDbWorkaround} choose NSS's software token: the module
 *     {@code libsoftokn3.so} of {@code nssLibraryDirectory} (else on the loader's path), the
 *     initialisation string {@code configdir='DIR' ... flags=...} for the database and its mode,
 *     and slot 2 ({@code nssModule = keystore}, the default) or 1 ({@code crypto}, the default
 *     for {@code noDb}); {@code library}, {@code slot}, {@code slotListIndex}, {@code nssArgs} and
 *     {@code tokenLabel} are refused beside them. {@code nssArgs} is the initialisation string.
 *     {@code nssModule = fips} and {@code trustanchors} are refused. {@code nssNetscapeDbWorkaround}
 *     takes either value: the provider adds no {@code CKA_NETSCAPE_DB} of its own.</li>
 * <li>{@code insertionCheckInterval} (at least 100), {@code cleaner.shortInterval} and
 *     {@code cleaner.longInterval} (at least 1000) are checked and have no effect: the token must
 *     be present when the provider is configured, and unused objects are freed as their keys
 *     become unreachable.</li>
 * <li>{@code explicitCancel}, {@code omitInitialize} and {@code allowSingleThreadedModules} are
 *     taken with either value, since their aim is kept either way: an abandoned operation's
 *     session is never reused unfinished; a module that another part of the process initialised
 *     is used as it is; a module that cannot lock for itself is given the bridge's locks.</li>
 * <li>Refused by name, as their meaning cannot be kept: {@code functionList} other than
 *     {@code C_GetFunctionList}, {@code destroyTokenAfterLogout = true},
 *     {@code useEcX963Encoding = true}, {@code nssUseSecmodTrust = true}.</li>
 * </ul>
 *
 * <p>Keys of our own: {@code tokenLabel} (the slot by its token's label), {@code uri} (the token,
 * and its module, by PKCS #11 URI), {@code initString} (the same as {@code nssArgs}),
 * {@code maxSessions}, {@code idleOperationTimeout} (seconds an unfinished operation may hold a
 * session without a call, 60 unless set) and {@code trustAllCertificates} ({@code true} to make
 * the KeyStore trust certificates that are not marked CKA_TRUSTED; {@code false} unless set). Unlike the JDK's provider, a file without
 * {@code name} is taken, and a library given by a bare file name is looked up on the dynamic
 * loader's path.
 */
public final class ProviderConfig {
    private final String name;
    private final String description;
    private final String library;
    private final String initString;
    private final Integer slotId;
    private final Integer slotListIndex;
    private final String tokenLabel;
    private final com.ostrel.pkcs11.PKCS11URI uri;
    private final Set<Integer> enabledMechanisms;
    private final Set<Integer> disabledMechanisms;
    private final int maxSessions;
    private final List<AttributeRule> attributeRules;
    private final StartupErrors startupErrors;
    private final boolean showInfo;

    /** What {@code handleStartupErrors} says to do when the provider cannot start. */
    public enum StartupErrors {
        /** Raise the failure ({@code halt}, the default). */
        HALT("halt"),
        /** Leave the provider out on any failure ({@code ignoreAll}). */
        IGNORE_ALL("ignoreAll"),
        /** Leave the provider out when its library file does not exist ({@code ignoreMissingLibrary}). */
        IGNORE_MISSING_LIBRARY("ignoreMissingLibrary");

        private final String keyword;

        StartupErrors(String keyword) {
            this.keyword = keyword;
        }

        /**
         * The value as a configuration writes it.
         *
         * @return {@code halt}, {@code ignoreAll} or {@code ignoreMissingLibrary}
         */
        public String keyword() { return keyword; }

        static StartupErrors fromKeyword(String keyword) {
            for (StartupErrors e : values()) {
                if (e.keyword.equals(keyword)) return e;
            }
            throw new IllegalArgumentException("handleStartupErrors is halt, ignoreAll or ignoreMissingLibrary, not " + keyword);
        }
    }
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
        this.uri = b.uri;
        this.enabledMechanisms = b.enabled == null ? null : Collections.unmodifiableSet(new LinkedHashSet<>(b.enabled));
        this.disabledMechanisms = Collections.unmodifiableSet(new LinkedHashSet<>(b.disabled));
        this.maxSessions = b.maxSessions;
        this.attributeRules = List.copyOf(b.rules);
        this.startupErrors = b.startupErrors;
        this.showInfo = b.showInfo;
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
     * The PKCS #11 URI that names the token (and, through {@code module-path}, {@code module-name}
     * or p11-kit's registry, its module), or null when the slot is chosen otherwise.
     *
     * @return the URI
     */
    public com.ostrel.pkcs11.PKCS11URI uri() { return uri; }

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
     * The configuration's {@code attributes} blocks, in the order written; their values may be
     * null (see {@link AttributeRule}): use {@link #attributesFor} for what an object gets.
     *
     * @return the blocks, possibly empty
     */
    public List<AttributeRule> attributeRules() { return attributeRules; }

    /**
     * What to do when the provider cannot start ({@code handleStartupErrors}).
     *
     * @return {@link StartupErrors#HALT} unless the configuration says otherwise
     */
    public StartupErrors handleStartupErrors() { return startupErrors; }

    /**
     * Whether the module's, slot's and token's information is printed once the token is found
     * ({@code showInfo}).
     *
     * @return true to print it
     */
    public boolean showInfo() { return showInfo; }

    /**
     * The attributes the configuration gives an object the provider makes.
     *
     * @param operation {@link AttributeRule#GENERATE} or {@link AttributeRule#IMPORT}
     * @param objectClass the object's CKO_ class
     * @param keyType the object's CKK_ key type
     * @return attribute type to value (Boolean, Integer or byte[], never null), possibly empty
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
     * {@link java.security.Provider#configure(String)} takes it. In the text form, line breaks
     * may be real ones or written {@code \n}.
     *
     * @param arg the file name or {@code --} and the text
     * @return the configuration
     * @throws InvalidParameterException when the file cannot be read or the text is not a valid
     *         configuration; the message names the file (or "configuration text"), the line and
     *         what is wrong
     */
    public static ProviderConfig parse(String arg) {
        if (arg == null) throw new InvalidParameterException("no configuration given");
        String text;
        String origin;
        if (arg.startsWith("--")) {
            text = arg.substring(2).replace("\\n", "\n");
            origin = "configuration text";
        } else {
            try {
                text = Files.readString(Path.of(arg.trim()), StandardCharsets.UTF_8);
            } catch (IOException e) {
                InvalidParameterException ipe = new InvalidParameterException(
                        "cannot read the configuration file " + arg + ": " + e);
                ipe.initCause(e);
                throw ipe;
            }
            origin = arg;
        }
        try {
            Builder b = ConfigParser.parse(text);
            if (b.library == null && b.uri == null) {
                throw new ConfigParser.ConfigException(0, "no library given: add a line library = /path/to/module.so"
                        + " (or uri = pkcs11:token=...;module-name=... to find it in p11-kit's registry)");
            }
            return b.build();
        } catch (ConfigParser.ConfigException e) {
            InvalidParameterException ipe = new InvalidParameterException(
                    origin + (e.line > 0 ? ", line " + e.line : "") + ": " + e.getMessage());
            ipe.initCause(e);
            throw ipe;
        } catch (IllegalArgumentException e) {
            InvalidParameterException ipe = new InvalidParameterException(origin + ": " + e.getMessage());
            ipe.initCause(e);
            throw ipe;
        }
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
        private com.ostrel.pkcs11.PKCS11URI uri;
        private Set<Integer> enabled;
        private final Set<Integer> disabled = new LinkedHashSet<>();
        private int maxSessions;
        private final List<AttributeRule> rules = new ArrayList<>();
        private StartupErrors startupErrors = StartupErrors.HALT;
        private boolean showInfo;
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
         * Names the token by a PKCS #11 URI: its path attributes choose the token, and its
         * {@code module-path} or {@code module-name} (looked up in p11-kit's registry) the module
         * when no library is set; with neither, the first registered module whose token matches.
         * Its {@code pin-source} or {@code pin-value} logs in when the KeyStore is loaded without
         * a PIN.
         *
         * @param uri the URI
         * @return this builder
         */
        public Builder uri(com.ostrel.pkcs11.PKCS11URI uri) { this.uri = uri; return this; }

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
         * Allows these mechanisms only; an empty list allows none.
         *
         * @param mechanisms the mechanism types
         * @return this builder
         */
        public Builder enabledMechanisms(int... mechanisms) {
            enabled = new LinkedHashSet<>();
            for (int m : mechanisms) enabled.add(m);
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
         * Adds an {@code attributes} block; blocks apply in the order added, a later block's value
         * for an attribute replacing an earlier one's.
         *
         * @param rule the block; its values are Boolean, Integer, byte[] or null (null takes out
         *        what an earlier block gave that attribute)
         * @return this builder
         * @throws IllegalArgumentException for an operation other than generate, import or *, a
         *         value of another type, or an attribute a configuration may not set (the
         *         provider's own, such as CKA_CLASS, CKA_KEY_TYPE or CKA_VALUE)
         */
        public Builder attributes(AttributeRule rule) {
            Objects.requireNonNull(rule, "rule");
            KeyTemplates.checkSettable(rule);
            rules.add(rule);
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
         * Says what to do when the provider cannot start.
         *
         * @param how the choice
         * @return this builder
         */
        public Builder handleStartupErrors(StartupErrors how) {
            this.startupErrors = Objects.requireNonNull(how, "how");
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
         * Prints the module's, slot's and token's information once the token is found.
         *
         * @param show true to print it
         * @return this builder
         */
        public Builder showInfo(boolean show) { this.showInfo = show; return this; }

        /**
         * The configuration.
         *
         * @return the configuration
         * @throws IllegalArgumentException when no library is set, or the slot is chosen twice
         */
        public ProviderConfig build() {
            if ((library == null || library.isEmpty()) && uri == null) {
                throw new IllegalArgumentException("no library given (nor a uri that names the module or token)");
            }
            int ways = (slotId != null ? 1 : 0) + (slotListIndex != null ? 1 : 0) + (tokenLabel != null ? 1 : 0)
                    + (uri != null ? 1 : 0);
            if (ways > 1) {
                throw new IllegalArgumentException("choose the slot one way only: slot, slotListIndex, tokenLabel or uri");
            }
            return new ProviderConfig(this);
        }
    }
}
