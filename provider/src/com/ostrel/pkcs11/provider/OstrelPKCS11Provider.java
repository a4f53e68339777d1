package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import java.security.AuthProvider;
import java.security.InvalidParameterException;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.security.ProviderException;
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
 * factories and {@code SecureRandom}, each offered only where the token lists the mechanisms it
 * needs.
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
 * ({@code Signature.getInstance("SHA256withECDSA")} then {@code initSign(tokenKey)}) the
 * services claim this token's keys only, so software keys go to the JDK's providers.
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
     */
    public OstrelPKCS11Provider(ProviderConfig config) {
        super(config.name() == null ? NAME : NAME + "-" + config.name(), VERSION,
                config.description() != null ? config.description() : "Cryptoki token " + config);
        this.token = new Token(config);
        register();
    }

    /**
     * A provider configured from a file or text, as {@link Provider#configure(String)} takes it.
     *
     * @param configArg a file name, or {@code --} followed by the configuration text
     * @return a new configured provider; this one stays as it is
     * @throws InvalidParameterException when the configuration is malformed or its token cannot
     *         be used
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
            // Software keys are left to the JDK's providers in delayed selection; asked for by
            // name, the engines import them.
            return false;
        }
    }
}
