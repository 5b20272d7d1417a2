// The test twin's one question to the host before each allocation of its
// own: whether it should fail. Asked through the callback with a selector
// only the stand-in host serves (StandInSelectors.h); before initialisation,
// or from a host that does not know the selector, the answer is no.
#pragma once

#include "4DPluginAPI.h"
#include "PrivateTypes.h"
#include "StandInSelectors.h"

inline bool hostWantsFailure() {
    if (!gCall4D) return false;
    EngineBlock block;
    block.fParam1 = 0;
    block.fError = 0;
    gCall4D(SI_SHOULD_FAIL_ALLOCATION, &block);
    return block.fError == 0 && block.fParam1 != 0;
}
