// A host real array (64-bit double elements); NumericArray.h.
#pragma once

#include "NumericArray.h"

using ARRAY_REAL = NumericArray<double, eVK_ArrayReal>;
