/**
 * The Java security provider {@code OstrelPKCS11} over one token of a Cryptoki module: the
 * token's keys and mechanisms behind {@code Signature}, {@code Cipher}, {@code Mac},
 * {@code KeyStore} and the other engines of the Java security API.
 *
 * <p>{@link java.util.ServiceLoader} finds the provider (in {@code java.security}:
 * {@code security.provider.N=OstrelPKCS11 /path/token.cfg}); its public types use the host
 * layer's, which this module therefore reads for its users too.
 *
 * @provides java.security.Provider the provider, unconfigured until
 *           {@link java.security.Provider#configure(String) configure} names a configuration
 */
// The name is the packages' root, whose last part ends in digits as the standard's name does.
@SuppressWarnings("module")
module com.ostrel.pkcs11.provider {
    requires transitive com.ostrel.pkcs11;

    exports com.ostrel.pkcs11.provider;

    provides java.security.Provider with com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
}
