// --out names a symbolic link that is flipped between two directories while
// runs write through it, as deploy scripts flip a "current" link: each run
// writes its whole set into the one directory it opened, so each directory
// always ends with one whole set, never a mix of two runs' files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "fixtures/CliRun.h"
#include "fixtures/CliSets.h"

namespace {

TEST(CliRepointedOut, AFlippedLinkNeverSplitsASet) {
    clitest::TempDir dir;
    const std::string a = dir / "a", b = dir / "b", link = dir / "current";
    for (const auto& out : {a, b}) ASSERT_EQ(clitest::run({"make-certificate", "--bits", "512", "--out", out}).status, 0);
    ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);

    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        const std::string next = dir / "current.next";
        for (bool toB = true; !stop.load(); toB = !toB) {
            unlink(next.c_str());
            if (symlink((toB ? b : a).c_str(), next.c_str()) == 0) rename(next.c_str(), link.c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    constexpr int kRounds = 75, kAtOnce = 4;  // 300 runs
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> runs;
        std::vector<clitest::Outcome> outcomes(kAtOnce);
        for (auto& outcome : outcomes)
            runs.emplace_back([&] { outcome = clitest::run({"make-certificate", "--bits", "512", "--out", link}); });
        for (auto& thread : runs) thread.join();
        for (const auto& outcome : outcomes) EXPECT_EQ(outcome.status, 0) << outcome.err;
        const std::string inA = clitest::setProblems(a), inB = clitest::setProblems(b);
        EXPECT_EQ(inA, "") << "round " << round;
        EXPECT_EQ(inB, "") << "round " << round;
        if (!inA.empty() || !inB.empty()) break;
    }
    stop = true;
    flipper.join();
}

}  // namespace
