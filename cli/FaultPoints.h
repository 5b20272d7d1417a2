// Points in the all-or-nothing write where a test build of the command line
// (cli/testhooks) can make a step fail or the run be interrupted. The shipped
// program answers "no fault" everywhere.
#pragma once

#include <cstddef>

namespace pwcli {

enum class FaultPoint { Commit, Move };

// Called on reaching the point (for Move, before the index-th move, from 1).
// 0 to go on; otherwise an errno value the step is to fail with.
int faultAt(FaultPoint point, size_t index);

}  // namespace pwcli
