// A host time array (signed 32-bit counts of seconds, as C_TIME counts them); NumericArray.h.
#pragma once

#include "NumericArray.h"

using ARRAY_TIME = NumericArray<int32_t, eVK_ArrayTime>;
