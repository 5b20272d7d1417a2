// What the stand-in host and its fronts see of the plug-in interface: the
// kit's published headers in the order they need each other, the selectors
// only the stand-in host serves, and the host's own names for the parts of a
// call it hands the plug-in.
#pragma once

#include <cstdint>

#include "4DPluginAPI.h"
#include "EntryPoints.h"
#include "PrivateTypes.h"
#include "StandInSelectors.h"

// A command call's parameter block as the host makes it: the parameter array
// (entry n - 1 addresses parameter n's storage) and the 64-bit result cell.
typedef void** PA_ParameterArray;
typedef uint64_t PA_ResultCell;
typedef PA_ResultCell* PA_ResultSlot;

// The plug-in's one export, in the calling convention of the platform's host.
#if VERSIONWIN
typedef void(__stdcall* PA_EntryPoint)(PA_long32 selector, void* parameters, void** data, void* result);
#else
typedef void (*PA_EntryPoint)(PA_long32 selector, void* parameters, void** data, void* result);
#endif
#define PA_ENTRY_POINT_NAME "FourDPackex"

// The plug-in interface version the host expects back from initialisation.
enum { kPA_APIVersion = 0x1400 };  // 5120
