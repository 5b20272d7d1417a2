// The one place every host allocation (handle, text, variable storage) asks
// whether it should fail, so tests can exhaust the host's memory on purpose.
#pragma once

namespace pwhost {

bool allocationShouldFail();

}  // namespace pwhost
