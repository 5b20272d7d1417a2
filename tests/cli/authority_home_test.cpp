// The authority's home: where make-authority puts the authority without
// --out (made private to the user, never over one that is there),
// make-certificate --authority issues from, and `pellwick authority`
// describes; refused when another user owns it or can write in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The Windows headers first: OpenSSL's then take back the names they take.
#include "fixtures/CliRun.h"

#include <openssl/x509v3.h>

#include "fixtures/Pem.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using clitest::Launch;
using clitest::Outcome;

// Its lines as on every platform (Windows' console ends them with CR LF).
Outcome lines(Outcome outcome) {
    // Removes every carriage return, wherever it stands, from this function's own copy of the
    // outcome. The expected texts below can then end in a plain \n on Windows too.
    std::erase(outcome.out, '\r');
    std::erase(outcome.err, '\r');
    return outcome;
}

// Passes no environment of its own, so the tests that use it name the folder themselves with
// --home, --out or --issuer; cases about the environment go through runWith.
Outcome run(std::vector<std::string> args) { return lines(clitest::run(std::move(args))); }

// A run whose home is what PELLWICK_HOME, or else HOME and XDG_DATA_HOME, say.
Outcome runWith(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
    // The variables that could name a home are cleared, or one set on the developer's machine
    // would decide the result. A name that is also in env must still end up set: a test below
    // passes PELLWICK_HOME that way.
    Launch launch;
    launch.args = std::move(args);
    launch.unsetEnv = {"PELLWICK_HOME", "XDG_DATA_HOME"};
    launch.env = std::move(env);
    return lines(clitest::run(launch));
}

// A file of the folder as the command line names it.
std::string in(const std::string& folder, const char* name) {
    // path joins with the platform's own separator, a backslash on Windows, which is what the
    // expected messages need there; adding "/" by hand would not match.
    return (std::filesystem::path(folder) / name).string();
}

int keyBits(const std::string& pem) {
    const PkeyOwner key = fixtures::readPrivateKey(pem);
    return key ? EVP_PKEY_get_bits(key.get()) : 0;
}

TEST(CliAuthorityHome, MakeAuthorityFillsItOnceAndMakeCertificateIssuesFromIt) {
    clitest::TempDir dir;
    const std::string home = dir / "home";
    const auto made = run({"make-authority", "--home", home});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("the authority is in " + home + "; pellwick trust install trusts it here"), std::string::npos)
        << made.err;
    EXPECT_EQ(clitest::listing(home), (std::vector<std::string>{"authority-key.pem", "authority.pem"}));
    // Kept to compare with after the refused second run: equal bytes show that the key was left
    // alone, which status and message by themselves do not.
    const std::string key = clitest::readFile(home + "/authority-key.pem");
    EXPECT_EQ(keyBits(key), 3072) << "the command line's authority is RSA-3072";
#ifndef _WIN32
    EXPECT_EQ(clitest::modeOf(home), 0700u);
#endif

    // A second one never replaces it: what trusts it would stop trusting what it issued.
    const auto again = run({"make-authority", "--home", home});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("the authority's home " + home + " holds an authority already"), std::string::npos)
        << again.err;
    EXPECT_EQ(clitest::readFile(home + "/authority-key.pem"), key);

    const std::string certs = dir / "certs";
    const auto issued = run({"make-certificate", "--authority", "--home", home, "--san", "localhost", "--san",
                             "127.0.0.1", "--san", "::1", "--out", certs});
    ASSERT_EQ(issued.status, 0) << issued.err;
    CertificateOwner authority = fixtures::readCertificate(clitest::readFile(home + "/authority.pem"));
    CertificateOwner leaf = fixtures::readCertificate(clitest::readFile(certs + "/certificate.pem"));
    ASSERT_TRUE(authority && leaf);
    // X509_check_issued compares names, key identifiers and key usage but does not verify the
    // signature. X509_verify does that with the authority's public key, where 1 is success and 0
    // or a negative number is not.
    EXPECT_EQ(X509_check_issued(authority.get(), leaf.get()), X509_V_OK);
    EXPECT_EQ(X509_verify(leaf.get(), X509_get0_pubkey(authority.get())), 1);

    const auto shown = run({"authority", "--home", home});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Each text must occur somewhere in the output. The authority's line is cut after "20" because
    // the rest of the name is not fixed here; the home and key lines include their line end, so
    // nothing may follow on them.
    for (const std::string& line : {"home         " + home + " (--home)\n",
                                    std::string("authority    CN=pellwick local authority 20"),
                                    std::string("key          RSA 3072 bits\n"), std::string("fingerprint  SHA-256 ")})
        EXPECT_NE(shown.out.find(line), std::string::npos) << shown.out;
}

// The order of the steps matters: the questions about an empty home come first, while the folder
// does not exist, and the authorities are made after that. Describing a home without a usable
// authority ends with 1, whereas a command that needs the authority for its work ends with 2.
TEST(CliAuthorityHome, SaysWhenItHoldsNoneOrOneThatCannotIssue) {
    clitest::TempDir dir;
    const std::string home = dir / "home";
    const auto none = run({"authority", "--home", home});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("authority    none yet: pellwick make-authority makes one here"), std::string::npos)
        << none.out;
    EXPECT_FALSE(std::filesystem::exists(home)) << "looking makes nothing";
    const auto issued = run({"make-certificate", "--authority", "--home", home, "--san", "localhost"});
    EXPECT_EQ(issued.status, 2);
    EXPECT_NE(issued.err.find("holds no authority yet: pellwick make-authority makes one there"), std::string::npos)
        << issued.err;
    const auto trusted = run({"trust", "status", "--home", home});
    EXPECT_EQ(trusted.status, 2);
    EXPECT_NE(trusted.err.find("holds no authority yet"), std::string::npos) << trusted.err;

    // Another pair's key beside the certificate.
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--home", home}).status, 0);
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--out", dir / "other"}).status, 0);
    // The certificate stays and only the key is replaced by the other authority's, so each file is
    // readable by itself and the mismatch shows only when the two are compared.
    clitest::writeFile(home + "/authority-key.pem", clitest::readFile(dir / "other/authority-key.pem"));
    const auto mixed = run({"authority", "--home", home});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.out.find("unusable     " + in(home, "authority-key.pem") + " is not the key of"), std::string::npos)
        << mixed.out;

    // trust takes only an authority's certificate.
    ASSERT_EQ(run({"make-certificate", "--bits", "1024", "--san", "localhost", "--out", dir / "leaf"}).status, 0);
    // --issuer looks for authority.pem in the folder, so the server certificate has to be there
    // under that name. The folder has no authority-key.pem; the expected message is about the
    // certificate all the same.
    std::filesystem::copy_file(dir / "leaf/certificate.pem", dir / "leaf/authority.pem");
    const auto leaf = run({"trust", "install", "--issuer", dir / "leaf"});
    EXPECT_EQ(leaf.status, 2);
    EXPECT_NE(leaf.err.find("is no authority: its basicConstraints do not say CA:TRUE; only an authority's "
                            "certificate is trusted here"),
              std::string::npos)
        << leaf.err;
}

// The text in brackets after the path tells which source won, and the cases step through the
// precedence: --home before PELLWICK_HOME, XDG_DATA_HOME before HOME. The status of the describing
// runs is not checked, because these homes hold no authority and the line about the home is
// printed anyway.
TEST(CliAuthorityHome, IsNamedByTheOptionTheVariableOrThePlatform) {
    clitest::TempDir dir;
    const std::string named = dir / "named", option = dir / "option";
    const auto fromVariable = runWith({"authority"}, {{"PELLWICK_HOME", named}});
    EXPECT_NE(fromVariable.out.find("home         " + named + " (PELLWICK_HOME)\n"), std::string::npos)
        << fromVariable.out;
    const auto fromOption = runWith({"authority", "--home", option}, {{"PELLWICK_HOME", named}});
    EXPECT_NE(fromOption.out.find("home         " + option + " (--home)\n"), std::string::npos) << fromOption.out;
#ifdef _WIN32
    const auto fromPlatform = runWith({"authority"}, {{"LOCALAPPDATA", dir / "local"}});
    EXPECT_NE(fromPlatform.out.find("home         " + in(dir / "local", "pellwick") + " (%LOCALAPPDATA%/pellwick)\n"),
              std::string::npos)
        << fromPlatform.out;
#else
    const std::string user = dir / "user";
    const auto fromHome = runWith({"authority"}, {{"HOME", user}});
    EXPECT_NE(fromHome.out.find("home         " + user + "/.local/share/pellwick (~/.local/share/pellwick)\n"),
              std::string::npos)
        << fromHome.out;
    const auto fromData = runWith({"authority"}, {{"HOME", user}, {"XDG_DATA_HOME", dir / "data"}});
    EXPECT_NE(fromData.out.find("home         " + (dir / "data") + "/pellwick ($XDG_DATA_HOME/pellwick)\n"),
              std::string::npos)
        << fromData.out;
    // XDG: a relative XDG_DATA_HOME is ignored.
    const auto relative = runWith({"authority"}, {{"HOME", user}, {"XDG_DATA_HOME", "data"}});
    EXPECT_NE(relative.out.find("home         " + user + "/.local/share/pellwick "), std::string::npos) << relative.out;

    // Made from nothing, every level it makes admits its owner alone.
    const auto made = runWith({"make-authority", "--bits", "1024"}, {{"HOME", user}});
    ASSERT_EQ(made.status, 0) << made.err;
    // The runs above only look and create nothing, so even the user folder was still missing and
    // all four levels come from the one make-authority run.
    for (const std::string& level : {user, user + "/.local", user + "/.local/share", user + "/.local/share/pellwick"})
        EXPECT_EQ(clitest::modeOf(level), 0700u) << level;
#endif
}

#ifndef _WIN32
// Whoever else owns the home, or may write in it, could put an authority of
// theirs there, or read the key: it is refused, before anything is made.
TEST(CliAuthorityHome, RefusedWhenAnotherUserOwnsItOrCanWriteInIt) {
    clitest::TempDir dir;
    const std::string home = dir / "home";
    ASSERT_EQ(run({"make-authority", "--bits", "1024", "--home", home}).status, 0);
    // 0770 lets the group write. The three commands differ in what they want from the home, yet
    // each must stop at the same check with the same words.
    chmod(home.c_str(), 0770);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"authority", "--home", home},
             {"make-certificate", "--authority", "--home", home, "--san", "localhost"},
             {"trust", "status", "--home", home}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("the authority's home " + home + " (--home) is refused: others can write in it (mode "
                             "0770; chmod go-w " + home + ")"),
                  std::string::npos)
            << r.err;
    }
    // Back to 0700, or the runs that follow would be refused for the mode and not for the owner.
    chmod(home.c_str(), 0700);
    if (const std::string why = clitest::cannotActAs({65534}); !why.empty()) GTEST_SKIP() << why;
    clitest::allowRemoval(dir.path());
    // The other user has to pass through the temporary folder to reach home, so that folder is
    // opened and home itself stays at 0700.
    chmod(dir.path().c_str(), 0755);
    Launch asNobody;
    asNobody.uid = 65534;
    asNobody.args = {"authority", "--home", home};
    const auto owned = lines(clitest::run(asNobody));
    EXPECT_EQ(owned.status, 2);
    EXPECT_NE(owned.err.find("is refused: it belongs to root (uid 0), not to nobody (uid 65534)"), std::string::npos)
        << owned.err;
    // A link in its place whose owner could point it elsewhere.
    const std::string link = dir / "link";
    ASSERT_EQ(symlink(home.c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and hand over home instead. The home
    // still belongs to the caller at 0700, so the link's owner is the one ground left for
    // refusing.
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    const auto linked = run({"authority", "--home", link});
    EXPECT_EQ(linked.status, 2);
    EXPECT_NE(linked.err.find("it is a symbolic link of nobody (uid 65534), who can point it elsewhere"),
              std::string::npos)
        << linked.err;
}
#endif

}  // namespace
