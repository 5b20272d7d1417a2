// make-authority and make-certificate --issuer end to end: the authority's
// two files, a server certificate issued from them that the openssl tool
// verifies with the authority as its only anchor, and the runs that cannot
// issue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/CaseNames.h"
#include "fixtures/CliRun.h"

namespace {

using clitest::openssl;
using clitest::run;
using clitest::withoutNotes;

TEST(CliAuthority, WritesAnAuthorityThatIssuesServerCertificates) {
    clitest::TempDir dir;
    const std::string ca = dir / "ca";
    const mode_t saved = umask(022);
    const auto made = run({"make-authority", "--out", ca});
    umask(saved);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(clitest::listing(ca), (std::vector<std::string>{"authority-key.pem", "authority.pem"}));
    EXPECT_EQ(clitest::modeOf(ca + "/authority-key.pem"), 0600u);
    EXPECT_EQ(clitest::modeOf(ca + "/authority.pem"), 0644u);
    EXPECT_EQ(clitest::pemLabels(clitest::readFile(ca + "/authority-key.pem")),
              std::vector<std::string>{"RSA PRIVATE KEY"});

    const auto shown = openssl({"x509", "-noout", "-subject", "-ext", "basicConstraints,keyUsage", "-in",
                                ca + "/authority.pem"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("subject=CN = pellwick local authority 20"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("critical\n    CA:TRUE, pathlen:0\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("critical\n    Certificate Sign, CRL Sign\n"), std::string::npos) << shown.out;

    const std::string server = dir / "server";
    const auto issued = run({"make-certificate", "--san", "DNS:localhost", "--san", "IP:127.0.0.1", "--issuer", ca,
                             "--out", server});
    ASSERT_EQ(issued.status, 0) << issued.err;
    EXPECT_EQ(issued.err, "");
    EXPECT_EQ(clitest::listing(server), (std::vector<std::string>{"certificate.pem", "private-key.pem",
                                                                   "public-key.pem", "request.pem"}));
    for (const std::vector<std::string>& check :
         {std::vector<std::string>{"-verify_hostname", "localhost"}, {"-verify_ip", "127.0.0.1"}}) {
        std::vector<std::string> args = {"verify", "-CAfile", ca + "/authority.pem", "-purpose", "sslserver",
                                         "-x509_strict"};
        args.insert(args.end(), check.begin(), check.end());
        args.push_back(server + "/certificate.pem");
        const auto verified = openssl(args);
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    }
    const auto subject = openssl({"x509", "-noout", "-subject", "-issuer", "-in", server + "/certificate.pem"});
    EXPECT_NE(subject.out.find("subject=CN = localhost\nissuer=CN = pellwick local authority 20"), std::string::npos)
        << subject.out;
}

TEST(CliAuthority, TakesTheSubjectAndSettingsAsked) {
    clitest::TempDir dir;
    const auto made = run({"make-authority", "--subject", "CN=Example Test CA", "--subject", "O=Example", "--days",
                           "30", "--digest", "sha384", "--bits", "2048", "--out", dir / "ca"});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto shown = openssl({"x509", "-noout", "-subject", "-text", "-in", dir / "ca/authority.pem"});
    EXPECT_NE(shown.out.find("subject=CN = Example Test CA, O = Example"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("sha384WithRSAEncryption"), std::string::npos) << shown.out;
    const auto days = openssl({"x509", "-noout", "-checkend", std::to_string(30 * 86400 - 60), "-in",
                               dir / "ca/authority.pem"});
    EXPECT_EQ(days.status, 0) << "valid for 30 days";
    const auto beyond = openssl({"x509", "-noout", "-checkend", std::to_string(30 * 86400 + 60), "-in",
                                 dir / "ca/authority.pem"});
    EXPECT_NE(beyond.status, 0) << "and no longer";
}

// Runs that cannot issue: status 2 for what is wrong on the caller's side
// before anything is made, 1 with the reason when the plug-in gives nothing
// back; nothing is written either way.
TEST(CliAuthority, RunsThatCannotIssueWriteNothing) {
    clitest::TempDir dir;
    const std::string ca = dir / "ca";
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--out", ca}).status, 0);
    const std::string other = dir / "other";
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--out", other}).status, 0);
    const std::string plain = dir / "plain";
    ASSERT_EQ(run({"make-certificate", "--bits", "1024", "--san", "DNS:a.test", "--out", plain}).status, 0);
    // Another authority's key beside this one's certificate; a server
    // certificate in an authority's place.
    const std::string mixed = dir / "mixed";
    const std::string notAuthority = dir / "not-authority";
    for (const std::string& made : {mixed, notAuthority}) std::filesystem::create_directory(made);
    clitest::writeFile(mixed + "/authority.pem", clitest::readFile(ca + "/authority.pem"));
    clitest::writeFile(mixed + "/authority-key.pem", clitest::readFile(other + "/authority-key.pem"));
    clitest::writeFile(notAuthority + "/authority.pem", clitest::readFile(plain + "/certificate.pem"));
    clitest::writeFile(notAuthority + "/authority-key.pem", clitest::readFile(plain + "/private-key.pem"));
    const std::string keyless = dir / "keyless";
    std::filesystem::create_directory(keyless);
    clitest::writeFile(keyless + "/authority.pem", clitest::readFile(ca + "/authority.pem"));

    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Row rows[] = {
        {"--issuer without --san", {"make-certificate", "--issuer", ca}, 2, "give their names with --san"},
        {"--authority from a home without one",
         {"make-certificate", "--san", "a.test", "--authority", "--home", dir / "empty-home"}, 2,
         "the authority's home " + (dir / "empty-home") + " (--home) holds no authority yet"},
        {"a directory without the key", {"make-certificate", "--san", "DNS:a.test", "--issuer", keyless}, 2,
         "cannot read " + keyless + "/authority-key.pem: No such file or directory"},
        {"no such directory", {"make-certificate", "--san", "DNS:a.test", "--issuer", dir / "none"}, 2,
         "cannot read " + (dir / "none") + "/authority.pem"},
        {"another authority's key",
         {"make-certificate", "--san", "DNS:a.test", "--issuer", mixed}, 1,
         mixed + "/authority-key.pem is not the key of " + mixed + "/authority.pem"},
        {"a server certificate as the authority",
         {"make-certificate", "--san", "DNS:a.test", "--issuer", notAuthority}, 1,
         notAuthority + "/authority.pem is no authority: its basicConstraints do not say CA:TRUE"},
        {"a subject the library refuses",
         {"make-authority", "--subject", "C=USA", "--out", dir / "refused"}, 1, "C takes exactly 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        if (row.args[0] == "make-certificate") args.insert(args.end(), {"--out", dir / "out"});
        const auto r = run(args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(withoutNotes(r.err).find(row.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        EXPECT_FALSE(std::filesystem::exists(dir / "refused"));
    }
}

// The weak-settings notes say what holds for the certificate's kind: a
// self-signed one's own signature goes unchecked by the clients that trust
// it, an issued one's is checked.
TEST(CliAuthority, WeakDigestNotesTellSelfSignedFromIssued) {
    clitest::TempDir dir;
    const auto made = run({"make-authority", "--digest", "sha1", "--out", dir / "ca"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err,
              "pellwick make-authority: note: public certificate authorities and linters refuse sha1 signatures; "
              "clients that trust this certificate itself do not check its own signature and mostly accept it\n");
    const auto issued =
        run({"make-certificate", "--digest", "sha1", "--san", "DNS:localhost", "--issuer", dir / "ca", "--out",
             dir / "server"});
    ASSERT_EQ(issued.status, 0) << issued.err;
    EXPECT_EQ(issued.err,
              "pellwick make-certificate: note: clients check the authority's sha1 signature on this certificate "
              "and mostly refuse it (OpenSSL: CA signature digest algorithm too weak); public certificate "
              "authorities and linters refuse it too\n");
    // The openssl tool, held to security level 1 as its TLS clients are at
    // the least, refuses it as the note says, and takes the authority's own
    // sha1 signature.
    const auto verified = openssl(
        {"verify", "-auth_level", "1", "-CAfile", dir / "ca/authority.pem", dir / "server/certificate.pem"});
    EXPECT_NE(verified.status, 0);
    EXPECT_NE((verified.out + verified.err).find("CA signature digest algorithm too weak"), std::string::npos)
        << verified.out << verified.err;
    const auto self =
        openssl({"verify", "-auth_level", "1", "-CAfile", dir / "ca/authority.pem", dir / "ca/authority.pem"});
    EXPECT_EQ(self.status, 0) << self.out << self.err;
}

}  // namespace
