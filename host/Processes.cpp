#include "HostRoutines.h"

namespace pwhost {

// Not served yet: the kit answers absent routines with their zero value.
void fillProcessRoutines(PA_HostRoutines&) {}

}  // namespace pwhost
