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
#include "fixtures/TlsClients.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::runTool;
using Texts = std::vector<std::string>;

// The time limit handed to each TlsServer. The first test also asks killed() after waiting, so a
// server that had to be stopped is reported as a client that never connected.
constexpr auto kServerLimit = std::chrono::seconds(60);

// Holds the skip and the file writing for the tests that start a server; ToolsShow derives from it
// to get the same skip.
class TlsClientsAccept : public pwtest::PluginTest {
protected:
    void SetUp() override {
        if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no tools on this platform";
        PluginTest::SetUp();
    }

    // The certificate and key files of one call in dir.
    static void writeServerFiles(const fixtures::TempDir& dir, const fixtures::CertificateOutputs& out) {
        // The file names are fixed because the clients' argument lists repeat them, and the files
        // must be in place before a TlsServer is made on the directory. A failed ASSERT leaves
        // only this helper, not the test that called it.
        ASSERT_NE(out.certificate, "");
        ASSERT_NE(out.privateKey, "");
        fixtures::writeFile(dir.file("certificate.pem"), out.certificate);
        fixtures::writeFile(dir.file("private-key.pem"), out.privateKey);
        fixtures::writeFile(dir.file("strict.py"), fixtures::kStrictPythonClient);
    }
};

#ifndef _WIN32
// One server answers three clients for each of two hosts. The served certificate is also the CA
// file given to every client, so it acts as its own trust anchor and what remains to be decided is
// whether it fits the host and passes the client's other checks.
TEST_F(TlsClientsAccept, TheServerCertificateForANameAndForAnAddress) {
    fixtures::TempDir dir;
    // Each list starts with an empty string ahead of its real entries. It yields no name of its
    // own: in the test of the extensions below, certtool prints localhost directly under the
    // heading.
    writeServerFiles(dir, fixtures::callMakeServerCertificate(plugin(), 3, 2048, 30, {"", "CN"}, {"", "localhost"},
                                                              {"", "DNS:localhost", "IP:127.0.0.1"}));
    const Texts hosts = {"localhost", "127.0.0.1"};
    // The number of connections to expect: 3 clients times 2 hosts is 6. It has to follow any
    // change to the clients in the loop, because the server is expected to end by itself after the
    // last one.
    fixtures::TlsServer server(dir, 3 * static_cast<int>(hosts.size()), kServerLimit);
    // An empty port means that the server did not come up; going on would only produce connection
    // errors that hide the cause, which is in its output.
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
        // The page has to mention s_server, which shows that curl got an answer from this server
        // and not just a completed handshake.
        EXPECT_NE(fixtures::readFile(dir.file("page.html")).find("s_server"), std::string::npos);

        const auto python = runTool("python3", {"strict.py", "certificate.pem", host, server.port}, dir.path());
        EXPECT_EQ(python.status, 0) << python.output;
        // rfind with position 0 can match only at the start, so this means "begins with"; the same
        // words further on in an error text would not do.
        EXPECT_EQ(python.output.rfind("verified TLS", 0), 0u) << python.output;

        const auto gnutls = runTool("gnutls-cli", {"--x509cafile", "certificate.pem", "--port", server.port,
                                                   "--verify-hostname", host, "127.0.0.1"},
                                    dir.path());
        EXPECT_EQ(gnutls.status, 0) << gnutls.output;
        EXPECT_NE(gnutls.output.find("The certificate is trusted."), std::string::npos) << gnutls.output;
    }
    // Waits until the server has ended, and only then asks whether it was killed. A zero status
    // means that it stopped by itself after the expected connections.
    EXPECT_EQ(server.tool.wait(), 0) << server.tool.output();
    EXPECT_FALSE(server.tool.killed()) << "the server did not see every client";
}

// The test can fail: without alternative names the strict client refuses
// the certificate for its name, trusted as it is.
TEST_F(TlsClientsAccept, NotCommandTwosCertificateWhenHostNamesComeOnlyFromAlternativeNames) {
    fixtures::TempDir dir;
    // This call has no list of alternative names, so localhost appears only as the CN of the
    // subject.
    writeServerFiles(dir, fixtures::callMakeCertificate(plugin(), 3, 2048, 30, {"", "CN"}, {"", "localhost"}));
    fixtures::TlsServer server(dir, 1, kServerLimit);
    ASSERT_NE(server.port, "") << server.tool.output();
    const auto python = runTool("python3", {"strict.py", "certificate.pem", "localhost", server.port}, dir.path());
    // The status alone could also stand for a connection or trust failure, so the message has to
    // name the host-name mismatch. The refused connection still counts as the single one the
    // server waits for, and it must end with status 0.
    EXPECT_EQ(python.status, 1) << python.output;
    EXPECT_NE(python.output.find("Hostname mismatch"), std::string::npos) << python.output;
    EXPECT_EQ(server.tool.wait(), 0) << server.tool.output();
}
#endif

// Starts no server and reads only files, which is why it stands outside the Windows guard.
class ToolsShow : public TlsClientsAccept {};

TEST_F(ToolsShow, TheExtensionsOfRequestAndCertificate) {
    fixtures::TempDir dir;
    // Adds an IPv6 address to the names of the server test, because the tools print it in
    // different ways: openssl as 0:0:0:0:0:0:0:1, certtool as ::1.
    const auto out = fixtures::callMakeServerCertificate(plugin(), 3, 1024, 30, {"", "CN"}, {"", "localhost"},
                                                         {"", "DNS:localhost", "IP:127.0.0.1", "IP:::1"});
    fixtures::writeFile(dir.file("certificate.pem"), out.certificate);
    fixtures::writeFile(dir.file("request.pem"), out.request);

    // -verify checks the request's signature with the public key inside the request and leads to
    // the "verify OK" looked for below.
    const auto request = runTool("openssl", {"req", "-in", "request.pem", "-noout", "-text", "-verify"}, dir.path());
    EXPECT_EQ(request.status, 0) << request.output;
    for (const char* expected : {"verify OK", "Requested Extensions:", "X509v3 Subject Alternative Name: \n",
                                 "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1\n"})
        EXPECT_NE(request.output.find(expected), std::string::npos) << expected << "\n" << request.output;

    const auto openssl = runTool("openssl", {"x509", "-in", "certificate.pem", "-noout", "-text"}, dir.path());
    EXPECT_EQ(openssl.status, 0) << openssl.output;
    // The strings include the tool's own spacing. A heading that ends in a blank and a line break
    // has no "critical" after it, and the line break after the last address shows that no further
    // name follows.
    for (const char* expected :
         {"X509v3 Subject Alternative Name: \n", "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1\n",
          "X509v3 Basic Constraints: critical\n                CA:FALSE\n",
          "X509v3 Key Usage: critical\n                Digital Signature, Key Encipherment\n",
          "X509v3 Extended Key Usage: \n                TLS Web Server Authentication, TLS Web Client Authentication\n",
          "X509v3 Subject Key Identifier: \n", "X509v3 Authority Key Identifier: \n"})
        EXPECT_NE(openssl.output.find(expected), std::string::npos) << expected << "\n" << openssl.output;
    // openssl prints a small serial number in this form, in decimal and hexadecimal on the label's
    // line; the certificate must not carry the number 1.
    EXPECT_EQ(openssl.output.find("Serial Number: 1 (0x1)"), std::string::npos) << openssl.output;

    const auto certtool = runTool("certtool", {"-i", "--infile", "certificate.pem"}, dir.path());
    EXPECT_EQ(certtool.status, 0) << certtool.output;
    // A second reader with its own parser. Heading and values are matched as one string with their
    // tabs, so an extra entry between them, or a changed critical flag, would break the match.
    for (const char* expected :
         {"Subject Alternative Name (not critical):\n\t\t\tDNSname: localhost\n\t\t\tIPAddress: 127.0.0.1\n"
          "\t\t\tIPAddress: ::1\n",
          "Basic Constraints (critical):\n\t\t\tCertificate Authority (CA): FALSE\n",
          "Key Usage (critical):\n\t\t\tDigital signature.\n\t\t\tKey encipherment.\n",
          "Key Purpose (not critical):\n\t\t\tTLS WWW Server.\n\t\t\tTLS WWW Client.\n",
          "Subject Key Identifier (not critical):\n", "Authority Key Identifier (not critical):\n"})
        EXPECT_NE(certtool.output.find(expected), std::string::npos) << expected << "\n" << certtool.output;

    // certtool indents a request's names by one tab more than a certificate's, hence four tabs
    // here against three above.
    const auto crq = runTool("certtool", {"--crq-info", "--infile", "request.pem"}, dir.path());
    EXPECT_EQ(crq.status, 0) << crq.output;
    EXPECT_NE(crq.output.find("DNSname: localhost\n\t\t\t\tIPAddress: 127.0.0.1\n\t\t\t\tIPAddress: ::1\n"),
              std::string::npos)
        << crq.output;
}

}  // namespace
