/*
 * Reports no fault at any point, so commits meet no simulated errors.
 */
#include "FaultPoints.h"

namespace pwcli {

int faultAt(FaultPoint, size_t) { return 0; }

}  // namespace pwcli
