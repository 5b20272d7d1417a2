// make-authority and make-certificate --issuer end to end: the authority's
// two files, a server certificate issued from them that the openssl tool
// verifies with the authority as its only anchor, and the runs that cannot
// issue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/Authorities.h"
#include "fixtures/CaseNames.h"
#include "fixtures/CliRun.h"

namespace {

using clitest::openssl;
using clitest::run;
using clitest::withoutNotes;

TEST(CliAuthority, WritesAnAuthorityThatIssuesServerCertificates) {
    clitest::TempDir dir;
    const std::string ca = dir / "ca";
    // The child process inherits the umask, so it is fixed here: 0666 less 022 gives the 0644
    // expected of the certificate below. It is restored directly after the run, ahead of the first
    // ASSERT, which could otherwise leave the test with the changed value in place.
    const mode_t saved = umask(022);
    const auto made = run({"make-authority", "--out", ca});
    umask(saved);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(clitest::listing(ca), (std::vector<std::string>{"authority-key.pem", "authority.pem"}));
    EXPECT_EQ(clitest::modeOf(ca + "/authority-key.pem"), 0600u);
    EXPECT_EQ(clitest::modeOf(ca + "/authority.pem"), 0644u);
    // This label is the traditional PKCS#1 form; a PKCS#8 key would be labelled PRIVATE KEY.
    EXPECT_EQ(clitest::pemLabels(clitest::readFile(ca + "/authority-key.pem")),
              std::vector<std::string>{"RSA PRIVATE KEY"});

    const auto shown = openssl({"x509", "-noout", "-subject", "-ext", "basicConstraints,keyUsage", "-in",
                                ca + "/authority.pem"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("subject=CN = pellwick local authority 20"), std::string::npos) << shown.out;
    // The wording and the indentation are those of the openssl tool. pathlen:0 means that the
    // authority may issue end certificates but no further authority under it, and critical that a
    // client which does not understand the extension must refuse the certificate.
    EXPECT_NE(shown.out.find("critical\n    CA:TRUE, pathlen:0\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("critical\n    Certificate Sign, CRL Sign\n"), std::string::npos) << shown.out;

    const std::string server = dir / "server";
    const auto issued = run({"make-certificate", "--san", "DNS:localhost", "--san", "IP:127.0.0.1", "--issuer", ca,
                             "--out", server});
    ASSERT_EQ(issued.status, 0) << issued.err;
    EXPECT_EQ(issued.err, "");
    EXPECT_EQ(clitest::listing(server), (std::vector<std::string>{"certificate.pem", "private-key.pem",
                                                                   "public-key.pem", "request.pem"}));
    // The name and the address are verified in separate runs, so a failure tells which of the two
    // --san entries did not arrive.
    for (const std::vector<std::string>& check :
         {std::vector<std::string>{"-verify_hostname", "localhost"}, {"-verify_ip", "127.0.0.1"}}) {
        // -purpose sslserver and -x509_strict make openssl look at the certificate's permitted
        // uses and at the form of its extensions too, beyond the chain of signatures.
        std::vector<std::string> args = {"verify", "-CAfile", ca + "/authority.pem", "-purpose", "sslserver",
                                         "-x509_strict"};
        args.insert(args.end(), check.begin(), check.end());
        args.push_back(server + "/certificate.pem");
        const auto verified = openssl(args);
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    }
    // No --subject was given: the common name is expected to be localhost, the first --san entry.
    // Subject and issuer are matched as one text, so the two lines must follow each other.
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
    // -checkend exits with 0 if the certificate is still valid that many seconds from now. 30 days
    // are 2,592,000 seconds, so the two runs ask at 2,591,940 and 2,592,060. The minute to either
    // side allows for the time that passes between making the certificate and checking it.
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
    // Good sets of files are made first, and each broken folder is then put together from pieces
    // of them with one thing wrong, so that the reason its row names is what stops the run.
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
    // A key that others can read is refused with status 2. Without 0600 these two folders could
    // give that answer and not the one their rows expect.
    for (const std::string& made : {mixed, notAuthority}) chmod((made + "/authority-key.pem").c_str(), 0600);
    const std::string keyless = dir / "keyless";
    std::filesystem::create_directory(keyless);
    clitest::writeFile(keyless + "/authority.pem", clitest::readFile(ca + "/authority.pem"));

    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // The first row passes a good authority, so just the missing --san is wrong. A key file that
    // is absent ends with 2, while one that is present but does not fit the certificate ends with
    // 1. The last row belongs to make-authority: C=USA has three letters where exactly two are
    // wanted.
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
        // The make-authority row brings its own --out, and a second one would be refused as given
        // more than once.
        if (row.args[0] == "make-certificate") args.insert(args.end(), {"--out", dir / "out"});
        const auto r = run(args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(withoutNotes(r.err).find(row.says), std::string::npos) << r.err;
        // Neither folder may appear in any row, so nothing needs clearing between them.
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
    // The authority is checked against itself. It is accepted as the trust anchor because it is in
    // -CAfile, and the strength of its own signature is not weighed, which is what the first note
    // says of clients.
    const auto self =
        openssl({"verify", "-auth_level", "1", "-CAfile", dir / "ca/authority.pem", dir / "ca/authority.pem"});
    EXPECT_EQ(self.status, 0) << self.out << self.err;
}

// An authority's two files as another tool made them, the key 0600.
void writeAuthority(const std::string& dir, const fixtures::AuthorityFiles& files) {
    // create_directory makes one level only, so the parent has to exist. chmod sets the modes
    // outright, independent of the umask; looser ones could have the command refuse the folder
    // before the test's own point is reached.
    std::filesystem::create_directory(dir);
    chmod(dir.c_str(), 0700);
    clitest::writeFile(dir + "/authority.pem", files.certificate);
    clitest::writeFile(dir + "/authority-key.pem", files.privateKey);
    chmod((dir + "/authority-key.pem").c_str(), 0600);
}

// An authority that clients would refuse makes nothing, and the line says
// why: it has ended, it has not begun, its name constraints do not admit
// the names asked for. One that ends before the certificate it issues gets a
// note: the certificate is refused from the authority's end on.
TEST(CliAuthority, AnAuthorityClientsWouldRefuseIssuesNothingAndOneEndingEarlyIsNoted) {
    clitest::TempDir dir;
    // With -1 day the authority's end is already past when it is made, and make-authority accepts
    // that, so no waiting is needed to get one that has expired.
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--days", "-1", "--out", dir / "ended"}).status, 0);
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--days", "30", "--out", dir / "short"}).status, 0);
    fixtures::AuthorityShape later;
    later.startsIn = 86400;
    writeAuthority(dir / "later", fixtures::makeAuthorityElsewhere(later));
    fixtures::AuthorityShape constrained;
    constrained.nameConstraints = "permitted;DNS:.pellwick.test,permitted;IP:10.0.0.0/255.0.0.0";
    writeAuthority(dir / "constrained", fixtures::makeAuthorityElsewhere(constrained));
    struct Row {
        const char* what;
        std::string issuer;
        std::vector<std::string> more;
        int status;
        std::string says;  // on stderr, notes included
    };
    // The rows on the 30-day authority sit a day to each side of its end: 31 days outlive it and
    // bring the note, 29 do not. The note does not stop the run, so both end with 0 and a
    // certificate. In the paths / binds more tightly than +, so the folder is joined before the
    // rest of the message is added.
    const Row rows[] = {
        {"an authority that has ended", dir / "ended", {"--san", "DNS:localhost"}, 1,
         dir / "ended" + "/authority.pem expired on "},
        {"an authority that begins tomorrow", dir / "later", {"--san", "DNS:localhost"}, 1,
         dir / "later" + "/authority.pem is not valid before "},
        {"names outside the name constraints", dir / "constrained",
         {"--san", "DNS:a.pellwick.test", "--san", "DNS:localhost", "--san", "IP:127.0.0.1"}, 1,
         "the name constraints of " + dir / "constrained" + "/authority.pem do not admit DNS:localhost, IP:127.0.0.1"},
        {"names inside them", dir / "constrained",
         {"--san", "DNS:a.pellwick.test", "--san", "IP:10.1.2.3", "--days", "10"}, 0, ""},
        {"a certificate that outlives its authority", dir / "short", {"--san", "DNS:localhost", "--days", "31"}, 0,
         "note: the certificate is valid until "},
        {"one that does not", dir / "short", {"--san", "DNS:localhost", "--days", "29"}, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string out = dir / "out";
        std::vector<std::string> args = {"make-certificate", "--bits", "1024", "--issuer", row.issuer, "--out", out};
        args.insert(args.end(), row.more.begin(), row.more.end());
        const auto r = run(args);
        EXPECT_EQ(r.status, row.status) << r.err;
        // An empty says asks only that the note about the authority's end is absent; other notes
        // may be printed.
        if (row.says.empty()) {
            EXPECT_EQ(r.err.find("valid until"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        }
        EXPECT_EQ(std::filesystem::exists(out), row.status == 0);
        // Some rows do write, and a folder left from them would make the check above fail for a
        // later row that must write nothing.
        std::filesystem::remove_all(out);
    }
}

// The authority's files are refused, before anything is made, when another
// user could read its key or replace either file: a key others can read is
// no longer the authority's secret; whoever can replace the files chooses
// the authority the certificates come from.
TEST(CliAuthority, AnAuthorityOthersCanReadOrReplaceIsRefused) {
    constexpr unsigned kNobody = 65534;
    // Giving a file to another user takes root, so the two rows that need it return an empty
    // folder name for an ordinary user and are passed over.
    const bool root = geteuid() == 0;
    clitest::TempDir dir;
    // The folder above is set to a mode that others can pass through but not write in, so that it
    // gives no ground for refusal itself.
    chmod(dir.path().c_str(), 0755);
    const std::string ca = dir / "ca";
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--out", ca}).status, 0);
    struct Row {
        const char* what;
        std::function<std::string()> prepare;  // the --issuer DIR; "" where this user cannot arrange it
        std::string says;
    };
    // Each row spoils a copy of its own, so ca stays as make-authority wrote it for the last
    // check. writeAuthority sets strict modes, and what a row then changes is the only thing wrong
    // with its copy.
    const auto copy = [&](const std::string& name) {
        const std::string to = dir / name;
        writeAuthority(to, {clitest::readFile(ca + "/authority.pem"), clitest::readFile(ca + "/authority-key.pem")});
        return to;
    };
    // A copy with one of its paths ("" the folder) given a mode.
    const auto copyWith = [&](const std::string& name, const std::string& path, mode_t mode) {
        // path is appended as it stands and so brings its own slash; with "" the mode goes to the
        // folder.
        const std::string to = copy(name);
        chmod((to + path).c_str(), mode);
        return to;
    };
    // For the key, reading is enough to be refused: 0640 lets the group read it. The certificate
    // is public, and 0666 is refused for its write bits. In a sticky folder others could not
    // replace files they do not own, which is why the message about 0777 says that this one is not
    // sticky.
    const Row rows[] = {
        {"a key others can read", [&] { return copyWith("readable", "/authority-key.pem", 0640); },
         "authority-key.pem: other users can read it (mode 0640)"},
        {"a certificate others can write", [&] { return copyWith("writable", "/authority.pem", 0666); },
         "authority.pem: other users can write it (mode 0666)"},
        {"a folder others can write", [&] { return copyWith("open", "", 0777); },
         "other users can write in it (mode 0777, not sticky)"},
        {"a link into a folder of another user",
         [&]() -> std::string {
             if (!root) return "";
             const auto d = copy("theirs");
             // Only the folder changes hands; the files in it and the link remain root's. The
             // refusal therefore has to come from following the link and looking at the owner of
             // the folder it leads to.
             chown(d.c_str(), kNobody, kNobody);
             symlink(d.c_str(), (dir / "link").c_str());
             return dir / "link";
         },
         "belongs to another user (uid 65534), who can replace any file in it"},
        {"a key of another user",
         [&]() -> std::string {
             if (!root) return "";
             const auto d = copy("their-key");
             // Here the folder remains root's and the key alone is another user's, who as its
             // owner could change its mode and read it.
             chown((d + "/authority-key.pem").c_str(), kNobody, kNobody);
             return d;
         },
         "authority-key.pem: it belongs to another user (uid 65534)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string issuer = row.prepare();
        if (issuer.empty()) continue;
        const auto r = run({"make-certificate", "--bits", "1024", "--san", "DNS:localhost", "--issuer", issuer, "--out",
                            dir / "out"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
    // The authority as make-authority wrote it issues.
    EXPECT_EQ(run({"make-certificate", "--bits", "1024", "--san", "DNS:localhost", "--issuer", ca, "--out", dir / "out"})
                  .status,
              0);
}

}  // namespace
