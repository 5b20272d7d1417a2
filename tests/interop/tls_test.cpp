// MAKE_SERVER_CERTIFICATE's certificate served over TLS on the loopback
// address by openssl s_server and checked by the clients a user would try
// (curl, Python's ssl module with strict host-name and X.509 checks,
// gnutls-cli), for a host name and for an address; command 2's certificate,
// which has no alternative names, as the strict client refuses it. And the
// extensions as openssl and certtool print them.
#include <chrono>
#include <string>
#include <vector>

#include "fixtures/HostTest.h"
#include "fixtures/Commands.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::runTool;
using Texts = std::vector<std::string>;

// Host names only from subjectAltName, as browsers and Go read them, and
// libcrypto's strict X.509 checks.
const char* const kStrictClient = R"(import socket, ssl, sys
cafile, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
context = ssl.create_default_context(cafile=cafile)
context.hostname_checks_common_name = False
context.verify_flags |= ssl.VERIFY_X509_STRICT
try:
    with socket.create_connection(("127.0.0.1", port), timeout=20) as raw:
        with context.wrap_socket(raw, server_hostname=host) as tls:
            print("verified", tls.version())
except ssl.SSLCertVerificationError as error:
    print("refused:", error.verify_message)
    sys.exit(1)
)";

constexpr auto kServerLimit = std::chrono::seconds(60);

class TlsClientsAccept : public pwtest::PluginTest {
protected:
    void SetUp() override {
        if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no tools on this platform";
        PluginTest::SetUp();
    }

    // The certificate and key files of one call in dir.
    static void writeServerFiles(const fixtures::TempDir& dir, const fixtures::CertificateOutputs& out) {
        ASSERT_NE(out.certificate, "");
        ASSERT_NE(out.privateKey, "");
        fixtures::writeFile(dir.file("certificate.pem"), out.certificate);
        fixtures::writeFile(dir.file("private-key.pem"), out.privateKey);
        fixtures::writeFile(dir.file("strict.py"), kStrictClient);
    }
};

#ifndef _WIN32
// s_server on a port the system picks, ending by itself after `connections`.
struct Server {
    Server(const fixtures::TempDir& dir, int connections)
        : tool("openssl",
               {"s_server", "-accept", "127.0.0.1:0", "-cert", "certificate.pem", "-key", "private-key.pem", "-www",
                "-naccept", std::to_string(connections)},
               dir.path(), kServerLimit),
          port(tool.awaitLine("ACCEPT 127.0.0.1:", std::chrono::seconds(20))) {}
    fixtures::BackgroundTool tool;
    std::string port;
};

TEST_F(TlsClientsAccept, TheServerCertificateForANameAndForAnAddress) {
    fixtures::TempDir dir;
    writeServerFiles(dir, fixtures::callMakeServerCertificate(plugin(), 3, 2048, 30, {"", "CN"}, {"", "localhost"},
                                                              {"", "DNS:localhost", "IP:127.0.0.1"}));
    const Texts hosts = {"localhost", "127.0.0.1"};
    Server server(dir, 3 * static_cast<int>(hosts.size()));
    ASSERT_NE(server.port, "") << server.tool.output();
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        const std::string url = "https://" + host + ":" + server.port + "/";
        const auto curl = runTool("curl",
                                  {"--silent", "--show-error", "--fail", "--max-time", "20", "--cacert",
                                   "certificate.pem", "--resolve", "localhost:" + server.port + ":127.0.0.1", "--output",
                                   "page.html", url},
                                  dir.path());
        EXPECT_EQ(curl.status, 0) << curl.output;
        EXPECT_NE(fixtures::readFile(dir.file("page.html")).find("s_server"), std::string::npos);

        const auto python = runTool("python3", {"strict.py", "certificate.pem", host, server.port}, dir.path());
        EXPECT_EQ(python.status, 0) << python.output;
        EXPECT_EQ(python.output.rfind("verified TLS", 0), 0u) << python.output;

        const auto gnutls = runTool("gnutls-cli", {"--x509cafile", "certificate.pem", "--port", server.port,
                                                   "--verify-hostname", host, "127.0.0.1"},
                                    dir.path());
        EXPECT_EQ(gnutls.status, 0) << gnutls.output;
        EXPECT_NE(gnutls.output.find("The certificate is trusted."), std::string::npos) << gnutls.output;
    }
    EXPECT_EQ(server.tool.wait(), 0) << server.tool.output();
    EXPECT_FALSE(server.tool.killed()) << "the server did not see every client";
}

// The test can fail: without alternative names the strict client refuses
// the certificate for its name, trusted as it is.
TEST_F(TlsClientsAccept, NotCommandTwosCertificateWhenHostNamesComeOnlyFromAlternativeNames) {
    fixtures::TempDir dir;
    writeServerFiles(dir, fixtures::callMakeCertificate(plugin(), 3, 2048, 30, {"", "CN"}, {"", "localhost"}));
    Server server(dir, 1);
    ASSERT_NE(server.port, "") << server.tool.output();
    const auto python = runTool("python3", {"strict.py", "certificate.pem", "localhost", server.port}, dir.path());
    EXPECT_EQ(python.status, 1) << python.output;
    EXPECT_NE(python.output.find("Hostname mismatch"), std::string::npos) << python.output;
    EXPECT_EQ(server.tool.wait(), 0) << server.tool.output();
}
#endif

class ToolsShow : public TlsClientsAccept {};

TEST_F(ToolsShow, TheExtensionsOfRequestAndCertificate) {
    fixtures::TempDir dir;
    const auto out = fixtures::callMakeServerCertificate(plugin(), 3, 1024, 30, {"", "CN"}, {"", "localhost"},
                                                         {"", "DNS:localhost", "IP:127.0.0.1", "IP:::1"});
    fixtures::writeFile(dir.file("certificate.pem"), out.certificate);
    fixtures::writeFile(dir.file("request.pem"), out.request);

    const auto request = runTool("openssl", {"req", "-in", "request.pem", "-noout", "-text", "-verify"}, dir.path());
    EXPECT_EQ(request.status, 0) << request.output;
    for (const char* expected : {"verify OK", "Requested Extensions:", "X509v3 Subject Alternative Name: \n",
                                 "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1\n"})
        EXPECT_NE(request.output.find(expected), std::string::npos) << expected << "\n" << request.output;

    const auto openssl = runTool("openssl", {"x509", "-in", "certificate.pem", "-noout", "-text"}, dir.path());
    EXPECT_EQ(openssl.status, 0) << openssl.output;
    for (const char* expected :
         {"X509v3 Subject Alternative Name: \n", "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1\n",
          "X509v3 Basic Constraints: critical\n                CA:FALSE\n",
          "X509v3 Key Usage: critical\n                Digital Signature, Key Encipherment\n",
          "X509v3 Extended Key Usage: \n                TLS Web Server Authentication, TLS Web Client Authentication\n",
          "X509v3 Subject Key Identifier: \n", "X509v3 Authority Key Identifier: \n"})
        EXPECT_NE(openssl.output.find(expected), std::string::npos) << expected << "\n" << openssl.output;
    EXPECT_EQ(openssl.output.find("Serial Number: 1 (0x1)"), std::string::npos) << openssl.output;

    const auto certtool = runTool("certtool", {"-i", "--infile", "certificate.pem"}, dir.path());
    EXPECT_EQ(certtool.status, 0) << certtool.output;
    for (const char* expected :
         {"Subject Alternative Name (not critical):\n\t\t\tDNSname: localhost\n\t\t\tIPAddress: 127.0.0.1\n"
          "\t\t\tIPAddress: ::1\n",
          "Basic Constraints (critical):\n\t\t\tCertificate Authority (CA): FALSE\n",
          "Key Usage (critical):\n\t\t\tDigital signature.\n\t\t\tKey encipherment.\n",
          "Key Purpose (not critical):\n\t\t\tTLS WWW Server.\n\t\t\tTLS WWW Client.\n",
          "Subject Key Identifier (not critical):\n", "Authority Key Identifier (not critical):\n"})
        EXPECT_NE(certtool.output.find(expected), std::string::npos) << expected << "\n" << certtool.output;

    const auto crq = runTool("certtool", {"--crq-info", "--infile", "request.pem"}, dir.path());
    EXPECT_EQ(crq.status, 0) << crq.output;
    EXPECT_NE(crq.output.find("DNSname: localhost\n\t\t\t\tIPAddress: 127.0.0.1\n\t\t\t\tIPAddress: ::1\n"),
              std::string::npos)
        << crq.output;
}

}  // namespace
