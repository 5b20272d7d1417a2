// Host handles: a handle is the address of a master pointer record whose
// first field is the block's address, so *handle is the block (null when the
// host could not back the handle with memory).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ledger/Services.h"

namespace pwhost {

// The handle operations, as the handle services answer them. A handle the
// host has no memory for is not made: newHandle answers null.
PA_Handle newHandle(int32_t size);
int32_t handleSize(PA_Handle handle);
char* lockHandle(PA_Handle handle);
void unlockHandle(PA_Handle handle);
void disposeHandle(PA_Handle handle);
char setHandleSize(PA_Handle handle, int32_t size);
void moveBlock(const void* source, void* destination, size_t length);

// For tests and the front.
PA_Handle newHandle(std::span<const uint8_t> bytes);
std::vector<uint8_t> handleBytes(PA_Handle handle);  // empty for null or unbacked handles
// A handle that reports size bytes but has no block, as after a failed allocation.
PA_Handle newUnbackedHandle(int32_t size);
int handleLockCount(PA_Handle handle);

// The test twin's question before each allocation of its own, as a function
// (the Mach-O loader asks it for the slices it maps).
char pluginAllocationQuestion();

// This part's services: the handles (EX_HANDLE_MANAGER) and the test twin's
// allocation question (SI_SHOULD_FAIL_ALLOCATION).
void serveMemory(Services& services);

}  // namespace pwhost
