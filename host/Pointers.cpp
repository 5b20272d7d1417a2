#include "HostRoutines.h"

namespace pwhost {

// Not served yet: the kit answers absent routines with their zero value.
void fillPointerRoutines(PA_HostRoutines&) {}

}  // namespace pwhost
