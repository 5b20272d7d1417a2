// The host's picture store, as other host areas need it.
#pragma once

#include "PA_Interface.h"

namespace pwhost {

// Drops one reference; the picture goes when its last reference does.
// Null does nothing. Used when a picture variable is cleared.
void releasePicture(PA_Picture picture);

}  // namespace pwhost
