package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import java.security.Provider;
import java.security.ProviderException;
import java.security.Security;
import java.util.HashMap;
import java.util.Map;
import java.util.Set;

/**
 * The tokens a KeyStore opens besides its provider's own, each with a provider of its own whose
 * engines take its keys: other tokens of the same module (chosen by label), and a token that
 * went away and came back, whose old sessions the module no longer knows.
 *
 * <p>When the KeyStore's provider is installed, such a provider is installed right after it,
 * so that delayed provider selection ({@code Signature.getInstance(alg)} then
 * {@code initSign(key)}) and TLS find the engines for the token's keys. A provider whose token
 * came back replaces the installed one of the same name.
 */
final class TokenProviders {
    private TokenProviders() {}


    /** The providers made here, by module and token label. */
    private static final Map<String, OstrelPKCS11Provider> MADE = new HashMap<>();

    static boolean isGone(PKCS11Exception e) {
        return Codes.in(Codes.TOKEN_GONE, e);
    }

    /** Whether the provider's sessions with the token are gone: a cheap call in its keeper session says so. */
    static boolean isGone(Token token) {
        try {
            token.object(0).getIntAttributeValue(CKA_CLASS);
            return false;
        } catch (PKCS11Exception e) {
            return isGone(e);
        }
    }

    /**
     * The token to open: the provider's own when no label is given or its label is given and it
     * is still there, else a token of the same module with that label.
     *
     * @throws ProviderException when no token has the label, or the module cannot reach it
     */
    static synchronized Token tokenFor(Token own, String label) {
        String ownLabel = own.info().getLabel().trim();
        if ((label == null || label.equals(ownLabel)) && !isGone(own)) return own;
        String wanted = label != null ? label : ownLabel;
        String key = own.library() + "\u0000" + own.initString() + "\u0000" + wanted;
        OstrelPKCS11Provider made = MADE.get(key);
        if (made != null && !isGone(made.getToken())) return made.getToken();
        ProviderConfig c = own.config();
        ProviderConfig.Builder b = ProviderConfig.builder().library(own.library()).initString(own.initString())
                .tokenLabel(wanted).maxSessions(c.maxSessions()).idleOperationTimeout(c.idleOperationTimeout())
                .trustAllCertificates(c.trustAllCertificates());
        if (c.enabledMechanisms() != null) b.enabledMechanisms(c.enabledMechanisms().stream().mapToInt(Integer::intValue).toArray());
        c.disabledMechanisms().forEach(b::disable);
        c.attributeRules().forEach(b::attributes);
        boolean sameToken = wanted.equals(ownLabel);
        // A token that came back keeps its provider's name; another token is named after its label.
        String name = sameToken ? c.name() : (c.name() == null ? wanted : c.name() + "-" + wanted);
        if (name != null) b.name(name);
        OstrelPKCS11Provider p = new OstrelPKCS11Provider(b.build());
        install(own, made, p);
        MADE.put(key, p);
        return p.getToken();
    }

    /** Installs a made provider after the one of the own token, if that is installed. */
    private static void install(Token own, OstrelPKCS11Provider previous, OstrelPKCS11Provider p) {
        Provider[] installed = Security.getProviders();
        int ownPosition = -1;
        for (int i = 0; i < installed.length; i++) {
            Provider q = installed[i];
            if (q instanceof OstrelPKCS11Provider && ((OstrelPKCS11Provider) q).isConfigured()
                    && ((OstrelPKCS11Provider) q).getToken() == own) {
                ownPosition = i + 1;  // positions count from 1
            }
        }
        if (ownPosition < 0) return;
        Provider same = Security.getProvider(p.getName());
        int at = ownPosition + 1;
        if (same != null) {
            // The provider of a token that went away (ours, or the own one under its name): replaced.
            if (!(same instanceof OstrelPKCS11Provider) || (same != previous && !isGone(((OstrelPKCS11Provider) same).getToken()))) {
                return;  // somebody else's provider of that name: leave it
            }
            for (int i = 0; i < installed.length; i++) {
                if (installed[i] == same) at = i + 1;
            }
            Security.removeProvider(same.getName());
        }
        Security.insertProviderAt(p, at);
    }
}
