// The host's code units (PA_Unichar, an unsigned 16-bit integer) and the
// char16_t units of the plug-in's strings are the same 16 bits; these name
// the one as the other where text crosses into or out of the kit.
#pragma once

#include "4DPluginAPI.h"

static_assert(sizeof(PA_Unichar) == sizeof(char16_t));

inline const char16_t* unitsOfHost(const PA_Unichar* units) { return reinterpret_cast<const char16_t*>(units); }

// The kit's functions take non-const units that they only read.
inline PA_Unichar* unitsForHost(const char16_t* units) {
    return const_cast<PA_Unichar*>(reinterpret_cast<const PA_Unichar*>(units));
}
