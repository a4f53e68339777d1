package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11URI;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.KeyStoreSpi;
import java.security.PrivateKey;
import java.security.ProviderException;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.UnrecoverableEntryException;
import java.security.UnrecoverableKeyException;
import java.security.cert.Certificate;
import java.security.cert.X509Certificate;
import java.security.interfaces.RSAKey;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Date;
import java.util.Enumeration;
import java.util.List;
import java.util.Objects;
import java.util.Set;
import javax.crypto.SecretKey;
import javax.security.auth.callback.Callback;
import javax.security.auth.callback.CallbackHandler;
import javax.security.auth.callback.PasswordCallback;
import javax.security.auth.callback.UnsupportedCallbackException;

/**
 * The {@code PKCS11} KeyStore: the keys and certificates of a token.
 *
 * <p><b>Entries.</b> Each entry is named by its objects' CKA_LABEL. A private key, the public
 * key and the certificate with the same CKA_ID make one key entry, whose chain is built from
 * the token's certificates by issuer and subject (each link checked by its signature); any
 * certificate of the token may complete a chain, since a chain is presented, not trusted. A
 * secret key is a secret key entry.
 *
 * <p><b>Trusted certificates.</b> A certificate of no key entry is a trusted certificate entry
 * only when it is marked CKA_TRUSTED, which only the token's security officer can set: anyone
 * who can open the token without the PIN can write a public certificate, and such a certificate
 * must not become a trust anchor (of a {@code TrustManagerFactory} initialised with this store,
 * say). The token's other certificates are no entries, unless the provider's configuration
 * says {@code trustAllCertificates = true} ({@link ProviderConfig#trustAllCertificates()}).
 *
 * <p><b>Private keys without a certificate</b> are listed too: {@code isKeyEntry} is true and
 * {@code getKey} gives the key, while {@code getCertificate} and {@code getCertificateChain}
 * give null (there is none). {@code getEntry} gives a {@link KeyOnlyEntry} with the private key
 * and, when the token holds it, the public key; {@code entryInstanceOf} says so, and says
 * neither {@code PrivateKeyEntry} (which needs a chain) nor {@code SecretKeyEntry}.
 *
 * <p><b>Labels that clash</b> never make the store unusable: every entry stays listed, readable
 * and writable. When several entries share a label, each is named {@code label#} followed by
 * its CKA_ID in hex (or {@code label#1}, {@code label#2}, ... in the order of their handles
 * when the IDs do not tell them apart); an entry without a label is named {@code #} and its
 * handle in hex. Writing an entry under an alias replaces that entry only: a key that another
 * entry holds is copied (C_CopyObject) under the new alias and an ID of its own, and where the
 * token refuses the copy, the write is refused with a {@code KeyStoreException} that says so.
 *
 * <p><b>URIs.</b> Where an alias is read, a PKCS #11 URI may stand instead
 * ({@code getKey("pkcs11:object=signer;type=private", null)}): it names the entry of this token
 * whose label, CKA_ID and key or certificate class it matches (see {@link EntryURI}); an
 * ill-formed URI, or one that names several entries, is refused with an
 * {@code IllegalArgumentException}. Every entry {@code getEntry} gives carries its URI as an
 * {@link EntryURI} attribute. Entries are written under labels, not URIs.
 *
 * <p><b>Writing.</b> {@code setKeyEntry} stores a private key with its chain (the key, its
 * public key and the first certificate under one CKA_ID, the SHA-1 of the public value; the
 * chain's other certificates as certificate objects unless the token has them already), or a
 * secret key. Keys are made sensitive and unextractable unless {@code setEntry} is given a
 * {@link TokenKeyProtection} that says otherwise, or (without one) the configuration's
 * {@code attributes(import, ...)} blocks do; a token key already sensitive or unextractable
 * stays so (the token allows no other way), and a protection that asks the opposite is refused.
 * A software key is imported; a key this provider generated as a session object is copied into
 * a token object; the token key of the entry written over is relabelled, any other token key
 * copied. {@code setCertificateEntry} writes the certificate marked CKA_TRUSTED; a token that
 * lets only its security officer set the mark refuses it, and then so does the store, unless the
 * configuration trusts all certificates (the certificate is then written unmarked). Passwords
 * given for keys are not used: the token's login protects them. Every
 * change is on the token when the call returns, so {@code store(null, ...)} has nothing left
 * to write; a stream to {@code store} is refused, as a token cannot be written to one.
 *
 * <p><b>Creation dates</b> are the CKA_START_DATE that the store writes on the entry's public
 * objects; for objects written by others, the certificate's start of validity; otherwise the
 * time the store was loaded.
 *
 * <p><b>Login.</b> {@code load(null, pin)}; {@code load(param)} with a
 * {@link KeyStore.PasswordProtection} or a {@link KeyStore.CallbackHandlerProtection} (whose
 * handler gets a {@link PasswordCallback}), as {@link KeyStore.Builder} passes them; a
 * {@link TokenLoadParameter} to choose another token of the module by its label. Without a
 * PIN on a token with a protected authentication path, the token asks for it itself. A wrong
 * PIN fails the load with an {@code IOException} whose cause is an
 * {@link UnrecoverableKeyException} (as the JDK's tools expect), whose cause is the token's
 * {@code CKR_PIN_INCORRECT}. Keys with CKA_ALWAYS_AUTHENTICATE ask the load's callback handler
 * for their PIN before each use. The PINs given are never kept: every copy the store makes is
 * wiped once used, but for the one short-lived {@code String} the host layer's login takes
 * ({@link Token#login(char[])} says more).
 * Logging out is the provider's {@code logout()}.
 *
 * <p><b>A token that goes away</b> makes the store's calls that reach it fail with an
 * exception naming the token and the module's code; once it is back, {@code load} opens it
 * again, in the same process.
 * Keys of another token than the provider's own (a {@link TokenLoadParameter} label, or the
 * token once it came back) are taken by that token's provider, {@link TokenKey#getProvider()};
 * loading installs no provider.
 */
public final class TokenKeyStore extends KeyStoreSpi {
    private final Token own;
    private volatile Token token;
    private volatile StoreIndex index;
    private volatile CallbackHandler handler;
    private volatile Date loadedAt;

    private static final String URI_ALIAS = "a PKCS #11 URI names entries to read; an entry is written under its label";

    TokenKeyStore(Token own) {
        this.own = own;
    }

    /**
     * A private key without a certificate, as {@code KeyStore.getEntry} gives it.
     */
    public static final class KeyOnlyEntry implements KeyStore.Entry {
        private final PrivateKey privateKey;
        private final PublicKey publicKey;
        private final Set<KeyStore.Entry.Attribute> attributes;

        /**
         * An entry of a private key and, when known, its public key.
         *
         * @param privateKey the private key
         * @param publicKey the public key, or null when the token does not hold it
         */
        public KeyOnlyEntry(PrivateKey privateKey, PublicKey publicKey) {
            this(privateKey, publicKey, Set.of());
        }

        KeyOnlyEntry(PrivateKey privateKey, PublicKey publicKey, Set<KeyStore.Entry.Attribute> attributes) {
            if (privateKey == null) throw new NullPointerException("privateKey");
            this.privateKey = privateKey;
            this.publicKey = publicKey;
            this.attributes = attributes;
        }

        @Override
        public Set<KeyStore.Entry.Attribute> getAttributes() { return attributes; }

        /**
         * The private key.
         *
         * @return the key
         */
        public PrivateKey getPrivateKey() { return privateKey; }

        /**
         * The public key.
         *
         * @return the key, or null when the token does not hold it
         */
        public PublicKey getPublicKey() { return publicKey; }

        @Override
        public String toString() {
            return "KeyOnlyEntry[" + privateKey + (publicKey != null ? ", with its public key" : "") + "]";
        }
    }

    // -------------------------------------------------------------------------------------------
    // Load

    @Override
    public void engineLoad(InputStream stream, char[] password) throws IOException {
        if (stream != null) throw new IOException("a token's KeyStore is loaded from the token: the stream must be null");
        // The protection holds a copy of the PIN: wiped once the login is done.
        KeyStore.PasswordProtection pin = password == null ? null : new KeyStore.PasswordProtection(password);
        try {
            open(null, pin);
        } finally {
            if (pin != null) {
                try {
                    pin.destroy();
                } catch (javax.security.auth.DestroyFailedException e) {
                    // PasswordProtection wipes its array before it could fail.
                }
            }
        }
    }

    @Override
    public void engineLoad(KeyStore.LoadStoreParameter param) throws IOException {
        if (param == null) {
            open(null, null);
        } else if (param instanceof TokenLoadParameter) {
            TokenLoadParameter p = (TokenLoadParameter) param;
            open(p.getTokenLabel(), p.getProtectionParameter());
        } else {
            open(null, param.getProtectionParameter());
        }
    }

    private synchronized void open(String label, KeyStore.ProtectionParameter protection) throws IOException {
        Token t;
        try {
            t = TokenProviders.tokenFor(own, label);
        } catch (ProviderException e) {
            throw new IOException("cannot open the token" + (label != null ? " \"" + label + "\"" : "") + ": " + e.getMessage(), e);
        }
        CallbackHandler h = null;
        if (protection instanceof KeyStore.PasswordProtection) {
            char[] pin = ((KeyStore.PasswordProtection) protection).getPassword();
            if (pin != null) login(t, pin);
            else if (protectedPath(t)) login(t, new char[0]);
        } else if (protection instanceof KeyStore.CallbackHandlerProtection) {
            h = ((KeyStore.CallbackHandlerProtection) protection).getCallbackHandler();
            if (!t.isLoggedIn()) {
                if (protectedPath(t)) {
                    login(t, new char[0]);
                } else {
                    char[] pin = ask(h, "PIN for " + t.info().getLabel().trim() + ": ");
                    try {
                        login(t, pin);
                    } finally {
                        Arrays.fill(pin, '\0');
                    }
                }
            }
        } else if (protection != null) {
            throw new IOException("unsupported protection " + protection.getClass().getName()
                    + ": a PasswordProtection or a CallbackHandlerProtection is needed");
        } else if (t == own && own.config().uri() != null && !t.isLoggedIn()) {
            loginByURI(t, own.config().uri());
        }
        StoreIndex read;
        try {
            read = StoreIndex.read(t);
        } catch (PKCS11Exception e) {
            throw new IOException("cannot read the objects of " + t + ": " + e.getMessage(), e);
        }
        this.token = t;
        this.handler = h;
        this.index = read;
        this.loadedAt = new Date();
    }

    /** Logs in with the PIN the configuration's URI gives (pin-source or pin-value), if any. */
    private static void loginByURI(Token t, com.ostrel.pkcs11.PKCS11URI uri) throws IOException {
        char[] pin = uri.pin();
        if (pin == null) return;
        try {
            login(t, pin);
        } finally {
            Arrays.fill(pin, '\0');
        }
    }

    private static boolean protectedPath(Token t) {
        return (t.info().getFlags() & TOKEN_CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    }

    private static char[] ask(CallbackHandler h, String prompt) throws IOException {
        if (h == null) throw new IOException("no callback handler to ask for the PIN");
        PasswordCallback pc = new PasswordCallback(prompt, false);
        try {
            h.handle(new Callback[] {pc});
        } catch (UnsupportedCallbackException e) {
            throw new IOException("the callback handler cannot be asked for the PIN: " + e.getMessage(), e);
        }
        char[] pin = pc.getPassword();
        pc.clearPassword();
        if (pin == null) throw new IOException("no PIN given");
        return pin;
    }

    /** Logs in, turning the token's refusal into what the JDK's tools expect. */
    private static void login(Token t, char[] pin) throws IOException {
        try {
            t.login(pin);
        } catch (PKCS11Exception e) {
            if (e.getErrorCode() == CKR_PIN_INCORRECT) {
                UnrecoverableKeyException wrong = new UnrecoverableKeyException("wrong PIN for " + t);
                wrong.initCause(e);
                throw new IOException("wrong PIN for " + t + " (" + e.getMessage() + ")", wrong);
            }
            if (e.getErrorCode() == CKR_PIN_LOCKED) throw new IOException("the PIN of " + t + " is locked: " + e.getMessage(), e);
            throw new IOException("cannot log in to " + t + ": " + e.getMessage(), e);
        }
    }

    private StoreIndex index() {
        StoreIndex i = index;
        if (i == null) throw new IllegalStateException("the KeyStore is not loaded");
        return i;
    }

    private StoreIndex.Entry entry(String alias) {
        if (alias == null) return null;
        StoreIndex.Entry e = index().entries.get(alias);
        return e != null || !PKCS11URI.isURI(alias) ? e : StoreURIs.find(index(), alias, token);
    }

    // -------------------------------------------------------------------------------------------
    // Reading

    @Override
    public Key engineGetKey(String alias, char[] password) throws UnrecoverableKeyException {
        StoreIndex.Entry e = entry(alias);
        if (e == null || e.kind == StoreIndex.Kind.CERTIFICATE) return null;
        return key(e);
    }

    private TokenKey key(StoreIndex.Entry e) throws UnrecoverableKeyException {
        Token t = token;
        JsseKeyCheck.beforeHandingOut(t, e.alias);
        try {
            if (e.kind == StoreIndex.Kind.SECRET_KEY) return TokenKeys.secretKey(t, e.main);
            TokenPrivateKey k = TokenKeys.privateKey(t, e.main);
            if (KeyLogin.alwaysAuthenticate(k)) KeyLogin.register(k, handler);
            return k;
        } catch (InvalidKeyException ex) {
            UnrecoverableKeyException u = new UnrecoverableKeyException(gone(ex)
                    ? t + " is gone (" + ex.getMessage() + "); load the KeyStore again once it is back"
                    : "the key \"" + e.alias + "\" cannot be used: " + ex.getMessage());
            u.initCause(ex);
            throw u;
        }
    }

    private static boolean gone(Throwable ex) {
        for (Throwable c = ex; c != null; c = c.getCause()) {
            if (c instanceof PKCS11Exception && TokenProviders.isGone((PKCS11Exception) c)) return true;
        }
        return false;
    }

    @Override
    public Certificate[] engineGetCertificateChain(String alias) {
        StoreIndex.Entry e = entry(alias);
        if (e == null || e.kind != StoreIndex.Kind.PRIVATE_KEY || e.cert == null) return null;
        return CertChains.build(e.cert, index().certificates);
    }

    @Override
    public Certificate engineGetCertificate(String alias) {
        StoreIndex.Entry e = entry(alias);
        return e == null ? null : e.cert;
    }

    @Override
    public Date engineGetCreationDate(String alias) {
        StoreIndex.Entry e = entry(alias);
        if (e == null) return null;
        if (e.startDate != null) return new Date(e.startDate.getTime());
        if (e.cert != null) return e.cert.getNotBefore();
        return new Date(loadedAt.getTime());
    }

    @Override
    public Enumeration<String> engineAliases() {
        return Collections.enumeration(new ArrayList<>(index().entries.keySet()));
    }

    @Override
    public boolean engineContainsAlias(String alias) {
        return entry(alias) != null;
    }

    @Override
    public int engineSize() {
        return index().entries.size();
    }

    @Override
    public boolean engineIsKeyEntry(String alias) {
        StoreIndex.Entry e = entry(alias);
        return e != null && e.kind != StoreIndex.Kind.CERTIFICATE;
    }

    @Override
    public boolean engineIsCertificateEntry(String alias) {
        StoreIndex.Entry e = entry(alias);
        return e != null && e.kind == StoreIndex.Kind.CERTIFICATE;
    }

    @Override
    public String engineGetCertificateAlias(Certificate cert) {
        if (cert == null) return null;
        for (StoreIndex.Entry e : index().entries.values()) {
            if (cert.equals(e.cert)) return e.alias;
        }
        return null;
    }

    @Override
    public boolean engineEntryInstanceOf(String alias, Class<? extends KeyStore.Entry> entryClass) {
        StoreIndex.Entry e = entry(alias);
        if (e == null) return false;
        switch (e.kind) {
            case CERTIFICATE: return entryClass == KeyStore.TrustedCertificateEntry.class;
            case SECRET_KEY: return entryClass == KeyStore.SecretKeyEntry.class;
            default:
                return e.cert != null ? entryClass == KeyStore.PrivateKeyEntry.class : entryClass == KeyOnlyEntry.class;
        }
    }

    @Override
    public KeyStore.Entry engineGetEntry(String alias, KeyStore.ProtectionParameter protParam)
            throws KeyStoreException, UnrecoverableEntryException {
        StoreIndex.Entry e = entry(alias);
        if (e == null) return null;
        switch (e.kind) {
            case CERTIFICATE:
                return new KeyStore.TrustedCertificateEntry(e.cert, StoreURIs.attributes(e, token));
            case SECRET_KEY:
                return new KeyStore.SecretKeyEntry((SecretKey) key(e), StoreURIs.attributes(e, token));
            default: {
                PrivateKey k = (PrivateKey) key(e);
                if (e.cert != null) {
                    return new KeyStore.PrivateKeyEntry(k, CertChains.build(e.cert, index().certificates),
                            StoreURIs.attributes(e, token));
                }
                PublicKey pub = null;
                if (e.publicKey >= 0) {
                    try {
                        pub = TokenKeys.publicKey(token, e.publicKey);
                    } catch (InvalidKeyException ex) {
                        // Not readable as a JDK key: the entry goes without it.
                    }
                }
                return new KeyOnlyEntry(k, pub, StoreURIs.attributes(e, token));
            }
        }
    }

    // -------------------------------------------------------------------------------------------
    // Writing

    @Override
    public void engineSetKeyEntry(String alias, Key key, char[] password, Certificate[] chain) throws KeyStoreException {
        setKey(alias, key, chain, null);
    }

    @Override
    public void engineSetKeyEntry(String alias, byte[] key, Certificate[] chain) throws KeyStoreException {
        throw new KeyStoreException("a token stores keys, not protected key bytes: give the key itself");
    }

    @Override
    public void engineSetEntry(String alias, KeyStore.Entry entry, KeyStore.ProtectionParameter protParam)
            throws KeyStoreException {
        // No TokenKeyProtection: the configuration's attributes, else sensitive and unextractable.
        TokenKeyProtection p = protParam instanceof TokenKeyProtection ? (TokenKeyProtection) protParam : null;
        if (entry instanceof KeyStore.PrivateKeyEntry) {
            KeyStore.PrivateKeyEntry pe = (KeyStore.PrivateKeyEntry) entry;
            setKey(alias, pe.getPrivateKey(), pe.getCertificateChain(), p);
        } else if (entry instanceof KeyStore.SecretKeyEntry) {
            setKey(alias, ((KeyStore.SecretKeyEntry) entry).getSecretKey(), null, p);
        } else if (entry instanceof KeyStore.TrustedCertificateEntry) {
            engineSetCertificateEntry(alias, ((KeyStore.TrustedCertificateEntry) entry).getTrustedCertificate());
        } else {
            throw new KeyStoreException("entries of type " + (entry == null ? "null" : entry.getClass().getName())
                    + " cannot be stored");
        }
    }

    private synchronized void setKey(String alias, Key key, Certificate[] chain, TokenKeyProtection p) throws KeyStoreException {
        if (alias == null || alias.isEmpty()) throw new KeyStoreException("an alias is needed");
        if (PKCS11URI.isURI(alias)) throw new KeyStoreException(URI_ALIAS);
        if (key == null) throw new KeyStoreException("no key given");
        Token t = writable();
        StoreIndex.Entry old = entry(alias);
        StoreWriter w = new StoreWriter(t);
        List<Integer> made = new ArrayList<>();
        int keyHandle;
        String step = "the key";
        String hint = "";
        try {
            if (key instanceof PrivateKey) {
                X509Certificate[] certs = x509(chain);
                checkPair((PrivateKey) key, certs[0]);
                byte[] id = uniqueId(StoreWriter.idOf(certs[0].getPublicKey()), old);
                keyHandle = w.privateKey((PrivateKey) key, alias, id, p, certs[0].getPublicKey(), old == null ? -1 : old.main);
                if (keyHandle != ((key instanceof TokenKey) ? ((TokenKey) key).getHandle() : -1)) made.add(keyHandle);
                step = "its public key";
                made.add(w.publicKey(certs[0].getPublicKey(), alias, id));
                step = "its certificate";
                if (onToken(certs[0]) && (old == null || !certs[0].equals(old.cert))) {
                    hint = "; the token holds that certificate already, in another entry, and some tokens keep one "
                            + "object per certificate, so that one certificate cannot serve two aliases there";
                }
                made.add(w.certificate(certs[0], alias, id, false));
                step = "a certificate of its chain";
                hint = "";
                // The chain's other certificates complete chains; they are not trust anchors.
                for (int i = 1; i < certs.length; i++) {
                    if (!onToken(certs[i])) made.add(w.certificate(certs[i], caLabel(certs[i]), null, false));
                }
            } else if (key instanceof SecretKey) {
                byte[] id = new byte[16];
                new SecureRandom().nextBytes(id);
                keyHandle = w.secretKey((SecretKey) key, alias, id, p, old == null ? -1 : old.main);
                if (keyHandle != ((key instanceof TokenKey) ? ((TokenKey) key).getHandle() : -1)) made.add(keyHandle);
            } else {
                throw new KeyStoreException("a private or a secret key is needed, not " + key.getClass().getName());
            }
        } catch (PKCS11Exception e) {
            undo(w, made);
            throw new KeyStoreException("cannot store \"" + alias + "\" on " + t + ": the token refused " + step + " ("
                    + e.getMessage() + ")" + hint, e);
        } catch (KeyStoreException | RuntimeException e) {
            undo(w, made);
            throw e;
        }
        // The new objects are in place: the ones the entry had before go.
        if (old != null) {
            List<Integer> stale = new ArrayList<>(old.handles());
            stale.remove(Integer.valueOf(keyHandle));
            try {
                w.destroy(stale);
            } catch (PKCS11Exception e) {
                reread(t);
                throw failure("stored \"" + alias + "\", but the objects it replaced could not all be removed", e);
            }
        }
        reread(t);
    }

    @Override
    public synchronized void engineSetCertificateEntry(String alias, Certificate cert) throws KeyStoreException {
        if (alias == null || alias.isEmpty()) throw new KeyStoreException("an alias is needed");
        if (PKCS11URI.isURI(alias)) throw new KeyStoreException(URI_ALIAS);
        if (!(cert instanceof X509Certificate)) throw new KeyStoreException("an X.509 certificate is needed");
        Token t = writable();
        StoreIndex.Entry old = entry(alias);
        if (old != null && old.kind != StoreIndex.Kind.CERTIFICATE) {
            throw new KeyStoreException("\"" + alias + "\" is a key entry: its certificate is set with setKeyEntry");
        }
        StoreWriter w = new StoreWriter(t);
        // The old certificate goes first: some tokens (NSS's) refuse one label on two subjects.
        // Should the new one be refused, the old one is put back.
        try {
            if (old != null) w.destroy(old.handles());
        } catch (PKCS11Exception e) {
            reread(t);
            throw failure("cannot replace the certificate \"" + alias + "\" on " + t, e);
        }
        try {
            trustedCertificate(t, w, (X509Certificate) cert, alias, null);
        } catch (PKCS11Exception | KeyStoreException e) {
            if (old != null) {
                try {
                    trustedCertificate(t, w, old.cert, alias, old.hasId() ? old.id : null);
                } catch (PKCS11Exception | KeyStoreException lost) {
                    e.addSuppressed(lost);
                }
            }
            reread(t);
            if (e instanceof KeyStoreException) throw (KeyStoreException) e;
            throw failure("cannot store the certificate \"" + alias + "\" on " + t, (PKCS11Exception) e);
        }
        reread(t);
    }


    /**
     * A certificate written as a trust anchor: marked CKA_TRUSTED. A token that lets only its
     * security officer mark certificates so refuses the mark; then the certificate is written
     * unmarked when the configuration trusts every certificate, and refused otherwise (an
     * unmarked certificate is no trusted-certificate entry).
     */
    private static void trustedCertificate(Token t, StoreWriter w, X509Certificate cert, String alias, byte[] id)
            throws PKCS11Exception, KeyStoreException {
        try {
            w.certificate(cert, alias, id, true);
        } catch (PKCS11Exception e) {
            if (!Codes.in(Codes.TRUST_REFUSED, e)) throw e;
            if (!t.config().trustAllCertificates()) {
                throw new KeyStoreException("cannot store \"" + alias + "\" as a trusted certificate: " + t
                        + " lets only its security officer mark a certificate CKA_TRUSTED (" + e.getMessage()
                        + "); have the security officer import it, or set trustAllCertificates = true in the "
                        + "provider's configuration to trust the token's unmarked certificates", e);
            }
            w.certificate(cert, alias, id, false);
        }
    }

    @Override
    public synchronized void engineDeleteEntry(String alias) throws KeyStoreException {
        StoreIndex.Entry e = entry(alias);
        if (e == null) return;
        Token t = writable();
        // NSS shows a key's certificate or public key again once the key is gone: what the
        // token shows under the entry's label and ID afterwards goes too.
        List<Integer> handles = e.handles();
        for (int round = 0; round < 3 && !handles.isEmpty(); round++) {
            try {
                new StoreWriter(t).destroy(handles);
            } catch (PKCS11Exception ex) {
                reread(t);
                throw failure("cannot delete \"" + alias + "\" from " + t, ex);
            }
            reread(t);
            handles = leftovers(alias, e.label, e.id);
        }
    }

    /**
     * The objects still shown under a deleted entry's label and ID: the entry of that alias
     * again, and certificates with that label and ID that are no entry (not marked trusted).
     */
    private List<Integer> leftovers(String alias, String label, byte[] id) {
        List<Integer> rest = new ArrayList<>();
        StoreIndex.Entry left = entry(alias);
        if (left != null && Objects.equals(left.label, label) && Arrays.equals(left.id, id)) rest.addAll(left.handles());
        if (id == null || id.length == 0) return rest;
        for (StoreIndex.Cert c : index().certificates) {
            if (Objects.equals(c.label, label) && Arrays.equals(c.id, id) && !inEntry(c.handle) && !rest.contains(c.handle)) {
                rest.add(c.handle);
            }
        }
        return rest;
    }

    private boolean inEntry(int handle) {
        for (StoreIndex.Entry x : index().entries.values()) {
            if (x.main == handle || x.certificate == handle || x.publicKey == handle) return true;
        }
        return false;
    }

    @Override
    public void engineStore(OutputStream stream, char[] password) throws IOException {
        if (stream != null) {
            throw new IOException("a token's KeyStore keeps its entries on the token, where each change is written "
                    + "when it is made: store(null, null) has nothing to do, and no stream can hold them");
        }
    }

    @Override
    public void engineStore(KeyStore.LoadStoreParameter param) throws IOException {
        // Every change is on the token already.
    }

    private Token writable() throws KeyStoreException {
        Token t = token;
        if (t == null || index == null) throw new KeyStoreException("the KeyStore is not loaded");
        if (t.loginRequired() && !t.isLoggedIn()) {
            throw new KeyStoreException("not logged in to " + t + ": load the KeyStore with the PIN to change it");
        }
        return t;
    }

    private void reread(Token t) throws KeyStoreException {
        try {
            index = StoreIndex.read(t);
        } catch (PKCS11Exception e) {
            throw failure("cannot read the objects of " + t + " again", e);
        }
    }

    private static void undo(StoreWriter w, List<Integer> made) {
        try {
            w.destroy(made);
        } catch (PKCS11Exception | RuntimeException e) {
            // Left behind: the token refused to remove what it had just taken.
        }
    }

    /**
     * An entry's CKA_ID: the one asked for, unless another entry has it (the same key pair
     * stored under a second alias), since objects are paired into entries by their ID; then the
     * ID with a counting byte appended.
     */
    private byte[] uniqueId(byte[] id, StoreIndex.Entry replacing) {
        byte[] candidate = id;
        for (int n = 1; n < 256 && taken(candidate, replacing); n++) {
            candidate = Arrays.copyOf(id, id.length + 1);
            candidate[id.length] = (byte) n;
        }
        return candidate;
    }

    private boolean taken(byte[] id, StoreIndex.Entry replacing) {
        for (StoreIndex.Entry e : index().entries.values()) {
            if (e != replacing && e.kind == StoreIndex.Kind.PRIVATE_KEY && Arrays.equals(e.id, id)) return true;
        }
        return false;
    }

    private boolean onToken(X509Certificate cert) {
        for (StoreIndex.Cert c : index().certificates) {
            if (c.cert.equals(cert)) return true;
        }
        return false;
    }

    /** The label of a chain's issuer certificate: its subject's common name, else the whole name. */
    private static String caLabel(X509Certificate cert) {
        String dn = cert.getSubjectX500Principal().getName();
        for (String part : dn.split(",")) {
            if (part.startsWith("CN=")) return part.substring(3);
        }
        return dn;
    }

    private static X509Certificate[] x509(Certificate[] chain) throws KeyStoreException {
        if (chain == null || chain.length == 0) throw new KeyStoreException("a private key is stored with its certificate chain");
        X509Certificate[] out = new X509Certificate[chain.length];
        for (int i = 0; i < chain.length; i++) {
            if (!(chain[i] instanceof X509Certificate)) throw new KeyStoreException("the chain holds a certificate that is not X.509");
            out[i] = (X509Certificate) chain[i];
        }
        return out;
    }

    private static void checkPair(PrivateKey key, X509Certificate cert) throws KeyStoreException {
        PublicKey pub = cert.getPublicKey();
        if (!key.getAlgorithm().equals(pub.getAlgorithm())
                && !(key.getAlgorithm().startsWith("Ed") && pub.getAlgorithm().startsWith("Ed"))) {
            throw new KeyStoreException("the certificate's key is " + pub.getAlgorithm() + ", the private key " + key.getAlgorithm());
        }
        if (key instanceof RSAKey && pub instanceof RSAKey
                && !((RSAKey) key).getModulus().equals(((RSAKey) pub).getModulus())) {
            throw new KeyStoreException("the certificate is not the private key's: the moduli differ");
        }
    }

    private static KeyStoreException failure(String what, PKCS11Exception e) {
        return new KeyStoreException(what + ": " + e.getMessage(), e);
    }
}
