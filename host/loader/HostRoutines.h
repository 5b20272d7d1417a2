// Each service area of the stand-in host fills its own entries of the routine
// table; HostRoutines.cpp builds the table from them once.
#pragma once

#include "PA_Interface.h"

namespace pwhost {

void fillMemoryRoutines(PA_HostRoutines& table);     // Memory.cpp
void fillTextRoutines(PA_HostRoutines& table);       // Texts.cpp
void fillVariableRoutines(PA_HostRoutines& table);   // Variables.cpp
void fillProcessRoutines(PA_HostRoutines& table);    // Processes.cpp
void fillPointerRoutines(PA_HostRoutines& table);    // Pointers.cpp
void fillPictureRoutines(PA_HostRoutines& table);    // Pictures.cpp
void fillTestRoutines(PA_HostRoutines& table);       // FaultInjection.cpp

// The table every plug-in loaded by this host receives.
const PA_HostRoutines& hostRoutines();

}  // namespace pwhost
