// Runs that die on the --out directory: killed (SIGKILL) at every step of
// the commit and at random moments, interrupted (SIGTERM, SIGINT) during a
// long key generation, or running two at a time. After each, the next run on
// that directory finds one whole set, the old one or the new one, and leaves
// nothing hidden beside it; the key is never wider than 0600; and the
// directories a run made itself are gone when it failed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "fixtures/CliRun.h"
#include "fixtures/CliSets.h"

namespace {

using clitest::Launch;
using clitest::run;

// The smallest key the library makes keeps each run short; the commit does
// not depend on it.
std::vector<std::string> makeInto(const std::string& out) { return {"make-certificate", "--bits", "512", "--out", out}; }

// A test-build run whose commit fails at once, after it cleared what an
// earlier run left: what it finds and puts right is then what remains.
clitest::Outcome clearOnly(const std::string& out) {
    Launch launch;
    launch.program = PELLWICK_CLI_TESTHOOKS;
    launch.args = makeInto(out);
    launch.env = {{"PELLWICK_TEST_FAULT", "commit:1:EPERM"}};
    return run(launch);
}

// Every file with "private-key" in its name, hidden ones included, admits only its owner.
std::string widerKeys(const std::string& dir) {
    std::string wider;
    for (const auto& name : clitest::listing(dir))
        if (name.find("private-key") != std::string::npos && (clitest::modeOf(dir + "/" + name) & 077) != 0)
            wider += " " + name;
    return wider;
}

// Moments to signal a run on out at, in microseconds after its start: over
// the second half of a run's length, where its commit is, measured with a
// run made there first (out then holds a set).
std::uniform_int_distribution<long> momentsOfTheCommit(const std::string& out) {
    EXPECT_EQ(run(makeInto(out)).status, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(makeInto(out)).status, 0);
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return std::uniform_int_distribution<long>(length.count() / 2, length.count() * 3 / 2);
}

// A run on out given sig after that many microseconds.
clitest::Outcome signalledRun(const std::string& out, long after, int sig) {
    Launch launch;
    launch.args = makeInto(out);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int fds[3] = {devnull, devnull, devnull};
    const pid_t pid = clitest::spawn(launch, fds, {});
    close(devnull);
    std::this_thread::sleep_for(std::chrono::microseconds(after));
    kill(pid, sig);
    clitest::Outcome ended;
    clitest::waitFor(pid, ended);
    return ended;
}

struct KillCase {
    std::string point;  // where the test build kills the run
    bool newSet;        // the next run finds the new set (else the old one)
    friend void PrintTo(const KillCase& c, std::ostream* os) { *os << c.point; }
};

std::vector<KillCase> everyStep() {
    std::vector<KillCase> cases{{"commit:1", false}};
    for (const char* point : {"name", "backup", "move"})
        for (int i = 1; i <= 4; ++i) cases.push_back({std::string(point) + ":" + std::to_string(i), false});
    for (int i = 1; i <= 4; ++i) cases.push_back({"cleanup:" + std::to_string(i), true});
    return cases;
}

class KilledInTheCommit : public testing::TestWithParam<KillCase> {};

TEST_P(KilledInTheCommit, TheNextRunFindsOneWholeSetAndClearsTheRest) {
    const auto& c = GetParam();
    for (const bool oldSet : {true, false}) {
        SCOPED_TRACE(oldSet ? "over an old set" : "into an empty directory");
        clitest::TempDir dir;
        const std::string out = dir / "out";
        std::filesystem::create_directory(out);
        if (oldSet) {
            ASSERT_EQ(run(makeInto(out)).status, 0);
        }
        const auto old = clitest::setContents(out);

        Launch launch;
        launch.program = PELLWICK_CLI_TESTHOOKS;
        launch.args = makeInto(out);
        launch.env = {{"PELLWICK_TEST_FAULT", c.point + ":SIGKILL"}};
        ASSERT_EQ(run(launch).signal, SIGKILL);
        EXPECT_EQ(widerKeys(out), "");

        const auto cleared = clearOnly(out);
        EXPECT_EQ(cleared.status, 2) << cleared.err;
        const bool whole = oldSet || c.newSet;
        EXPECT_EQ(clitest::setProblems(out, !whole), "");
        if (whole) {
            if (c.newSet) {
                const auto now = clitest::setContents(out);
                for (size_t i = 0; i < now.size(); ++i) EXPECT_NE(now[i], old[i]) << clitest::kCertificateSet[i];
            } else {
                EXPECT_EQ(clitest::setContents(out), old);
            }
        } else {
            EXPECT_EQ(clitest::listing(out), std::vector<std::string>{});
        }

        const auto next = run(makeInto(out));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(clitest::setProblems(out), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, KilledInTheCommit, testing::ValuesIn(everyStep()), [](const auto& info) {
    std::string name = info.param.point;
    name[name.find(':')] = '_';
    return name;
});

// As the fault was found: runs killed a few milliseconds after their start,
// over and over, each followed by the next run's check.
TEST(CliInterruptedRuns, RunsKilledAtRandomMomentsLeaveTheNextOneAWholeSet) {
    clitest::TempDir dir;
    const std::string out = dir / "out";
    auto at = momentsOfTheCommit(out);
    std::mt19937 random(20261221);
    constexpr int kRuns = 60;
    int killed = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        killed += signalledRun(out, at(random), SIGKILL).signal == SIGKILL;
        EXPECT_EQ(widerKeys(out), "");
        const auto cleared = clearOnly(out);
        EXPECT_EQ(cleared.status, 2) << cleared.err;
        ASSERT_EQ(clitest::setProblems(out), "");
    }
    EXPECT_GT(killed, 0) << "every run ended before its kill";
}

// As the fault was found: runs ended by SIGTERM at random moments. A run
// the signal ended changed nothing; one that exits 0 wrote its whole new
// set; none ends by the signal with its new set in place.
TEST(CliInterruptedRuns, RunsTerminatedAtRandomMomentsSayWhichSetTheyLeft) {
    clitest::TempDir dir;
    const std::string out = dir / "out";
    auto at = momentsOfTheCommit(out);
    std::mt19937 random(20270104);
    constexpr int kRuns = 100;
    int ended = 0, finished = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const auto before = clitest::setContents(out);
        const clitest::Outcome outcome = signalledRun(out, at(random), SIGTERM);
        ASSERT_EQ(clitest::setProblems(out), "") << "nothing left beside a whole set";
        const auto now = clitest::setContents(out);
        if (outcome.signal == SIGTERM) {
            ++ended;
            EXPECT_EQ(now, before) << "ended by the signal, yet the set changed";
        } else {
            ASSERT_EQ(outcome.status, 0);
            ++finished;
            for (size_t f = 0; f < now.size(); ++f) EXPECT_NE(now[f], before[f]) << clitest::kCertificateSet[f];
        }
    }
    EXPECT_GT(ended, 0) << "every run ended before its signal";
    EXPECT_GT(finished, 0) << "the signal ended every run";
}

// Two runs on one directory at once: one waits for the other's commit, and
// the directory ends with one whole set, from one of them.
TEST(CliInterruptedRuns, RunsAtOnceOnOneDirectoryEndWithOneWholeSet) {
    clitest::TempDir dir;
    const std::string out = dir / "out";
    for (int round = 0; round < 10; ++round) {
        std::vector<std::thread> runs;
        std::vector<clitest::Outcome> outcomes(3);
        for (auto& outcome : outcomes) runs.emplace_back([&] { outcome = run(makeInto(out)); });
        for (auto& thread : runs) thread.join();
        for (const auto& outcome : outcomes) EXPECT_EQ(outcome.status, 0) << outcome.err;
        ASSERT_EQ(clitest::setProblems(out), "") << "round " << round;
    }
}

// A terminal's interrupt or a service manager's stop during a long key
// generation: the run ends by the signal and takes away the levels it made,
// and only those.
class InterruptedKeyGeneration : public testing::TestWithParam<int> {};

TEST_P(InterruptedKeyGeneration, RemovesTheDirectoriesTheRunMade) {
    clitest::TempDir dir;
    std::filesystem::create_directory(dir / "kept");
    const std::string out = dir / "kept/new/inner";
    Launch launch;
    launch.args = {"make-certificate", "--bits", "16384", "--out", out};
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int fds[3] = {devnull, devnull, devnull};
    const pid_t pid = clitest::spawn(launch, fds, {});
    close(devnull);
    // The directory is made before the key; a 16384-bit key takes far longer than this wait.
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(out));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, GetParam());
    clitest::Outcome ended;
    clitest::waitFor(pid, ended);
    EXPECT_EQ(ended.signal, GetParam());
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{"kept"});
    EXPECT_EQ(clitest::listing(dir / "kept"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cli, InterruptedKeyGeneration, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Term" : "Interrupt"); });

}  // namespace
