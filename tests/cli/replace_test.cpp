// A second run into the same --out directory replaces the whole set and
// leaves nothing else beside it (no temporary, no backup of the old files);
// a directory never holds two sets; and what a run of this user left when it
// died is cleared, while names of that form that are no such leftover are
// left alone. On every platform.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/CliRun.h"
#include "fixtures/Pkcs12.h"

namespace {

const std::vector<std::string> kSet = {"certificate.pem", "private-key.pem", "public-key.pem", "request.pem"};

std::vector<std::string> contents(const std::string& dir, const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const auto& name : names) files.push_back(clitest::readFile(dir + "/" + name));
    return files;
}

TEST(CliReplace, ASecondRunReplacesTheSetAndLeavesNothingElse) {
    clitest::TempDir dir;
    const std::string out = dir / "out";
    std::vector<std::string> before;
    for (int round = 0; round < 2; ++round) {
        const auto r = clitest::run({"make-certificate", "--bits", "1024", "--out", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(clitest::listing(out), kSet);
        const auto now = contents(out, kSet);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(now[i], before[i]) << kSet[i];
        before = now;
    }
}

// As found: make-certificate's four files, then p12-to-pem's two into the
// same directory, left a request and a public key of one key beside the
// certificate and key of another. A run refuses a directory that holds a
// file of another set it would not replace, and writes nothing; a set that
// covers the other's files replaces them all.
TEST(CliReplace, ADirectoryNeverHoldsTwoSets) {
    clitest::TempDir dir;
    const PkeyOwner key = fixtures::makeRsaKey(1024);
    const CertificateOwner certificate = fixtures::makeCertificate(key.get(), "container");
    clitest::writeFile(dir / "c.p12", fixtures::makeContainer("", key.get(), certificate.get()));
    const std::vector<std::string> fromContainer = {"p12-to-pem", dir / "c.p12", "--password-env", "PELLWICK_EMPTY"};
    const auto into = [&](std::vector<std::string> args, const std::string& out) {
        clitest::Launch launch;
        args.insert(args.end(), {"--out", out});
        launch.args = std::move(args);
        launch.env = {{"PELLWICK_EMPTY", ""}};
        return clitest::run(launch);
    };
    const std::vector<std::string> certificateRun = {"make-certificate", "--bits", "1024"};
    const std::vector<std::string> authorityRun = {"make-authority", "--bits", "1024"};
    struct Row {
        const char* what;
        std::vector<std::string> first, second;
        std::string refused;  // "" where the second run replaces the first's set
        std::vector<std::string> left;
    };
    const Row rows[] = {
        {"a container's two files where make-certificate wrote four", certificateRun, fromContainer,
         "holds request.pem, public-key.pem of another set, which p12-to-pem does not write", kSet},
        {"a certificate where an authority is", authorityRun, certificateRun,
         "holds authority.pem, authority-key.pem of another set, which make-certificate does not write",
         {"authority-key.pem", "authority.pem"}},
        {"an authority where a certificate is", certificateRun, authorityRun,
         "holds request.pem, certificate.pem, public-key.pem, private-key.pem of another set", kSet},
        {"four files where a container's two are", fromContainer, certificateRun, "", kSet},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string out = dir / "out";
        std::filesystem::remove_all(out);
        const auto first = into(row.first, out);
        ASSERT_EQ(first.status, 0) << first.err;
        const auto before = contents(out, clitest::listing(out));
        const auto second = into(row.second, out);
        EXPECT_EQ(clitest::listing(out), row.left);
        if (row.refused.empty()) {
            EXPECT_EQ(second.status, 0) << second.err;
            continue;
        }
        EXPECT_EQ(second.status, 2) << second.err;
        EXPECT_NE(second.err.find(row.refused), std::string::npos) << second.err;
        EXPECT_EQ(contents(out, clitest::listing(out)), before);
    }
}

// What a run of this user left when it died after its moves (its markers),
// and one name of that form that is a directory, as no run makes one: the
// next run clears the markers, leaves the other whole, and says so.
TEST(CliReplace, ADeadRunsMarkersAreClearedAndOtherLookalikesLeftAlone) {
    clitest::TempDir dir;
    const std::string out = dir / "out";
    ASSERT_EQ(clitest::run({"make-certificate", "--bits", "1024", "--out", out}).status, 0);
    clitest::writeFile(out + "/.request.pem.old.AbC123", "the old request");
    clitest::writeFile(out + "/.public-key.pem.none.AbC123", "");
    std::filesystem::create_directory(out + "/.certificate.pem.old.XyZ789");
    clitest::writeFile(out + "/.private-key.pem.new.XyZ789", "not a key");
    const auto r = clitest::run({"make-certificate", "--bits", "1024", "--out", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(".certificate.pem.old.XyZ789, .private-key.pem.new.XyZ789"), std::string::npos) << r.err;
    std::vector<std::string> expected = {".certificate.pem.old.XyZ789", ".private-key.pem.new.XyZ789"};
    expected.insert(expected.end(), kSet.begin(), kSet.end());
    EXPECT_EQ(clitest::listing(out), expected);
    EXPECT_EQ(clitest::readFile(out + "/.private-key.pem.new.XyZ789"), "not a key");
}

}  // namespace
