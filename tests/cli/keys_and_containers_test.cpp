// The command line's keys and containers of today: --key for ECDSA
// certificates and authorities, --client, --csr, --pkcs12 beside the PEM
// files, and pem-to-p12; each judged by the openssl tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "fixtures/CaseNames.h"
#include "fixtures/CliRun.h"

namespace {

using clitest::Launch;
using clitest::run;
using clitest::TempDir;

void expectStatus(const clitest::Outcome& r, int status) { ASSERT_EQ(r.status, status) << r.err; }

// openssl's verdict on a certificate of dir, the authority of ca trusted.
clitest::Outcome verify(const std::string& ca, const std::string& certificate, const std::string& purpose) {
    return clitest::openssl({"verify", "-x509_strict", "-purpose", purpose, "-CAfile", ca + "/authority.pem", certificate});
}

std::string curveOf(const std::string& privateKey) {
    return clitest::openssl({"pkey", "-in", privateKey, "-noout", "-text"}).out;
}

// Each kind of authority issues each kind of server certificate; every one
// passes openssl's strict checks as a TLS server's with the authority alone
// trusted, and an ECDSA key's files are PKCS#8 and SubjectPublicKeyInfo.
TEST(CliKeys, EcdsaAndRsaAuthoritiesIssueEcdsaAndRsaCertificates) {
    TempDir dir;
    for (const char* authorityKey : {"rsa", "p256", "p384"}) {
        const std::string ca = dir / (std::string("ca-") + authorityKey);
        expectStatus(run({"make-authority", "--key", authorityKey, "--bits", "2048", "--out", ca}),
                     std::string(authorityKey) == "rsa" ? 0 : 2);
        if (std::string(authorityKey) != "rsa") expectStatus(run({"make-authority", "--key", authorityKey, "--out", ca}), 0);
        for (const char* key : {"rsa", "p256", "ec", "p384"}) {
            SCOPED_TRACE(std::string(authorityKey) + " authority, " + key + " certificate");
            const std::string out = dir / (std::string("certs-") + authorityKey + "-" + key);
            expectStatus(run({"make-certificate", "--key", key, "--san", "DNS:localhost", "--san", "IP:127.0.0.1",
                              "--issuer", ca, "--out", out}),
                         0);
            const auto checked = verify(ca, out + "/certificate.pem", "sslserver");
            EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
            const bool rsa = std::string(key) == "rsa";
            EXPECT_EQ(clitest::pemLabels(clitest::readFile(out + "/private-key.pem")),
                      std::vector<std::string>{rsa ? "RSA PRIVATE KEY" : "PRIVATE KEY"});
            EXPECT_EQ(clitest::pemLabels(clitest::readFile(out + "/public-key.pem")),
                      std::vector<std::string>{rsa ? "RSA PUBLIC KEY" : "PUBLIC KEY"});
            if (!rsa) {
                EXPECT_NE(curveOf(out + "/private-key.pem").find(std::string(key) == "p384" ? "P-384" : "P-256"),
                          std::string::npos);
            }
        }
    }
}

// The key's options and the names they need, as usage errors.
TEST(CliKeys, WhatTheOptionsNeedOfEachOther) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"make-certificate", "--key", "p256"}, "give their names with --san"},
        {{"make-certificate", "--key", "p521", "--san", "DNS:x"}, "'p521' is none of rsa, p256 (ec), p384"},
        {{"make-certificate", "--key", "rsa:4096", "--san", "DNS:x"}, "is none of rsa, p256 (ec), p384"},
        {{"make-certificate", "--key", "p256", "--bits", "3072", "--san", "DNS:x"}, "--bits is the size of an RSA key"},
        {{"make-certificate", "--client"}, "give its names with --san"},
        {{"make-certificate", "--csr", "x.csr"}, "give it with --authority or --issuer DIR"},
        {{"make-certificate", "--csr", "x.csr", "--issuer", "ca", "--san", "DNS:x"}, "leave out --san"},
        {{"make-certificate", "--csr", "x.csr", "--issuer", "ca", "--key", "p256"}, "leave out --key and --bits"},
        {{"make-certificate", "--csr", "x.csr", "--issuer", "ca", "--subject", "CN=x"}, "leave out --subject"},
        {{"make-certificate", "--csr", "x.csr", "--issuer", "ca", "--pkcs12", "--out", "d"}, "--csr leaves with"},
        {{"make-certificate", "--san", "DNS:x", "--pkcs12"}, "give --out DIR"},
        {{"make-certificate", "--san", "DNS:x", "--password-stdin", "--out", "d"}, "give --pkcs12"},
        {{"make-authority", "--key", "p384", "--bits", "4096", "--out", "d"}, "--bits is the size of an RSA key"},
        {{"make-authority", "--password-env", "PW", "--out", "d"}, "give --pkcs12"},
        {{"pem-to-p12", "c.pem", "--out", "x.p12"}, "no KEY given"},
        {{"pem-to-p12", "c.pem", "k.pem", "--out", "x.pem"}, "ends in .p12 or .pfx"},
        {{"pem-to-p12", "c.pem", "k.pem", "--out", "x.p12", "--iter", "0"}, "is not from 1 to 1000000"},
        {{"pem-to-p12", "c.pem", "k.pem", "--out", "x.p12", "--iter", "1000001"}, "is not from 1 to 1000000"},
        {{"pem-to-p12", "c.pem", "k.pem", "x.pem", "--out", "x.p12"}, "unexpected argument 'x.pem'"},
        {{"pem-to-p12", "c.pem", "k.pem"}, "no --out FILE given"},
    };
    for (const auto& c : cases) {
        Launch launch;
        launch.args = c.args;
        for (std::string& arg : launch.args)
            if (arg == "d") arg = dir / "d";
        const auto r = run(launch);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos);
        EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{});
    }
}

// --client: clientAuth alone, keyUsage digitalSignature; without a host name
// or an address there is no common name (the e-mail address stands alone,
// marked critical), never an invented localhost, and no TLS client takes the
// certificate for a server.
TEST(CliKeys, AClientsCertificateIsNoServers) {
    TempDir dir;
    const std::string ca = dir / "ca";
    expectStatus(run({"make-authority", "--key", "p256", "--out", ca}), 0);
    for (const char* key : {"rsa", "p256"}) {
        SCOPED_TRACE(key);
        const std::string out = dir / (std::string("client-") + key);
        const auto r = run({"make-certificate", "--client", "--key", key, "--san", "email:me@example.com", "--issuer",
                            ca, "--out", out});
        expectStatus(r, 0);
        EXPECT_EQ(clitest::withoutNotes(r.err), "");
        const std::string certificate = out + "/certificate.pem";
        EXPECT_EQ(verify(ca, certificate, "sslclient").status, 0);
        EXPECT_NE(verify(ca, certificate, "sslserver").status, 0);
        const auto shown =
            clitest::openssl({"x509", "-in", certificate, "-noout", "-subject", "-ext",
                              "extendedKeyUsage,keyUsage,subjectAltName"});
        EXPECT_NE(shown.out.find("subject=\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("Alternative Name: critical\n    email:me@example.com"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("TLS Web Client Authentication"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("Server Authentication"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("Key Encipherment"), std::string::npos) << shown.out;
    }
    // Without --client the same names still make no localhost.
    const auto r = run({"make-certificate", "--san", "email:me@example.com", "--issuer", ca});
    expectStatus(r, 0);
    const auto check = clitest::openssl({"x509", "-noout", "-checkhost", "localhost"}, clitest::pemBlocks(r.out)[1]);
    EXPECT_NE(check.out.find("does NOT match"), std::string::npos) << check.out;
}

// --csr: the certificate of a request made elsewhere, for its key, written
// alone: its set is that one file, so a directory holding another set is
// refused, and nothing in it changes.
TEST(CliKeys, AnOutsideRequestIsIssuedForItsKey) {
    TempDir dir;
    const std::string ca = dir / "ca";
    expectStatus(run({"make-authority", "--key", "p384", "--out", ca}), 0);
    const std::string made = dir / "made";
    expectStatus(run({"make-certificate", "--key", "p256", "--san", "DNS:localhost", "--out", made}), 0);
    const std::string before = clitest::readFile(made + "/certificate.pem");
    const auto mixed = run({"make-certificate", "--csr", made + "/request.pem", "--issuer", ca, "--out", made});
    expectStatus(mixed, 2);
    EXPECT_NE(mixed.err.find("holds request.pem, public-key.pem, private-key.pem of another set"), std::string::npos)
        << mixed.err;
    EXPECT_EQ(clitest::readFile(made + "/certificate.pem"), before);

    const std::string issued = dir / "issued";
    expectStatus(run({"make-certificate", "--csr", made + "/request.pem", "--issuer", ca, "--out", issued}), 0);
    EXPECT_EQ(clitest::listing(issued), std::vector<std::string>{"certificate.pem"});
    EXPECT_EQ(verify(ca, issued + "/certificate.pem", "sslserver").status, 0);
    const auto pair = clitest::openssl({"x509", "-in", issued + "/certificate.pem", "-noout", "-pubkey"});
    EXPECT_EQ(pair.out, clitest::readFile(made + "/public-key.pem"));
    // Again into the same directory: its own set, replaced.
    expectStatus(run({"make-certificate", "--csr", made + "/request.pem", "--issuer", ca, "--out", issued}), 0);
    EXPECT_EQ(clitest::listing(issued), std::vector<std::string>{"certificate.pem"});

    // One of openssl's own, with a name --san refuses.
    clitest::writeFile(dir / "bad.cnf", "[req]\ndistinguished_name=dn\n[dn]\n");
    const auto bad = clitest::openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                       "-keyout", dir / "bad-key.pem", "-out", dir / "bad.csr", "-subj", "/CN=x",
                                       "-addext", "subjectAltName=DNS:*.com", "-config", dir / "bad.cnf"});
    ASSERT_EQ(bad.status, 0) << bad.err;
    const auto refused = run({"make-certificate", "--csr", dir / "bad.csr", "--issuer", ca, "--out", dir / "none"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is not in a form --san takes"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    // No names at all, and a file that holds no request.
    const auto bare = clitest::openssl({"req", "-new", "-key", dir / "bad-key.pem", "-out", dir / "bare.csr", "-subj",
                                        "/CN=bare", "-config", dir / "bad.cnf"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(run({"make-certificate", "--csr", dir / "bare.csr", "--issuer", ca}).err.find("asks for no alternative names"),
              std::string::npos);
    EXPECT_NE(run({"make-certificate", "--csr", ca + "/authority.pem", "--issuer", ca}).err.find("holds no PEM certification request"),
              std::string::npos);
}

// --pkcs12: the container beside the PEM files, closed to others, with the
// authority's certificate as its chain; a run without it takes an earlier
// run's container away, as it names another key.
TEST(CliKeys, Pkcs12BesideThePemFiles) {
    TempDir dir;
    const std::string ca = dir / "ca";
    clitest::writeFile(dir / "pw", "s3cret\n");
    expectStatus(run({"make-authority", "--key", "p256", "--pkcs12", "--password-file", dir / "pw", "--out", ca}), 0);
    EXPECT_EQ(clitest::modeOf(ca + "/authority.p12"), 0600u);
    const auto authority = clitest::openssl({"pkcs12", "-in", ca + "/authority.p12", "-nodes", "-passin", "pass:s3cret"});
    ASSERT_EQ(authority.status, 0) << authority.err;
    EXPECT_NE(authority.out.find(clitest::readFile(ca + "/authority.pem")), std::string::npos);

    const std::string out = dir / "certs";
    Launch launch;
    launch.args = {"make-certificate", "--san", "DNS:localhost", "--issuer", ca, "--pkcs12", "--password-stdin",
                   "--out", out};
    launch.input = "s3cret\n";
    expectStatus(run(launch), 0);
    EXPECT_EQ(clitest::listing(out), (std::vector<std::string>{"certificate.p12", "certificate.pem", "private-key.pem",
                                                              "public-key.pem", "request.pem"}));
    const auto opened = clitest::openssl({"pkcs12", "-in", out + "/certificate.p12", "-nodes", "-passin", "pass:s3cret"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(clitest::pemLabels(opened.out), (std::vector<std::string>{"CERTIFICATE", "CERTIFICATE", "PRIVATE KEY"}));
    EXPECT_NE(opened.out.find(clitest::readFile(out + "/certificate.pem")), std::string::npos);
    EXPECT_NE(opened.out.find(clitest::readFile(ca + "/authority.pem")), std::string::npos);
    EXPECT_NE(opened.out.find("friendlyName: localhost"), std::string::npos) << opened.out;

    // The empty password, as no option gives one and stdin is no terminal: a note.
    const auto empty = run({"make-certificate", "--san", "DNS:localhost", "--pkcs12", "--out", out});
    expectStatus(empty, 0);
    EXPECT_NE(empty.err.find("note: the container's password is empty"), std::string::npos) << empty.err;
    EXPECT_EQ(clitest::openssl({"pkcs12", "-in", out + "/certificate.p12", "-noout", "-passin", "pass:"}).status, 0);

    expectStatus(run({"make-certificate", "--san", "DNS:localhost", "--out", out}), 0);
    EXPECT_EQ(clitest::listing(out),
              (std::vector<std::string>{"certificate.pem", "private-key.pem", "public-key.pem", "request.pem"}));
}

#ifndef _WIN32
// A file the new set takes away goes in the same commit as the moves: a move
// that fails puts it back with the others; a run killed after taking it
// away leaves it for the next run to put back.
TEST(CliKeys, AFileTakenAwayComesBackWithTheOldSet) {
    TempDir dir;
    const std::string out = dir / "certs";
    Launch launch;
    launch.args = {"make-certificate", "--san", "DNS:localhost", "--pkcs12", "--out", out};
    expectStatus(run(launch), 0);
    const std::string container = clitest::readFile(out + "/certificate.p12");
    const std::string certificate = clitest::readFile(out + "/certificate.pem");
    ASSERT_FALSE(container.empty());

    // The container's removal is the first step, request.pem's move the second.
    launch.program = PELLWICK_CLI_TESTHOOKS;
    launch.args = {"make-certificate", "--san", "DNS:localhost", "--out", out};
    launch.env = {{"PELLWICK_TEST_FAULT", "move:3:EPERM"}};
    auto r = run(launch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the old files are back in place"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::readFile(out + "/certificate.p12"), container);
    EXPECT_EQ(clitest::readFile(out + "/certificate.pem"), certificate);

    launch.env = {{"PELLWICK_TEST_FAULT", "move:2:SIGKILL"}};
    r = run(launch);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(out + "/certificate.p12"));
    // The next run on the directory, whatever it writes, puts the old set
    // back first (and then this one refuses it as another set).
    launch.program = PELLWICK_CLI;
    launch.env.clear();
    launch.args = {"make-authority", "--out", out};
    r = run(launch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("put back"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("of another set"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::readFile(out + "/certificate.p12"), container);
    EXPECT_EQ(clitest::readFile(out + "/certificate.pem"), certificate);
}
#endif

// pem-to-p12 over its options: each container opens in openssl with what
// went in, in the form asked for.
TEST(CliPemToP12, WritesTheContainerAskedFor) {
    TempDir dir;
    const std::string ca = dir / "ca";
    expectStatus(run({"make-authority", "--out", ca}), 0);
    const std::string leaf = dir / "leaf";
    expectStatus(run({"make-certificate", "--key", "p256", "--san", "DNS:localhost", "--issuer", ca, "--out", leaf}), 0);
    clitest::writeFile(dir / "pw", "s3cret\n");
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* info;  // in openssl's -info
    } cases[] = {
        {"defaults", {}, "PBES2, PBKDF2, AES-256-CBC, Iteration 2048, PRF hmacWithSHA256"},
        {"legacy", {"--legacy"}, "pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"},
        {"a count", {"--iter", "4096"}, "Iteration 4096"},
        {"a chain and a name", {"--chain", ca + "/authority.pem", "--name", "Zo\xc3\xab"}, "friendlyName: Zo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir / (std::string("out/") + c.what + ".p12");
        std::vector<std::string> args = {"pem-to-p12", leaf + "/certificate.pem", leaf + "/private-key.pem", "--out",
                                         file, "--password-file", dir / "pw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run(args);
        expectStatus(r, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(clitest::modeOf(file), 0600u);
        const auto opened = clitest::openssl({"pkcs12", "-in", file, "-nodes", "-info", "-passin", "pass:s3cret"});
        ASSERT_EQ(opened.status, 0) << opened.err;
        const std::string printed = opened.out + opened.err;
        EXPECT_NE(printed.find(c.info), std::string::npos) << printed;
        EXPECT_NE(opened.out.find(clitest::readFile(leaf + "/certificate.pem")), std::string::npos);
        EXPECT_EQ(clitest::pemLabels(opened.out).size(), c.options.size() > 1 && c.options[0] == "--chain" ? 3u : 2u);
    }
    // What it refuses: another pair's key, the chain in the certificate's file.
    const auto other = run({"pem-to-p12", leaf + "/certificate.pem", ca + "/authority-key.pem", "--out", dir / "x.p12"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("is not the key of"), std::string::npos) << other.err;
    clitest::writeFile(dir / "full.pem", clitest::readFile(leaf + "/certificate.pem") + clitest::readFile(ca + "/authority.pem"));
    const auto full = run({"pem-to-p12", dir / "full.pem", leaf + "/private-key.pem", "--out", dir / "x.p12"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("give the others with --chain FILE"), std::string::npos) << full.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.p12"));
}

#ifndef _WIN32
// The container is a file of the caller's name, no set's: it goes beside the
// PEM files it was made from, and a run killed while writing it is undone by
// the next run on that directory, as a set's are.
TEST(CliPemToP12, WritesBesideTheFilesItWasMadeFrom) {
    TempDir dir;
    const std::string leaf = dir / "leaf";
    expectStatus(run({"make-certificate", "--san", "DNS:localhost", "--out", leaf}), 0);
    Launch launch;
    launch.args = {"pem-to-p12", leaf + "/certificate.pem", leaf + "/private-key.pem", "--out", leaf + "/Server.PFX",
                   "--password-env", "PW"};
    launch.env = {{"PW", "s3cret"}};
    expectStatus(run(launch), 0);
    const std::string first = clitest::readFile(leaf + "/Server.PFX");
    EXPECT_EQ(clitest::listing(leaf), (std::vector<std::string>{"Server.PFX", "certificate.pem", "private-key.pem",
                                                               "public-key.pem", "request.pem"}));

    launch.program = PELLWICK_CLI_TESTHOOKS;
    launch.env.push_back({"PELLWICK_TEST_FAULT", "move:1:SIGKILL"});
    EXPECT_EQ(run(launch).signal, SIGKILL);
    const auto left = clitest::listing(leaf);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) { return name.starts_with(".Server.PFX."); }),
              2)
        << casenames::words(left);
    expectStatus(run({"make-certificate", "--san", "DNS:localhost", "--out", leaf}), 0);
    EXPECT_EQ(clitest::readFile(leaf + "/Server.PFX"), first);
    EXPECT_EQ(clitest::listing(leaf).size(), 5u);
}
#endif

#ifndef _WIN32
// The terminal is asked twice for a new container's password; two answers
// that differ write nothing.
TEST(CliPemToP12, AsksATerminalTwice) {
    TempDir dir;
    const std::string leaf = dir / "leaf";
    expectStatus(run({"make-certificate", "--san", "DNS:localhost", "--out", leaf}), 0);
    for (const char* again : {"s3cret\n", "other\n"}) {
        Launch launch;
        launch.args = {"pem-to-p12", leaf + "/certificate.pem", leaf + "/private-key.pem", "--out", dir / "x.p12"};
        clitest::TerminalSession session(launch, true, true);
        EXPECT_NE(session.readTerminalUntil(": ").find("Password for"), std::string::npos);
        session.type("s3cret\n");
        // The whole of what the terminal showed: the second prompt after the first.
        EXPECT_NE(session.readTerminalUntil("again: ").find("again: "), std::string::npos);
        session.type(again);
        const auto r = session.finish();
        if (std::string(again) == "s3cret\n") {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(clitest::openssl({"pkcs12", "-in", dir / "x.p12", "-noout", "-passin", "pass:s3cret"}).status, 0);
            std::filesystem::remove(dir / "x.p12");
        } else {
            EXPECT_EQ(r.status, 2) << session.shown();
            EXPECT_NE(session.shown().find("the two passwords typed differ"), std::string::npos) << session.shown();
            EXPECT_FALSE(std::filesystem::exists(dir / "x.p12"));
        }
    }
}
#endif

}  // namespace
