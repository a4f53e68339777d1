package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Names;
import java.security.AuthProvider;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidParameterException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.security.ProviderException;
import java.security.Security;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import javax.security.auth.Subject;
import javax.security.auth.callback.Callback;
import javax.security.auth.callback.CallbackHandler;
import javax.security.auth.callback.PasswordCallback;
import javax.security.auth.callback.UnsupportedCallbackException;
import javax.security.auth.login.FailedLoginException;
import javax.security.auth.login.LoginException;

/**
 * A Java security provider over one token of a Cryptoki module: {@code Signature},
 * {@code Cipher}, {@code Mac}, {@code MessageDigest}, {@code KeyAgreement}, key generation, key
 * factories, {@code SecureRandom} and, on JDK 25 and later, {@code KDF} (HKDF), each offered only
 * where the token lists the mechanisms it needs.
 *
 * <p>Configured like the JDK's own PKCS #11 provider, from a file or from text. The unconfigured
 * provider offers nothing; {@link #configure(String)} returns a new, configured one, called
 * {@code OstrelPKCS11-}<i>name</i> when its configuration gives a name (else
 * {@code OstrelPKCS11}). How to reach it depends on how the program runs:
 * <ul>
 * <li><b>In code</b> (class path or module path): make it and register it yourself,
 * {@code Provider p = new OstrelPKCS11Provider().configure("/path/token.cfg");
 * Security.addProvider(p);}, or {@code new OstrelPKCS11Provider(config)} with a
 * {@link ProviderConfig}.
 * <li><b>Listed in {@code java.security}</b> (or in a file that
 * {@code -Djava.security.properties} names) with its configuration:
 * {@code security.provider.13=OstrelPKCS11 /path/token.cfg}. The JDK finds the provider by
 * that name through {@code ServiceLoader} (or by its class name,
 * {@code com.ostrel.pkcs11.provider.OstrelPKCS11Provider}), configures it at start and
 * registers the configured provider: {@code Security.getProvider("OstrelPKCS11-SoftHSM")} for a
 * file that says {@code name = SoftHSM}.
 * <li><b>Listed without a configuration</b>, {@code security.provider.13=OstrelPKCS11}: the
 * unconfigured provider is registered, and
 * {@code Security.getProvider("OstrelPKCS11").configure(file)} returns a configured one, to
 * register with {@code Security.addProvider}. Only then: without such a listing nothing
 * registers the unconfigured provider, and {@code Security.getProvider("OstrelPKCS11")} is null.
 * <li><b>Through {@code ServiceLoader}</b>: {@code ServiceLoader.load(Provider.class)} yields
 * the unconfigured provider, from the jar's {@code META-INF/services} on the class path and
 * from the module's {@code provides} on the module path; configure and register it as above.
 * </ul>
 *
 * <p>Keys: engines take this token's keys ({@link TokenKey}) and software keys of any provider,
 * which they import as session objects. In delayed provider selection
 * ({@code Signature.getInstance("SHA256withECDSA")} then {@code initSign(key)}) a service
 * claims this token's keys always, and a software key only where no other installed provider
 * (one of another kind than this) offers a service of that type under the algorithm's name or one
 * of its aliases (for a cipher, its algorithm alone too, as in "AES" for "AES/CBC/NoPadding").
 * So software keys stay in software where the JDK can serve them, and reach the token where
 * only it can ({@code Mac.getInstance("AESCMAC")}, {@code "SHA256withRSAandMGF1"}, ...). Each
 * service decides once for the list of installed providers and decides again when that list
 * changes. Asked for by name, the engines take software keys always.
 *
 * <p>Login: {@link #login(Subject, CallbackHandler)} asks for the PIN through a
 * {@link PasswordCallback}; {@link Token#login(char[])} takes it directly.
 */
public final class OstrelPKCS11Provider extends AuthProvider {
    private static final long serialVersionUID = 1L;

    /** The provider's name, and the prefix of configured providers' names. */
    public static final String NAME = "OstrelPKCS11";

    private static final String VERSION = "1.0";

    /** The token; null in the unconfigured provider. */
    private final transient Token token;
    private transient volatile CallbackHandler callbackHandler;

    /** The unconfigured provider, as {@code ServiceLoader} and {@code java.security} make it. */
    public OstrelPKCS11Provider() {
        super(NAME, VERSION, "Cryptoki tokens through the ostrel bridge (unconfigured: call configure)");
        this.token = null;
    }

    /**
     * A provider over the token a configuration names.
     *
     * @param config the configuration
     * @throws ProviderException when the token cannot be used (the cause says why)
     * @throws UnsupportedOperationException instead, when the configuration's
     *         {@link ProviderConfig#handleStartupErrors()} says to leave the provider out on this
     *         failure ({@code java.security} then leaves it out quietly)
     */
    public OstrelPKCS11Provider(ProviderConfig config) {
        this(start(config), config.showInfo());
    }

    /** The provider of a token opened already (a KeyStore's other token), named by its configuration. */
    OstrelPKCS11Provider(Token token) {
        this(token, false);
    }

    private OstrelPKCS11Provider(Token token, boolean showInfo) {
        super(token.config().name() == null ? NAME : NAME + "-" + token.config().name(), VERSION,
                token.config().description() != null ? token.config().description() : "Cryptoki token " + token.config());
        this.token = token;
        token.provider = this;
        if (showInfo) System.out.print(info(token));
        register();
    }

    private static Token start(ProviderConfig config) {
        if (config.handleStartupErrors() == ProviderConfig.StartupErrors.IGNORE_MISSING_LIBRARY
                && config.library() != null && config.library().contains(java.io.File.separator) && !new java.io.File(config.library()).exists()) {
            throw new UnsupportedOperationException("the library " + config.library()
                    + " does not exist; handleStartupErrors = ignoreMissingLibrary leaves the provider out");
        }
        try {
            return new Token(config);
        } catch (ProviderException e) {
            if (config.handleStartupErrors() != ProviderConfig.StartupErrors.IGNORE_ALL) throw e;
            UnsupportedOperationException uoe = new UnsupportedOperationException(e.getMessage()
                    + "; handleStartupErrors = ignoreAll leaves the provider out");
            uoe.initCause(e);
            throw uoe;
        }
    }

    /** What {@code showInfo} prints: the module's, the slot's and the token's information. */
    private static String info(Token token) {
        StringBuilder out = new StringBuilder("Information for the provider of ").append(token).append('\n');
        try {
            out.append("  module: ").append(token.slot().getPKCS11().getInfo()).append('\n');
            out.append("  slot 0x").append(Integer.toHexString(token.slot().getSlotID())).append(": ")
                    .append(token.slot().getInfo()).append('\n');
        } catch (PKCS11Exception e) {
            out.append("  (the module did not answer: ").append(e.getMessage()).append(")\n");
        }
        out.append("  token: ").append(token.info()).append('\n');
        for (Map.Entry<Integer, com.ostrel.pkcs11.PKCS11MechanismInfo> m : token.mechanisms().entrySet()) {
            out.append("  ").append(mechanismName(m.getKey())).append(": ")
                    .append(m.getValue()).append('\n');
        }
        return out.toString();
    }

    private static String mechanismName(int type) {
        String name = PKCS11Names.Kind.MECHANISM.nameOf(type);
        return name != null ? name : "0x" + Integer.toHexString(type);
    }

    /**
     * A provider configured from a file or text, as {@link Provider#configure(String)} takes it.
     *
     * @param configArg a file name, or {@code --} followed by the configuration text
     * @return a new configured provider; this one stays as it is
     * @throws InvalidParameterException when the configuration is malformed or its token cannot
     *         be used
     * @throws UnsupportedOperationException when the token cannot be used and the configuration's
     *         {@code handleStartupErrors} says to leave the provider out
     */
    @Override
    public Provider configure(String configArg) {
        ProviderConfig config = ProviderConfig.parse(configArg);
        try {
            return new OstrelPKCS11Provider(config);
        } catch (ProviderException e) {
            InvalidParameterException ipe = new InvalidParameterException(e.getMessage());
            ipe.initCause(e);
            throw ipe;
        }
    }

    @Override
    public boolean isConfigured() {
        return token != null;
    }

    /**
     * The token this provider works on.
     *
     * @return the token
     * @throws IllegalStateException in the unconfigured provider
     */
    public Token getToken() {
        if (token == null) throw new IllegalStateException("the provider is not configured");
        return token;
    }

    /** The token, or null in the unconfigured provider. */
    Token tokenOrNull() {
        return token;
    }

    private void register() {
        boolean rng = (token.info().getFlags() & PKCS11Constants.TOKEN_CKF_RNG) != 0;
        for (ServiceTable.Row row : ServiceTable.rows()) {
            if (row.type.equals("SecureRandom") && !rng) continue;
            if (!row.availableOn(token)) continue;
            putService(new TokenService(this, row, token));
        }
    }

    // -------------------------------------------------------------------------------------------
    // Login

    @Override
    public void login(Subject subject, CallbackHandler handler) throws LoginException {
        Token t = getToken();
        if (t.isLoggedIn()) return;
        CallbackHandler h = handler != null ? handler : callbackHandler;
        if (h == null) throw new LoginException("no callback handler to ask for the PIN of " + t);
        PasswordCallback pc = new PasswordCallback("PIN for " + t.info().getLabel().trim() + ": ", false);
        try {
            h.handle(new Callback[] {pc});
        } catch (UnsupportedCallbackException | java.io.IOException e) {
            LoginException le = new LoginException("cannot ask for the PIN: " + e.getMessage());
            le.initCause(e);
            throw le;
        }
        char[] pin = pc.getPassword();
        try {
            if (pin == null) throw new LoginException("no PIN given");
            t.login(pin);
        } catch (PKCS11Exception e) {
            LoginException le = e.getErrorCode() == PKCS11Constants.CKR_PIN_INCORRECT
                    ? new FailedLoginException("wrong PIN for " + t) : new LoginException("login failed: " + e.getMessage());
            le.initCause(e);
            throw le;
        } finally {
            if (pin != null) Arrays.fill(pin, '\0');
            pc.clearPassword();
        }
    }

    @Override
    public void logout() throws LoginException {
        try {
            getToken().logout();
        } catch (PKCS11Exception e) {
            LoginException le = new LoginException("logout failed: " + e.getMessage());
            le.initCause(e);
            throw le;
        }
    }

    @Override
    public void setCallbackHandler(CallbackHandler handler) {
        this.callbackHandler = handler;
    }

    /** One service of the table, made for this token. */
    private static final class TokenService extends Provider.Service {
        private final ServiceTable.Row row;
        private final Token token;
        private volatile Elsewhere elsewhere;

        TokenService(Provider provider, ServiceTable.Row row, Token token) {
            super(provider, row.type, row.algorithm, OstrelPKCS11Provider.class.getName() + "$" + row.type,
                    aliasesOf(row), attributesOf(row));
            this.row = row;
            this.token = token;
        }

        private static List<String> aliasesOf(ServiceTable.Row row) {
            return new ArrayList<>(row.aliases);
        }

        private static Map<String, String> attributesOf(ServiceTable.Row row) {
            return row.attributes.isEmpty() ? null : row.attributes;
        }

        @Override
        public Object newInstance(Object constructorParameter) throws NoSuchAlgorithmException {
            // No engine here takes one (a KDF's KDFParameters, for instance): refused as the JCA
            // expects, a parameter problem behind NoSuchAlgorithmException.
            if (constructorParameter != null) {
                throw new NoSuchAlgorithmException(row.type + "." + row.algorithm + " takes no parameters here",
                        new InvalidAlgorithmParameterException(row.type + "." + row.algorithm + " takes no "
                                + constructorParameter.getClass().getSimpleName()));
            }
            try {
                return row.engine.apply(token);
            } catch (RuntimeException e) {
                throw new NoSuchAlgorithmException("cannot make the " + row.type + "." + row.algorithm + " engine", e);
            }
        }

        @Override
        public boolean supportsParameter(Object parameter) {
            if (parameter == null) return true;
            if (parameter instanceof TokenKey) return ((TokenKey) parameter).getToken() == token;
            // A software key: left to the other providers where one offers this service.
            return parameter instanceof Key && !offeredElsewhere();
        }

        /** Whether another kind of provider installed now offers this service; found once per list of providers. */
        private boolean offeredElsewhere() {
            Provider[] installed = Security.getProviders();
            Elsewhere e = elsewhere;
            if (e != null && e.sameProviders(installed)) return e.offered;
            boolean offered = false;
            for (Provider p : installed) {
                if (!(p instanceof OstrelPKCS11Provider) && offers(p)) {
                    offered = true;
                    break;
                }
            }
            elsewhere = new Elsewhere(installed, offered);
            return offered;
        }

        private boolean offers(Provider p) {
            if (p.getService(row.type, row.algorithm) != null) return true;
            for (String alias : row.aliases) {
                if (p.getService(row.type, alias) != null) return true;
            }
            // A provider may offer a cipher by its algorithm, with its modes and paddings as attributes.
            int slash = row.algorithm.indexOf('/');
            return row.type.equals("Cipher") && slash > 0 && p.getService(row.type, row.algorithm.substring(0, slash)) != null;
        }
    }

    /** A service's answer to "offered elsewhere?" for one list of installed providers. */
    private static final class Elsewhere {
        private final Provider[] providers;
        final boolean offered;

        Elsewhere(Provider[] providers, boolean offered) {
            this.providers = providers;
            this.offered = offered;
        }

        /** Whether the list is the same providers in the same order (as instances). */
        boolean sameProviders(Provider[] now) {
            if (now.length != providers.length) return false;
            for (int i = 0; i < now.length; i++) {
                if (now[i] != providers[i]) return false;
            }
            return true;
        }
    }
}
