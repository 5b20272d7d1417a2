// The host's side of the call: the callback every plug-in this host loads
// receives, and the initialisation record it comes in. The callback looks a
// selector up among the services each part of the host serves (its serve…
// function, declared in its header); HostCallback.cpp assembles them once.
#pragma once

#include "PA_Interface.h"

namespace pwhost {

// The plug-in's callback (fCall4Dex), in the published calling convention.
Call4DProcPtr hostCallback();

// The record sent with an initialisation selector: the callback in both of
// its members, fSupportedVersion 0 until the plug-in answers.
PackInitBlock initBlock();

// Initialises a kit linked into this program (the wrapper tests' and the
// benchmarks'), as loading a plug-in file does through its entry point.
void initialiseLinkedKit(PA_EntryPoint entry);

}  // namespace pwhost
