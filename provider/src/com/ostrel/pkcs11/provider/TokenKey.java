package com.ostrel.pkcs11.provider;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import java.io.NotSerializableException;
import java.io.ObjectStreamException;
import java.security.Key;

/**
 * A key that lives on a token: a private or secret key object, used by this provider's engines
 * through its handle.
 *
 * <p>{@link #getEncoded()} gives the key's encoding only when the token lets the value out (the
 * object is neither sensitive nor unextractable); otherwise it is null, and {@link #getFormat()}
 * is null too. Keys the provider generates, derives or unwraps are sensitive and unextractable
 * unless the configuration's {@code attributes} ask otherwise; {@link #toString()} says which
 * the key is. Keys are small immutable values; equal handles on the same token are equal keys.
 * They cannot be serialised: a handle means nothing outside this process.
 */
public abstract class TokenKey implements Key {
    private static final long serialVersionUID = 1L;

    /** The token object; transient because a handle does not survive the process. */
    final transient KeyObject keyObject;
    /** The JCA algorithm name: "RSA", "EC", "Ed25519", "AES", ... */
    final String algorithm;
    /** The CKA_KEY_TYPE value. */
    final int keyType;

    TokenKey(KeyObject keyObject, String algorithm, int keyType) {
        this.keyObject = keyObject;
        this.algorithm = algorithm;
        this.keyType = keyType;
    }

    /**
     * The token the key lives on.
     *
     * @return the token
     */
    public Token getToken() { return keyObject.token; }

    /**
     * The provider whose engines take this key: the provider of its token. For a key of the
     * token a provider was configured for, that provider. For a key that a KeyStore read from
     * another token (a {@link TokenLoadParameter} label, or its token after it went away and came
     * back), a provider of that token, made on the first call and the same on every later one,
     * named {@code OstrelPKCS11-}<i>name</i>{@code -}<i>label</i> ({@code OstrelPKCS11-}<i>label</i>
     * for a configuration without a name; for a token that came back, as the configured provider). Loading the KeyStore installs nothing: name this provider in
     * {@code getInstance}, or install it ({@code Security.addProvider}) for delayed provider
     * selection and TLS, which look among installed providers only.
     *
     * @return the provider of the key's token
     */
    public OstrelPKCS11Provider getProvider() { return TokenProviders.providerOf(keyObject.token); }

    /**
     * The key's object handle on the token.
     *
     * @return the handle
     */
    public int getHandle() { return keyObject.handle; }

    /**
     * The key's Cryptoki key type ({@code CKK_}).
     *
     * @return the key type
     */
    public int getKeyType() { return keyType; }

    /**
     * Whether the provider made the object for itself (a session object destroyed with the key),
     * rather than found it on the token.
     *
     * @return true for a provider's own object
     */
    public boolean isProviderObject() { return keyObject.owned; }

    /**
     * The host-layer object of the key, for attribute reads and writes.
     *
     * @return the object, reached through the token's keeper session
     */
    public NativePKCS11Object getObject() { return keyObject.object; }

    /**
     * Whether the key is sensitive (CKA_SENSITIVE): its value cannot be read in the clear.
     *
     * @return true for a sensitive key
     */
    public boolean isSensitive() { return keyObject.sensitive; }

    /**
     * Whether the key is extractable (CKA_EXTRACTABLE): it may leave the token wrapped by another key.
     *
     * @return true for an extractable key
     */
    public boolean isExtractable() { return keyObject.extractable; }

    @Override
    public String getAlgorithm() { return algorithm; }

    @Override
    public String getFormat() { return keyObject.readable() ? encodedFormat() : null; }

    @Override
    public byte[] getEncoded() {
        if (!keyObject.readable()) return null;
        try {
            return encode();
        } catch (RuntimeException | com.ostrel.pkcs11.PKCS11Exception e) {
            return null;
        }
    }

    /** The format of {@link #encode()}: "RAW" or "PKCS#8". */
    abstract String encodedFormat();

    /** The encoding read from the token; called only when the value may be read. */
    abstract byte[] encode() throws com.ostrel.pkcs11.PKCS11Exception;

    @Override
    public boolean equals(Object o) {
        if (this == o) return true;
        if (!(o instanceof TokenKey)) return false;
        TokenKey k = (TokenKey) o;
        return k.keyObject.token == keyObject.token && k.keyObject.handle == keyObject.handle;
    }

    @Override
    public int hashCode() {
        return System.identityHashCode(keyObject.token) * 31 + keyObject.handle;
    }

    @Override
    public String toString() {
        return getClass().getSimpleName() + "[" + algorithm + ", handle 0x" + Integer.toHexString(keyObject.handle)
                + (keyObject.owned ? ", session object" : "") + (keyObject.sensitive ? ", sensitive" : ", not sensitive")
                + (keyObject.extractable ? ", extractable" : ", unextractable") + ", " + keyObject.token + "]";
    }

    /**
     * Refuses serialisation.
     *
     * @return never
     * @throws ObjectStreamException always: a token handle means nothing outside this process
     */
    protected Object writeReplace() throws ObjectStreamException {
        throw new NotSerializableException("a token key cannot be serialised: " + this);
    }
}
