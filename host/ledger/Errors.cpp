/*
 * Keeps one error code per thread, kNoErr until first set.
 */
#include "ledger/Errors.h"

namespace pwhost {

namespace {
thread_local int32_t tLastError = kNoErr;
}

void setLastError(int32_t code) { tLastError = code; }
int32_t lastError() { return tLastError; }

}  // namespace pwhost
