package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import java.security.ProviderException;
import java.util.HashMap;
import java.util.Map;

/**
 * The tokens a KeyStore opens besides its provider's own: other tokens of the same module
 * (chosen by label), and a token that went away and came back, whose old sessions the module no
 * longer knows. Opening one changes nothing global: its provider, whose engines take its keys, is
 * made only when asked for ({@link TokenKey#getProvider()}), and nothing here installs it.
 */
final class TokenProviders {
    private TokenProviders() {}


    /** The tokens opened here, by module and token label. */
    private static final Map<String, Token> OPENED = new HashMap<>();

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
        Token opened = OPENED.get(key);
        if (opened != null && !isGone(opened)) return opened;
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
        Token t = new Token(b.build());
        OPENED.put(key, t);
        return t;
    }

    /**
     * The provider whose engines take this token's keys: the one that opened the token, or, for
     * a token opened here, one made on the first call and kept with the token. It is not installed.
     */
    static synchronized OstrelPKCS11Provider providerOf(Token token) {
        if (token.provider == null) token.provider = new OstrelPKCS11Provider(token);
        return token.provider;
    }
}
