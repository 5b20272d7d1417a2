// The host's records as the C++ compiler of each target lays them out (layout.h).
#include "layout.h"
