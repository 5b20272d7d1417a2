// The host interface's record layouts, as the C++ compiler of each platform
// lays them out (layout.h).
#include "layout.h"
