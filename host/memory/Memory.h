// Host handles: a handle is the address of a master pointer record whose
// first field is the block's address, so *handle is the block (null when the
// host could not back the handle with memory).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "PA_Interface.h"

namespace pwhost {

// The routines as the table serves them.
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

// This part's entries of the routine table: the handle routines and the test
// build's allocation question (ShouldFailPluginAllocation).
void fillMemoryRoutines(PA_HostRoutines& table);

}  // namespace pwhost
