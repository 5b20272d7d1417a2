// The routine table every plug-in loaded by this host receives. Each part of
// the host fills its own entries (its fill...Routines function, declared in
// its header); HostRoutines.cpp builds the table from them once.
#pragma once

#include "PA_Interface.h"

namespace pwhost {

const PA_HostRoutines& hostRoutines();

}  // namespace pwhost
