// A second run into the same --out directory replaces the whole set and
// leaves nothing else beside it (no temporary, no backup of the old files),
// on every platform.
#include <gtest/gtest.h>

#include "fixtures/CliRun.h"

namespace {

TEST(CliReplace, ASecondRunReplacesTheSetAndLeavesNothingElse) {
    clitest::TempDir dir;
    const std::string out = dir / "out";
    const std::vector<std::string> set = {"certificate.pem", "private-key.pem", "public-key.pem", "request.pem"};
    std::vector<std::string> before;
    for (int round = 0; round < 2; ++round) {
        const auto r = clitest::run({"make-certificate", "--bits", "1024", "--out", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(clitest::listing(out), set);
        std::vector<std::string> now;
        for (const auto& name : set) now.push_back(clitest::readFile(out + "/" + name));
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(now[i], before[i]) << set[i];
        before = now;
    }
}

}  // namespace
