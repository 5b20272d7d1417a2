#include "HostRoutines.h"
#include "Pictures.h"

namespace pwhost {

// Not served yet: the kit answers absent routines with their zero value.
void fillPictureRoutines(PA_HostRoutines&) {}
void releasePicture(PA_Picture) {}

}  // namespace pwhost
