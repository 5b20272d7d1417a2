// A server certificate issued by a pellwick authority (RSA, or ECDSA on
// P-256 or P-384, on either side), served by openssl s_server on the
// loopback address, as the clients a user would try take it with nothing
// but the authority trusted (and as `openssl verify -x509_strict -purpose
// sslserver` judges it): curl, Python's ssl module with
// strict X.509 checks and host names from the alternative names only,
// gnutls-cli, Node, Java and Go. Each accepts it for a name and for an
// address in it, and refuses a name outside it.
#include <chrono>
#include <string>
#include <vector>

#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/TlsClients.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::runTool;
using Texts = std::vector<std::string>;

// Node's default checks (its own root store replaced by the authority).
const char* const kNode = R"(const tls = require('tls'), fs = require('fs'), net = require('net');
const [cafile, host, port] = process.argv.slice(2);
const options = {host: '127.0.0.1', port: Number(port), ca: fs.readFileSync(cafile),
                 checkServerIdentity: (_, cert) => tls.checkServerIdentity(host, cert)};
if (!net.isIP(host)) options.servername = host;
setTimeout(() => { console.log('timed out'); process.exit(2); }, 20000).unref();
const socket = tls.connect(options, () => { console.log('verified', socket.getProtocol()); socket.end(); });
socket.on('error', (error) => { console.log('refused:', error.code || error.message); process.exit(1); });
)";

// Java's default trust manager over a store that holds only the authority,
// and its HTTPS host-name rules.
const char* const kJava = R"(import java.io.FileInputStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.security.KeyStore;
import java.security.cert.CertificateFactory;
import javax.net.ssl.*;

public class Client {
    public static void main(String[] args) throws Exception {
        KeyStore store = KeyStore.getInstance(KeyStore.getDefaultType());
        store.load(null, null);
        try (FileInputStream in = new FileInputStream(args[0])) {
            store.setCertificateEntry("authority", CertificateFactory.getInstance("X.509").generateCertificate(in));
        }
        TrustManagerFactory trust = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        trust.init(store);
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, trust.getTrustManagers(), null);
        Socket plain = new Socket();
        plain.connect(new InetSocketAddress("127.0.0.1", Integer.parseInt(args[2])), 20000);
        plain.setSoTimeout(20000);
        SSLSocket socket = (SSLSocket) context.getSocketFactory().createSocket(plain, args[1], plain.getPort(), true);
        SSLParameters parameters = socket.getSSLParameters();
        parameters.setEndpointIdentificationAlgorithm("HTTPS");
        socket.setSSLParameters(parameters);
        try {
            socket.startHandshake();
            System.out.println("verified " + socket.getSession().getProtocol());
        } catch (SSLException refused) {
            System.out.println("refused: " + refused.getMessage());
            System.exit(1);
        } finally {
            socket.close();
        }
    }
}
)";

// Go's crypto/tls with the authority as its only root.
const char* const kGo = R"(package main

import (
	"crypto/tls"
	"crypto/x509"
	"fmt"
	"net"
	"os"
	"time"
)

func main() {
	pem, err := os.ReadFile(os.Args[1])
	if err != nil {
		panic(err)
	}
	roots := x509.NewCertPool()
	roots.AppendCertsFromPEM(pem)
	dialer := &net.Dialer{Timeout: 20 * time.Second}
	conn, err := tls.DialWithDialer(dialer, "tcp", "127.0.0.1:"+os.Args[3],
		&tls.Config{RootCAs: roots, ServerName: os.Args[2]})
	if err != nil {
		fmt.Println("refused:", err)
		os.Exit(1)
	}
	fmt.Println("verified", conn.ConnectionState().Version)
	conn.Close()
}
)";

constexpr auto kServerLimit = std::chrono::seconds(120);

struct Client {
    const char* name;
    // The command for one name against the server's port; run in the test's directory.
    std::vector<std::string> (*command)(const std::string& host, const std::string& port);
};

std::vector<std::string> curl(const std::string& host, const std::string& port) {
    return {"curl", "--silent", "--show-error", "--fail", "--max-time", "20", "--cacert", "authority.pem", "--resolve",
            host + ":" + port + ":127.0.0.1", "--output", "page.html", "https://" + host + ":" + port + "/"};
}
std::vector<std::string> python(const std::string& host, const std::string& port) {
    return {"python3", "client.py", "authority.pem", host, port};
}
std::vector<std::string> gnutls(const std::string& host, const std::string& port) {
    return {"gnutls-cli", "--x509cafile", "authority.pem", "--port", port, "--verify-hostname", host, "127.0.0.1"};
}
std::vector<std::string> node(const std::string& host, const std::string& port) {
    return {"node", "client.js", "authority.pem", host, port};
}
std::vector<std::string> java(const std::string& host, const std::string& port) {
    return {"java", "Client.java", "authority.pem", host, port};
}
std::vector<std::string> go(const std::string& host, const std::string& port) {
    return {"go", "run", "client.go", "authority.pem", host, port};
}

const Client kClients[] = {{"curl", curl}, {"python", python}, {"gnutls-cli", gnutls},
                           {"node", node}, {"java", java},     {"go", go}};

class AuthorityTls : public pwtest::PluginTest {
protected:
    void SetUp() override {
        if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no tools on this platform";
        PluginTest::SetUp();
    }
#ifndef _WIN32
    // Every client, against s_server with dir's certificate and key, accepts
    // the server for a name and an address of its certificate and refuses it
    // for a name outside, dir's authority.pem the only certificate trusted.
    static void clientsAccept(const fixtures::TempDir& dir) {
        fixtures::writeFile(dir.file("client.py"), fixtures::kStrictPythonClient);
        fixtures::writeFile(dir.file("client.js"), kNode);
        fixtures::writeFile(dir.file("Client.java"), kJava);
        fixtures::writeFile(dir.file("client.go"), kGo);
        // Go keeps its build cache and module settings in the test's directory.
        setenv("GOCACHE", dir.file(".gocache").c_str(), 1);
        setenv("GO111MODULE", "off", 1);

        struct Name {
            std::string host;
            bool accepted;
        };
        const Name names[] = {{"localhost", true}, {"127.0.0.1", true}, {"other.test", false}};
        const size_t clients = sizeof kClients / sizeof kClients[0];
        fixtures::TlsServer tls(dir, static_cast<int>(clients * 3), kServerLimit);
        const std::string& port = tls.port;
        ASSERT_NE(port, "") << tls.tool.output();
        for (const Name& name : names) {
            for (const Client& client : kClients) {
                SCOPED_TRACE(std::string(client.name) + " for " + name.host);
                const std::vector<std::string> command = client.command(name.host, port);
                const auto result = runTool(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                                            dir.path());
                // A refusal is the client's own verdict on the certificate, not a
                // run that did not start or timed out.
                if (name.accepted) {
                    EXPECT_EQ(result.status, 0) << result.output;
                } else {
                    EXPECT_GT(result.status, 0) << result.output;
                    EXPECT_EQ(result.output.find("timed out"), std::string::npos) << result.output;
                    EXPECT_EQ(result.output.find("onnection refused"), std::string::npos) << result.output;
                }
                if (name.accepted && command[0] != "curl") {
                    EXPECT_NE(result.output.find(command[0] == "gnutls-cli" ? "The certificate is trusted." : "verified"),
                              std::string::npos)
                        << result.output;
                }
            }
        }
        EXPECT_EQ(tls.tool.wait(), 0) << tls.tool.output();
        EXPECT_FALSE(tls.tool.killed()) << "the server did not see every client";
    }
#endif
};

#ifndef _WIN32
// The authority and the server certificate of each case: RSA by commands 4
// and 5 as before, and ECDSA keys of either curve on either side by the
// keyed commands.
struct KeyCase {
    const char* what;
    const char* authorityKey;  // a key kind's text; null: MAKE_AUTHORITY's RSA
    const char* serverKey;     // the same for the server: ISSUE_SERVER_CERTIFICATE's RSA
};

TEST_F(AuthorityTls, ClientsTrustingOnlyTheAuthorityAcceptItsServerCertificate) {
    const KeyCase cases[] = {{"RSA authority, RSA server", nullptr, nullptr},
                             {"P-256 authority, P-256 server", "p256", "p256"},
                             {"RSA authority, P-384 server", "rsa", "p384"},
                             {"P-384 authority, RSA server", "p384", "rsa"}};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        fixtures::KeyedSubject named;
        named.values = {"", "Pellwick Interop Authority"};
        if (c.authorityKey) named.keyKind = c.authorityKey;
        const fixtures::AuthorityOutputs authority =
            c.authorityKey ? fixtures::callMakeTlsAuthority(plugin(), named)
                           : fixtures::callMakeAuthority(plugin(), 3, 2048, 30, {"", "CN"}, {"", "Pellwick Interop Authority"});
        ASSERT_NE(authority.certificate, "");
        const Texts altNames = {"", "DNS:localhost", "IP:127.0.0.1"};
        named.values = {"", "localhost"};
        if (c.serverKey) named.keyKind = c.serverKey;
        const fixtures::CertificateOutputs server =
            c.serverKey ? fixtures::callTlsCertificate(plugin(), named, altNames, "server", &authority)
                        : fixtures::callIssueServerCertificate(plugin(), authority.certificate, authority.privateKey, 3,
                                                               2048, 30, {}, {}, altNames);
        ASSERT_NE(server.certificate, "");
        fixtures::writeFile(dir.file("authority.pem"), authority.certificate);
        fixtures::writeFile(dir.file("certificate.pem"), server.certificate);
        fixtures::writeFile(dir.file("private-key.pem"), server.privateKey);
        // libcrypto's strict checks, the authority alone trusted.
        const auto verified = runTool("openssl",
                                      {"verify", "-x509_strict", "-purpose", "sslserver", "-verify_hostname", "localhost",
                                       "-CAfile", "authority.pem", "certificate.pem"},
                                      dir.path());
        EXPECT_EQ(verified.status, 0) << verified.output;
        clientsAccept(dir);
    }
}
#endif

}  // namespace
