// The two halves of a command call's parameter block, as PluginMain receives
// them in PA_PluginParameters: the parameter array, whose entry n - 1
// addresses the host's storage of parameter n, and the result slot, the
// address of the command's 64-bit result cell.
#pragma once

#include <cstdint>

using ParameterArray = void**;
using ResultSlot = uint64_t*;
