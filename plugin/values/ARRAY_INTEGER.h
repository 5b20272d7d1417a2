// A host integer array (signed 16-bit elements); NumericArray.h.
#pragma once

#include "NumericArray.h"

using ARRAY_INTEGER = NumericArray<int16_t, eVK_ArrayInteger>;
