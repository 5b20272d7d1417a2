// The host's last-error code, kept per thread as the routines that report
// through PA_GetLastError set it.
#pragma once

#include <cstdint>

#include "PA_Interface.h"

namespace pwhost {

enum HostError : int32_t {
    kNoErr = 0,
    kErrMemory = -108,
    kErrBadPicture = -9950,       // not a live picture, or bytes that are no picture
    kErrNoSuchRepresentation = -9951,
    kErrUnreadableData = -9952,   // a representation's bytes could not be handed over
    kErrBadCharset = -9953,
    kErrBadVariable = -9954,
    kErrUnknownCommand = -9955,
};

void setLastError(int32_t code);
int32_t lastError();

// This part's entry of the routine table: GetLastError.
void fillLedgerRoutines(PA_HostRoutines& table);

}  // namespace pwhost
