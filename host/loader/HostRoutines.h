// Each service area of the stand-in host fills its own entries of the routine
// table; HostRoutines.cpp builds the table from them once.
#pragma once

#include "PA_Interface.h"

namespace pwhost {

void fillMemoryRoutines(PA_HostRoutines& table);     // memory/Memory.cpp
void fillTextRoutines(PA_HostRoutines& table);       // texts/Texts.cpp
void fillVariableRoutines(PA_HostRoutines& table);   // variables/Variables.cpp
void fillProcessRoutines(PA_HostRoutines& table);    // processes/Processes.cpp
void fillPointerRoutines(PA_HostRoutines& table);    // variables/Pointers.cpp
void fillPictureRoutines(PA_HostRoutines& table);    // pictures/Pictures.cpp
void fillTestRoutines(PA_HostRoutines& table);       // memory/FaultInjection.cpp

// The table every plug-in loaded by this host receives.
const PA_HostRoutines& hostRoutines();

}  // namespace pwhost
