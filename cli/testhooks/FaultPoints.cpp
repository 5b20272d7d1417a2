// The test build's fault points, armed by PELLWICK_TEST_FAULT=POINT:N:WHAT
// (POINT commit, name, backup, move, cleanup or lock, N from 1, WHAT an
// errno name or a signal name), several separated by commas: "move:3:EPERM"
// fails the third move, "move:2:SIGTERM" raises SIGTERM just before the
// second, "commit:1:SIGKILL" kills the run before the commit, "lock:2:ETIMEDOUT"
// gives up waiting for the lock after two seconds.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "../FaultPoints.h"

namespace pwcli {

int faultAt(FaultPoint point, size_t index) {
    const char* armed = std::getenv("PELLWICK_TEST_FAULT");
    if (!armed) return 0;
    static constexpr std::string_view kPoints[] = {"commit:", "name:", "backup:", "move:", "cleanup:", "lock:"};
    const std::string_view want = kPoints[static_cast<size_t>(point)];
    std::string_view all(armed);
    for (;;) {
        const size_t comma = all.find(',');
        const std::string_view one = all.substr(0, comma);
        if (one.starts_with(want)) {
            const std::string rest(one.substr(want.size()));
            const size_t colon = rest.find(':');
            if (colon != std::string::npos && std::stoul(rest.substr(0, colon)) == index) {
                const std::string what = rest.substr(colon + 1);
                if (what == "EPERM") return EPERM;
                if (what == "ENOSPC") return ENOSPC;
                if (what == "ETIMEDOUT") return ETIMEDOUT;
                for (const auto& [name, sig] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT},
                                                std::pair{"SIGHUP", SIGHUP}, std::pair{"SIGQUIT", SIGQUIT},
                                                std::pair{"SIGKILL", SIGKILL}})
                    if (what == name) std::raise(sig);
                return 0;
            }
        }
        if (comma == std::string_view::npos) return 0;
        all.remove_prefix(comma + 1);
    }
}

}  // namespace pwcli
