// The error codes the host's services leave in a call's block (fError), and
// the error of this thread's last host operation, which the service that
// ran it hands back in the block. The plug-in's kit keeps the code it was
// last given (PA_GetLastError).
#pragma once

#include <cstdint>

#include "PA_Interface.h"

namespace pwhost {

enum HostError : int32_t {
    kNoErr = eER_NoErr,
    kErrMemory = eER_NotEnoughMemory,
    kErrNotImplemented = eER_CallNotImplemented,  // a selector or operation the host does not serve
    kErrBadPicture = -9950,       // not a live picture, or bytes that are no picture
    kErrNoSuchRepresentation = -9951,
    kErrUnreadableData = -9952,   // a representation's bytes could not be handed over
    kErrBadCharset = -9953,
    kErrBadVariable = -9954,
    kErrUnknownCommand = -9955,
};

void setLastError(int32_t code);
int32_t lastError();
// The last operation's error, into the block of the request it answered.
inline void answerLastError(EngineBlock& block) { block.fError = static_cast<short>(lastError()); }

}  // namespace pwhost
