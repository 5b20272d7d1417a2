/* The kit's headers read by a C11 compiler (pedantic, warnings as errors),
   with the same record layouts as the C++ side (layout.h). */
#include <assert.h>

#include "layout.h"
