#include "FaultInjection.h"
#include "HostRoutines.h"

namespace pwhost {

// Not served yet: the kit answers absent routines with their zero value.
void fillTestRoutines(PA_HostRoutines&) {}

// No allocation is made to fail yet.
bool allocationShouldFail() { return false; }

}  // namespace pwhost
