// The test build's fault points, armed by PELLWICK_TEST_FAULT=POINT:N:WHAT
// (POINT commit, name, backup, move or cleanup, N from 1, WHAT an errno name
// or a signal name): "move:3:EPERM" fails the third move, "move:2:SIGTERM"
// raises SIGTERM just before the second, "commit:1:SIGKILL" kills the run
// before the commit.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../FaultPoints.h"

namespace pwcli {

int faultAt(FaultPoint point, size_t index) {
    const char* armed = std::getenv("PELLWICK_TEST_FAULT");
    if (!armed) return 0;
    const std::string_view armedText(armed);
    static constexpr std::string_view kPoints[] = {"commit:", "name:", "backup:", "move:", "cleanup:"};
    const std::string_view want = kPoints[static_cast<size_t>(point)];
    if (!armedText.starts_with(want)) return 0;
    const std::string rest(armedText.substr(want.size()));
    const size_t colon = rest.find(':');
    if (colon == std::string::npos || std::stoul(rest.substr(0, colon)) != index) return 0;
    const std::string what = rest.substr(colon + 1);
    if (what == "EPERM") return EPERM;
    if (what == "ENOSPC") return ENOSPC;
    if (what == "SIGTERM") std::raise(SIGTERM);
    if (what == "SIGINT") std::raise(SIGINT);
    if (what == "SIGKILL") std::raise(SIGKILL);
    return 0;
}

}  // namespace pwcli
