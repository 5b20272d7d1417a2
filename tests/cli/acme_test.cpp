// acme issue and acme renew against a local pebble (-strict): the whole
// order by the run's own listener and by a webroot, P-256 and RSA keys, an
// account kept and reused, renewals due and not, and the runs the server or
// its TLS refuses, with nothing written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/AcmeServer.h"
#include "fixtures/CliRun.h"

namespace {

using clitest::openssl;
using clitest::Outcome;
using clitest::readFile;
using clitest::run;

const std::vector<std::string> kSet = {"certificate.pem", "chain.pem", "fullchain.pem", "private-key.pem",
                                       "renewal.json"};

class CliAcme : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new fixtures::AcmeServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static fixtures::AcmeServer& server() { return *server_; }

    // acme issue against the server, its TLS checked against its own certificate.
    Outcome issue(const std::vector<std::string>& names, std::vector<std::string> options,
                  std::vector<std::pair<std::string, std::string>> env = {}) {
        std::vector<std::string> args = {"acme", "issue", "--directory", server().directory(), "--ca-bundle",
                                         server().caBundle()};
        for (const std::string& name : names) {
            args.push_back("--domain");
            args.push_back(name);
        }
        args.insert(args.end(), options.begin(), options.end());
        clitest::Launch launch;
        launch.args = args;
        launch.env = std::move(env);
        return run(launch);
    }
    std::string ownListener() const { return "127.0.0.1:" + std::to_string(server().httpPort()); }

    // The set in out: a chain that verifies against pebble's root for every
    // name, the certificate's key the one written, fullchain the two joined.
    void expectIssued(const std::string& out, const std::vector<std::string>& names, const std::string& keyKind) {
        EXPECT_EQ(clitest::listing(out), kSet);
        EXPECT_EQ(clitest::modeOf(out + "/private-key.pem"), 0600u);
        EXPECT_EQ(readFile(out + "/fullchain.pem"), readFile(out + "/certificate.pem") + readFile(out + "/chain.pem"));
        EXPECT_EQ(clitest::pemLabels(readFile(out + "/certificate.pem")), std::vector<std::string>{"CERTIFICATE"});
        EXPECT_FALSE(clitest::pemLabels(readFile(out + "/chain.pem")).empty());
        clitest::writeFile(dir / "root.pem", server().root());
        for (const std::string& name : names) {
            const auto verified = openssl({"verify", "-CAfile", dir / "root.pem", "-untrusted", out + "/chain.pem",
                                           "-purpose", "sslserver", "-verify_hostname", name, out + "/certificate.pem"});
            EXPECT_EQ(verified.status, 0) << name << ": " << verified.out << verified.err;
        }
        const auto key = openssl({"pkey", "-in", out + "/private-key.pem", "-noout", "-text"});
        EXPECT_NE(key.out.find(keyKind == "rsa" ? "Private-Key: (2048 bit" : "ASN1 OID: prime256v1"), std::string::npos)
            << key.out;
        const auto modulus = openssl({"x509", "-in", out + "/certificate.pem", "-noout", "-pubkey"});
        const auto own = openssl({"pkey", "-in", out + "/private-key.pem", "-pubout"});
        EXPECT_EQ(modulus.out, own.out) << "the certificate is for the key written beside it";
    }

    clitest::TempDir dir;

private:
    static fixtures::AcmeServer* server_;
};

fixtures::AcmeServer* CliAcme::server_ = nullptr;

TEST_F(CliAcme, IssuesForOneNameByItsOwnListener) {
    const std::string out = dir / "out";
    const Outcome issued = issue({"test.example"}, {"--http-port", ownListener(), "--account", dir / "account",
                                                    "--email", "admin@test.example", "--out", out});
    ASSERT_EQ(issued.status, 0) << issued.err << server().log();
    EXPECT_EQ(issued.out, "");
    expectIssued(out, {"test.example"}, "p256");
    // One line a step, each the subcommand's own.
    for (const std::string step : {"new account key in ", "directory https://", "account created: https://",
                                   "order https://", "authorization test.example: valid", "finalize: request sent",
                                   "downloaded", "written to "})
        EXPECT_NE(issued.err.find(step), std::string::npos) << step << "\n" << issued.err;
    for (const std::string& line : clitest::pemBlocks(issued.err)) ADD_FAILURE() << "a key on stderr: " << line;
    EXPECT_EQ(clitest::modeOf(dir / "account"), 0700u);
    EXPECT_EQ(clitest::modeOf(dir / "account/account-key.pem"), 0600u);
}

TEST_F(CliAcme, IssuesForThreeNamesFromAWebrootWithAnRsaKey) {
    // The web server of the webroot: what answers on port 80 of each name.
    const std::string webroot = dir / "www";
    std::filesystem::create_directory(webroot);
    fixtures::Service web({"python3", "-m", "http.server", std::to_string(server().httpPort()), "--bind", "127.0.0.1",
                           "--directory", webroot},
                          {}, dir / "web.log");
    for (int i = 0; i < 500 && !fixtures::acceptsConnections(server().httpPort()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> names = {"test.example", "www.test.example", "api.test.example"};
    const std::string out = dir / "out";
    const Outcome issued =
        issue(names, {"--webroot", webroot, "--key", "rsa", "--account", dir / "account", "--out", out});
    ASSERT_EQ(issued.status, 0) << issued.err << server().log();
    expectIssued(out, names, "rsa");
    EXPECT_EQ(clitest::listing(webroot), std::vector<std::string>{}) << "the token files and their folders are gone";
    EXPECT_NE(readFile(dir / "web.log").find("GET /.well-known/acme-challenge/"), std::string::npos)
        << "pebble read the tokens from the web server";
}

TEST_F(CliAcme, ReusesTheAccountOfItsFolder) {
    // No --account: the user's own folder, under HOME.
    const std::vector<std::pair<std::string, std::string>> home = {{"HOME", dir / "home"}, {"XDG_DATA_HOME", ""}};
    std::filesystem::create_directory(dir / "home");
    const Outcome first = issue({"test.example"}, {"--http-port", ownListener(), "--out", dir / "first"}, home);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string keyFile = dir / "home/.local/share/pellwick/acme/account-key.pem";
    const std::string key = readFile(keyFile);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(clitest::modeOf(dir / "home/.local/share/pellwick/acme"), 0700u);
    const size_t created = first.err.find("account created: ");
    ASSERT_NE(created, std::string::npos) << first.err;
    const std::string account = first.err.substr(created + 17, first.err.find('\n', created) - created - 17);

    const Outcome second = issue({"test.example"}, {"--http-port", ownListener(), "--out", dir / "second"}, home);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("account: " + account + "\n"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("new account key"), std::string::npos) << second.err;
    EXPECT_EQ(readFile(keyFile), key);
    expectIssued(dir / "second", {"test.example"}, "p256");

    // A folder other users can read is refused before anything is asked.
    std::filesystem::permissions(dir / "home/.local/share/pellwick/acme", std::filesystem::perms::owner_all |
                                                                          std::filesystem::perms::group_read |
                                                                          std::filesystem::perms::group_exec);
    const Outcome open = issue({"test.example"}, {"--http-port", ownListener(), "--out", dir / "third"}, home);
    EXPECT_EQ(open.status, 2);
    EXPECT_NE(open.err.find("is open to other users (mode 0750)"), std::string::npos) << open.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "third"));

    // A key file the plug-in cannot sign with is the file's fault, said before anything is asked.
    std::filesystem::permissions(dir / "home/.local/share/pellwick/acme", std::filesystem::perms::owner_all);
    clitest::writeFile(keyFile, "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    const Outcome broken = issue({"test.example"}, {"--http-port", ownListener(), "--out", dir / "third"}, home);
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.err.find("account-key.pem holds no account key the plug-in signs with"), std::string::npos)
        << broken.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "third"));
}

TEST_F(CliAcme, RenewsOnlyWhenFewerDaysRemain) {
    const std::string out = dir / "out";
    ASSERT_EQ(issue({"test.example"}, {"--http-port", ownListener(), "--account", dir / "account", "--out", out}).status, 0);
    const std::string before = readFile(out + "/certificate.pem");
    const auto days = openssl({"x509", "-in", out + "/certificate.pem", "-noout", "-checkend", "0"});
    ASSERT_EQ(days.status, 0);

    // pebble's certificates run five years: 30 days are far off.
    const Outcome early = run({"acme", "renew", "--out", out});
    EXPECT_EQ(early.status, 0) << early.err;
    EXPECT_NE(early.err.find("more days, not fewer than 30: not renewed"), std::string::npos) << early.err;
    EXPECT_EQ(readFile(out + "/certificate.pem"), before);

    const Outcome due = run({"acme", "renew", "--out", out, "--days", "3650"});
    ASSERT_EQ(due.status, 0) << due.err;
    EXPECT_NE(due.err.find("fewer than 3650: renewing"), std::string::npos) << due.err;
    EXPECT_NE(due.err.find("account: https://"), std::string::npos) << "the same account: " << due.err;
    EXPECT_NE(readFile(out + "/certificate.pem"), before);
    expectIssued(out, {"test.example"}, "p256");
}

TEST_F(CliAcme, RefusesAServerItsTrustDoesNotVouchFor) {
    const auto other = openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                "-keyout", dir / "other-key.pem", "-out", dir / "other.pem", "-days", "2", "-subj",
                                "/CN=another server", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(other.status, 0) << other.err;
    for (const bool bundle : {true, false}) {
        std::vector<std::string> args = {"acme", "issue", "--directory", server().directory(), "--domain",
                                         "test.example", "--http-port", ownListener(), "--account", dir / "account",
                                         "--out", dir / "out"};
        if (bundle) {
            args.push_back("--ca-bundle");
            args.push_back(dir / "other.pem");
        }
        const Outcome refused = run(args);
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("SSL certificate problem"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(bundle ? "(checked against --ca-bundle " : "(checked against the system's store"),
                  std::string::npos)
            << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
}

TEST_F(CliAcme, ReportsAChallengeThatFailsAndWritesNothing) {
    // Listening on a port the server does not connect to: nothing answers it there.
    const std::string listen = "127.0.0.1:" + std::to_string(fixtures::freeLoopbackPort());
    const Outcome failed =
        issue({"test.example"}, {"--http-port", listen, "--account", dir / "account", "--out", dir / "out"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find("challenge http-01 for test.example failed (authorization invalid): "
                              "urn:ietf:params:acme:error:connection: "),
              std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("; nothing written\n"), std::string::npos) << failed.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// pebble refusing every nonce: the first request is tried twice, the second
// time with the fresh nonce of the refusal, and the problem reaches the user
// as the server wrote it.
TEST(CliAcmeNonces, RetriesARefusedNonceOnceAndReportsTheProblem) {
    const fixtures::AcmeServer server({.nonceRejectPercent = 100});
    clitest::TempDir dir;
    const Outcome refused = run({"acme", "issue", "--directory", server.directory(), "--ca-bundle", server.caBundle(),
                                 "--domain", "test.example", "--http-port", "127.0.0.1:" + std::to_string(server.httpPort()),
                                 "--account", dir / "account", "--out", dir / "out"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    const std::string retry = "account: the server refused the nonce (badNonce); retrying once with the fresh one\n";
    const size_t at = refused.err.find(retry);
    EXPECT_NE(at, std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find(retry, at + 1), std::string::npos) << "once only: " << refused.err;
    EXPECT_NE(refused.err.find("account: the server answered 400: urn:ietf:params:acme:error:badNonce: "),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}


// tests/fixtures/acme_refusing_server.py on a free port of 127.0.0.1, its
// TLS certificate in dir/cert.pem, its log in dir/server.log.
struct RefusingServer {
    RefusingServer(const clitest::TempDir& dir, const std::string& mode) {
        const auto made = openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                   "-keyout", dir / "key.pem", "-out", dir / "cert.pem", "-days", "2", "-subj",
                                   "/CN=refusing", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (made.status != 0) throw std::runtime_error("openssl req: " + made.err);
        service = std::make_unique<fixtures::Service>(
            std::vector<std::string>{"python3", std::string(PELLWICK_SOURCE_DIR) + "/tests/fixtures/acme_refusing_server.py",
                                     std::to_string(port), dir / "cert.pem", dir / "key.pem", mode},
            std::vector<std::pair<std::string, std::string>>{}, dir / "server.log");
        for (int i = 0; i < 500 && !fixtures::acceptsConnections(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    uint16_t port = fixtures::freeLoopbackPort();
    std::unique_ptr<fixtures::Service> service;
};

// A server that refuses as public ones do: a rate limit first (waited out
// as its Retry-After says), then an order refused per name, the problem and
// its subproblems reaching stderr word for word, control characters shown
// as escapes.
TEST(CliAcmeRefusals, WaitsOutARateLimitAndReportsEachNamesProblem) {
    clitest::TempDir dir;
    const RefusingServer server(dir, "refuse");
    const uint16_t port = server.port;
    const Outcome refused =
        run({"acme", "issue", "--directory", "https://127.0.0.1:" + std::to_string(port) + "/dir", "--ca-bundle",
             dir / "cert.pem", "--domain", "test.example", "--domain", "www.test.example", "--http-port",
             "127.0.0.1:" + std::to_string(fixtures::freeLoopbackPort()), "--account", dir / "account", "--out",
             dir / "out"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("account: the server asks to retry after 1 s; waiting\n"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("account created: https://127.0.0.1:" + std::to_string(port) + "/account/1\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("new order: the server answered 400: urn:ietf:params:acme:error:rejectedIdentifier: "
                               "Error creating new order :: 2 identifiers refused; test.example: "
                               "urn:ietf:params:acme:error:rejectedIdentifier: not on the list\\x1b[2J; "
                               "www.test.example: urn:ietf:params:acme:error:caa: CAA record forbids issuance; "
                               "nothing written\n"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    // The second newAccount came no sooner than the Retry-After said.
    const std::string log = readFile(dir / "server.log");
    std::vector<double> accountTimes;
    for (size_t at = log.find(" POST /account "); at != std::string::npos; at = log.find(" POST /account ", at + 1))
        accountTimes.push_back(std::stod(log.substr(log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1)));
    ASSERT_EQ(accountTimes.size(), 2u) << log;
    EXPECT_GE(accountTimes[1] - accountTimes[0], 0.95) << log;
}


// An interrupt while the server checks: the run ends by it, and takes back
// its token file and the web folders it made, and the --out directory it made.
TEST(CliAcmeRefusals, AnInterruptTakesBackTheWebrootsFiles) {
    clitest::TempDir dir;
    const RefusingServer server(dir, "stall");
    const uint16_t port = server.port;
    const std::string webroot = dir / "www";
    std::filesystem::create_directory(webroot);
    fixtures::Service issue({PELLWICK_CLI, "acme", "issue", "--directory",
                             "https://127.0.0.1:" + std::to_string(port) + "/dir", "--ca-bundle", dir / "cert.pem",
                             "--domain", "test.example", "--webroot", webroot, "--account", dir / "account", "--out",
                             dir / "out"},
                            {}, dir / "issue.log");
    const std::string token = webroot + "/.well-known/acme-challenge/stalling-token_0123456789";
    bool answered = false;
    for (int i = 0; i < 500 && !answered; ++i) {
        answered = readFile(dir / "issue.log").find("answered on") != std::string::npos;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(answered) << readFile(dir / "issue.log");
    EXPECT_TRUE(std::filesystem::exists(token)) << "served while the server checks";
    EXPECT_TRUE(std::filesystem::exists(dir / "out"));
    const int status = issue.stop();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << readFile(dir / "issue.log");
    EXPECT_EQ(clitest::listing(webroot), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
