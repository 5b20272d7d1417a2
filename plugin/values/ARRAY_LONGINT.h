// A host longint array (signed 32-bit elements); NumericArray.h.
#pragma once

#include "NumericArray.h"

using ARRAY_LONGINT = NumericArray<int32_t, eVK_ArrayLongint>;
