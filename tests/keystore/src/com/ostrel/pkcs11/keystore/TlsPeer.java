package com.ostrel.pkcs11.keystore;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.security.KeyStore;
import java.security.Principal;
import java.security.PrivateKey;
import java.security.Security;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import javax.net.ssl.KeyManager;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLEngine;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManagerFactory;
import javax.net.ssl.X509ExtendedKeyManager;
import javax.net.ssl.X509KeyManager;

/**
 * One TLS connection over loopback in a JVM of its own (the signature schemes are JVM-wide
 * properties): server and client keys from the token through a KeyManagerFactory over the
 * provider's KeyStore, data carried both ways.
 *
 * <p>Arguments: configuration file, protocol, server alias, client alias or "-".
 */
public final class TlsPeer {
    private TlsPeer() {}

    /**
     * Runs the connection; exits 0 when it carried the data.
     *
     * @param args configuration file, protocol, server alias, client alias or "-"
     * @throws Exception on any failure
     */
    public static void main(String[] args) throws Exception {
        OstrelPKCS11Provider base = new OstrelPKCS11Provider();
        OstrelPKCS11Provider p = (OstrelPKCS11Provider) base.configure(args[0]);
        Security.addProvider(p);
        String protocol = args[1];
        String serverAlias = args[2];
        String clientAlias = args[3].equals("-") ? null : args[3];

        KeyStore ks = KeyStore.getInstance("PKCS11", p);
        char[] pin = Fixture.pin();
        ks.load(null, pin);
        KeyManagerFactory kmf = KeyManagerFactory.getInstance("SunX509");
        kmf.init(ks, pin);
        Arrays.fill(pin, '\0');
        X509KeyManager km = (X509KeyManager) kmf.getKeyManagers()[0];

        KeyStore trust = KeyStore.getInstance("PKCS12");
        trust.load(null, null);
        trust.setCertificateEntry("server", ks.getCertificate(serverAlias));
        if (clientAlias != null) trust.setCertificateEntry("client", ks.getCertificate(clientAlias));
        TrustManagerFactory tmf = TrustManagerFactory.getInstance("PKIX");
        tmf.init(trust);

        SSLContext server = SSLContext.getInstance(protocol);
        server.init(new KeyManager[] {new Fixed(km, serverAlias)}, tmf.getTrustManagers(), null);
        SSLContext client = SSLContext.getInstance(protocol);
        client.init(clientAlias == null ? null : new KeyManager[] {new Fixed(km, clientAlias)}, tmf.getTrustManagers(), null);

        ExecutorService pool = Executors.newSingleThreadExecutor();
        try (SSLServerSocket ss = (SSLServerSocket) server.getServerSocketFactory().createServerSocket(0, 1,
                InetAddress.getLoopbackAddress())) {
            ss.setEnabledProtocols(new String[] {protocol});
            ss.setNeedClientAuth(clientAlias != null);
            Future<String> served = pool.submit(() -> {
                try (SSLSocket s = (SSLSocket) ss.accept()) {
                    DataInputStream in = new DataInputStream(s.getInputStream());
                    String got = in.readUTF();
                    DataOutputStream out = new DataOutputStream(s.getOutputStream());
                    out.writeUTF("echo " + got);
                    out.flush();
                    String peer = clientAlias == null ? "-" : s.getSession().getPeerPrincipal().getName();
                    return s.getSession().getProtocol() + " " + s.getSession().getCipherSuite() + " " + peer;
                }
            });
            try (SSLSocket c = (SSLSocket) client.getSocketFactory().createSocket(InetAddress.getLoopbackAddress(), ss.getLocalPort())) {
                c.setEnabledProtocols(new String[] {protocol});
                c.setSoTimeout(60_000);
                DataOutputStream out = new DataOutputStream(c.getOutputStream());
                out.writeUTF("over TLS from the token");
                out.flush();
                String answer = new DataInputStream(c.getInputStream()).readUTF();
                if (!answer.equals("echo over TLS from the token")) throw new AssertionError("wrong answer: " + answer);
                X509Certificate peer = (X509Certificate) c.getSession().getPeerCertificates()[0];
                if (!peer.equals(ks.getCertificate(serverAlias))) throw new AssertionError("another server certificate: " + peer);
                System.out.println("connected: " + served.get(60, TimeUnit.SECONDS) + " server " + peer.getSubjectX500Principal());
            }
        } finally {
            pool.shutdownNow();
        }
    }

    /** A key manager that answers with one alias. */
    private static final class Fixed extends X509ExtendedKeyManager {
        private final X509KeyManager km;
        private final String alias;

        Fixed(X509KeyManager km, String alias) {
            this.km = km;
            this.alias = alias;
        }

        @Override public String[] getClientAliases(String keyType, Principal[] issuers) { return new String[] {alias}; }
        @Override public String chooseClientAlias(String[] keyType, Principal[] issuers, Socket socket) { return alias; }
        @Override public String chooseEngineClientAlias(String[] keyType, Principal[] issuers, SSLEngine engine) { return alias; }
        @Override public String[] getServerAliases(String keyType, Principal[] issuers) { return new String[] {alias}; }
        @Override public String chooseServerAlias(String keyType, Principal[] issuers, Socket socket) { return alias; }
        @Override public String chooseEngineServerAlias(String keyType, Principal[] issuers, SSLEngine engine) { return alias; }
        @Override public X509Certificate[] getCertificateChain(String a) { return km.getCertificateChain(a); }
        @Override public PrivateKey getPrivateKey(String a) { return km.getPrivateKey(a); }
    }
}
