// Two output directories open in one run, as acme issue has its account's
// folder open beside --out: each takes back the levels it made and its own
// temporaries, when it goes and (POSIX) when an interrupt ends the run,
// whichever was opened first. The command line's own code, linked in; on
// every platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "OutputSystem.h"
#include "fixtures/CliRun.h"

namespace {

namespace fs = std::filesystem;
using pwcli::OutputDir;
using pwcli::Temporaries;

// An open OutputDir at root/first/inner, both levels made by it.
std::unique_ptr<OutputDir> madeAt(const fs::path& root, const std::string& first) {
    auto dir = std::make_unique<OutputDir>();
    const auto failure = dir->open((root / first / "inner").string());
    EXPECT_FALSE(failure) << (failure ? failure->level + ": " + failure->reason : "");
    return dir;
}

TEST(OutputDirectories, EachOfTwoTakesBackTheLevelsItMade) {
    for (const bool firstGoesFirst : {false, true}) {
        SCOPED_TRACE(firstGoesFirst ? "the first opened goes first" : "the last opened goes first");
        clitest::TempDir root;
        std::unique_ptr<OutputDir> first = madeAt(root.path(), "a");
        std::unique_ptr<OutputDir> second = madeAt(root.path(), "b");
        ASSERT_TRUE(fs::is_directory(root.path() / "a" / "inner") && fs::is_directory(root.path() / "b" / "inner"));
        if (firstGoesFirst) first.reset();
        second.reset();
        first.reset();
        EXPECT_EQ(clitest::listing(root.path().string()), std::vector<std::string>{});
    }
}

// The second directory's temporaries, written and taken back while the
// first's wait, leave the first's to be moved into place.
TEST(OutputDirectories, EachOfTwoKeepsItsOwnTemporaries) {
    clitest::TempDir root;
    std::unique_ptr<OutputDir> first = madeAt(root.path(), "a");
    std::unique_ptr<OutputDir> second = madeAt(root.path(), "b");
    Temporaries firstFiles(*first);
    ASSERT_FALSE(firstFiles.add(".a.pem.new.AAAAAA", "first", false));
    {
        Temporaries secondFiles(*second);
        ASSERT_FALSE(secondFiles.add(".b.pem.new.BBBBBB", "second", true));
        ASSERT_FALSE(secondFiles.name(0));
    }
    EXPECT_EQ(clitest::listing((root.path() / "b" / "inner").string()), std::vector<std::string>{});
    ASSERT_FALSE(firstFiles.name(0));
    ASSERT_FALSE(firstFiles.moveTo(0, "a.pem"));
    firstFiles.release();
    first->keep();
    EXPECT_EQ(clitest::readFile((root.path() / "a" / "inner" / "a.pem").string()), "first");
    EXPECT_EQ(clitest::listing((root.path() / "a" / "inner").string()), std::vector<std::string>{"a.pem"});
}

#ifndef _WIN32
// SIGTERM with both open, each with a named temporary: the run ends by it,
// and nothing of either is left.
TEST(OutputDirectories, AnInterruptTakesBackWhatBothMade) {
    clitest::TempDir root;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputDir first, second;
        if (first.open((root.path() / "a" / "inner").string()) || second.open((root.path() / "b" / "inner").string()))
            _exit(3);
        Temporaries firstFiles(first), secondFiles(second);
        if (firstFiles.add(".a.pem.new.AAAAAA", "first", false) || firstFiles.name(0) ||
            secondFiles.add(".b.pem.new.BBBBBB", "second", true) || secondFiles.name(0))
            _exit(4);
        raise(SIGTERM);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(clitest::listing(root.path().string()), std::vector<std::string>{});
}
#endif

}  // namespace
