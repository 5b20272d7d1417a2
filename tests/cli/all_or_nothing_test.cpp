// The --out directory holds the old set of files or the new one, never a
// mix, whatever fails or interrupts the commit: faults injected through the
// command line's test build (a move that fails, a signal between two moves,
// a kill before the commit). And only the directories a run made itself are
// ever removed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "fixtures/CliRun.h"

namespace {

using clitest::Launch;
using clitest::run;

const std::vector<std::string> kSet = {"certificate.pem", "private-key.pem", "public-key.pem", "request.pem"};

std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& name : clitest::listing(dir)) files[name] = clitest::readFile(dir + "/" + name);
    return files;
}

std::string modulus(const std::vector<std::string>& args) { return clitest::openssl(args).out; }

struct FaultCase {
    const char* name;
    const char* fault;
    int status;  // -1 when the run ends by the signal
    int signal;
    bool newSet;  // the new set is in place (else the old one still is)
    bool interrupted = false;  // a catchable signal came during the commit
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class CommitFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(CommitFaults, LeaveTheOldSetOrTheNewOneAndNothingElse) {
    const auto& c = GetParam();
    clitest::TempDir dir;
    const std::string out = dir / "out";
    ASSERT_EQ(run({"make-certificate", "--bits", "1024", "--out", out}).status, 0);
    const auto old = contents(out);
    ASSERT_EQ(clitest::listing(out), kSet);

    Launch launch;
    launch.program = PELLWICK_CLI_TESTHOOKS;
    launch.args = {"make-certificate", "--bits", "1024", "--out", out};
    launch.env = {{"PELLWICK_TEST_FAULT", c.fault}};
    const auto r = run(launch);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.signal, c.signal) << r.err;
    EXPECT_EQ(clitest::listing(out), kSet) << "no temporary and no backup left beside the set";
    // A signal during the commit ends nothing early: the status says which set is there.
    if (c.signal == 0) {
        EXPECT_EQ(c.newSet, c.status == 0);
    }
    if (c.interrupted && c.status == 0) {
        EXPECT_NE(r.err.find("came while the new files were moved into"), std::string::npos) << r.err;
    }
    const auto now = contents(out);
    if (!c.newSet) {
        EXPECT_EQ(now, old);
        if (c.status == 2) {
            EXPECT_NE(r.err.find("the old files are back in place"), std::string::npos) << r.err;
        }
        return;
    }
    for (const auto& name : kSet) EXPECT_NE(now.at(name), old.at(name)) << name;
    const std::string key = modulus({"rsa", "-noout", "-modulus", "-in", out + "/private-key.pem"});
    EXPECT_NE(key, "");
    EXPECT_EQ(modulus({"x509", "-noout", "-modulus", "-in", out + "/certificate.pem"}), key);
    EXPECT_EQ(modulus({"req", "-noout", "-modulus", "-in", out + "/request.pem"}), key);
    EXPECT_EQ(modulus({"rsa", "-RSAPublicKey_in", "-noout", "-modulus", "-in", out + "/public-key.pem"}), key);
    EXPECT_EQ(clitest::modeOf(out + "/private-key.pem"), 0600u);
}

// The moves go in the order request, certificate, public key, private key.
// A catchable signal during the commit waits for it and then ends nothing:
// the run exits 0 with the new set, or 2 with the old one put back.
INSTANTIATE_TEST_SUITE_P(
    Cli, CommitFaults,
    testing::Values(FaultCase{"FirstMoveFails", "move:1:EPERM", 2, 0, false},
                    FaultCase{"ThirdMoveFails", "move:3:EPERM", 2, 0, false},
                    FaultCase{"LastMoveFindsTheDiskFull", "move:4:ENOSPC", 2, 0, false},
                    FaultCase{"TermBetweenMoves", "move:2:SIGTERM", 0, 0, true, true},
                    FaultCase{"InterruptBeforeTheLastMove", "move:4:SIGINT", 0, 0, true, true},
                    FaultCase{"HangupAtTheCommitsStart", "commit:1:SIGHUP", 0, 0, true, true},
                    FaultCase{"QuitWhileTheMarkersGo", "cleanup:2:SIGQUIT", 0, 0, true, true},
                    FaultCase{"TermThenAFailedMove", "move:2:SIGTERM,move:3:EPERM", 2, 0, false, true},
                    FaultCase{"KilledBeforeTheCommit", "commit:1:SIGKILL", -1, SIGKILL, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The case as it was found: in a sticky shared folder one of the old files
// belongs to someone else. The run stops before its first move, every old
// file still in place.
TEST(CliAllOrNothing, AnotherUsersOldFileInAStickyFolderStopsTheRunBeforeAnyMove) {
    constexpr unsigned kNobody = 65534;
    if (const std::string why = clitest::cannotActAs({kNobody}); !why.empty()) GTEST_SKIP() << why;
    clitest::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string shared = dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    chmod(shared.c_str(), 01777);
    Launch launch;
    launch.uid = kNobody;
    launch.args = {"make-certificate", "--bits", "1024", "--out", shared};
    ASSERT_EQ(run(launch).status, 0);
    ASSERT_EQ(chown((shared + "/public-key.pem").c_str(), 0, 0), 0);  // now another user's
    const auto old = contents(shared);

    const auto r = run(launch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot replace " + shared + "/public-key.pem"), std::string::npos) << r.err;
    EXPECT_EQ(contents(shared), old) << "the old set is whole";
}

// A test-build run of make-certificate into out with the fault armed.
clitest::Outcome makeWithFault(const std::string& out, const char* fault) {
    Launch launch;
    launch.program = PELLWICK_CLI_TESTHOOKS;
    launch.args = {"make-certificate", "--bits", "1024", "--out", out};
    launch.env = {{"PELLWICK_TEST_FAULT", fault}};
    return run(launch);
}

// A marker that cannot be made where there was no old file: the line does
// not speak of an old file.
TEST(CliAllOrNothing, AMarkerThatCannotBeMadeIsNoOldFileThatCannotBeKept) {
    clitest::TempDir dir;
    const auto r = makeWithFault(dir / "out", "backup:1:EPERM");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write in directory " + (dir / "out") + ": Operation not permitted"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("old"), std::string::npos) << r.err;
}

TEST(CliAllOrNothing, AFailedFirstWriteLeavesNoDirectoryAndNoFile) {
    clitest::TempDir dir;
    const auto r = makeWithFault(dir / "new/inner", "move:3:EPERM");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{});
}

TEST(CliAllOrNothing, AKilledRunLeavesNoTemporaryInANewDirectory) {
    clitest::TempDir dir;
    const auto r = makeWithFault(dir / "out", "commit:1:SIGKILL");
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(clitest::listing(dir / "out"), std::vector<std::string>{}) << "not even the unencrypted key";
}

TEST(CliAllOrNothing, ADanglingSymbolicLinkAtOrAboveTheTargetIsLeftAlone) {
    clitest::TempDir dir;
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "lnk").c_str()), 0);
    for (const std::string& out : {dir / "lnk", dir / "lnk/sub"}) {
        const auto r = run({"make-certificate", "--bits", "1024", "--out", out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot create directory " + dir / "lnk"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "lnk")) << out;
    }
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{"lnk"});
}

TEST(CliAllOrNothing, AFailedRunRemovesEveryLevelItMadeAndOnlyThose) {
    clitest::TempDir dir;
    std::filesystem::create_directory(dir / "kept");
    // --bits 0: the command gives nothing back and the run writes nothing.
    for (const std::string& out : {dir / "newx/../newy", dir / "kept/a/b"}) {
        const auto r = run({"make-certificate", "--bits", "0", "--out", out});
        EXPECT_EQ(r.status, 1) << r.err;
    }
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{"kept"});
    EXPECT_EQ(clitest::listing(dir / "kept"), std::vector<std::string>{});
}

}  // namespace
