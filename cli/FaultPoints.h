// Points in the all-or-nothing write where a test build of the command line
// (cli/testhooks) can make a step fail or the run be interrupted. The shipped
// program answers "no fault" everywhere.
#pragma once

#include <cstddef>

namespace pwcli {

// Commit: the start of the commit; Name: before the index-th temporary gets
// its name; Backup: before the index-th old file gets its second name (or
// its marker); Move: before the index-th move; Cleanup: before the index-th
// marker is removed, the new set whole; Lock: the index-th second of waiting
// for the directory's lock (a fault gives up waiting, as at the limit).
enum class FaultPoint { Commit, Name, Backup, Move, Cleanup, Lock };

// Called on reaching the point, index from 1.
// 0 to go on; otherwise an errno value the step is to fail with.
int faultAt(FaultPoint point, size_t index);

}  // namespace pwcli
