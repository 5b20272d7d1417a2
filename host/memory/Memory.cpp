#include "memory/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ledger/Ledger.h"
#include "memory/FaultInjection.h"

namespace pwhost {

namespace {

// The block's address comes first, so a handle (the record's address) reads
// as char**: *handle is the block.
struct MasterPointer {
    char* block;
    int32_t size;
    int32_t locks;
};
static_assert(offsetof(MasterPointer, block) == 0);

MasterPointer* record(PA_Handle handle) { return reinterpret_cast<MasterPointer*>(handle); }

// The record behind a handle that may be used, or null. A handle that is not
// live (disposed, or never the host's) is not touched and is noted as a fault.
MasterPointer* usable(PA_Handle handle, const char* routine) {
    if (!handle) return nullptr;
    if (!ledger().isLive(Resource::Handle, handle)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "handle %p used by %s but not live", static_cast<void*>(handle), routine);
        ledger().fault(buf);
        return nullptr;
    }
    return record(handle);
}

// A zero-length handle still gets a block, so that only a handle the host
// could not back has a null block.
char* allocateBlock(int32_t size) {
    return static_cast<char*>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
}

PA_Handle open(char* block, int32_t size) {
    auto* mp = new MasterPointer{block, size, 0};
    auto handle = reinterpret_cast<PA_Handle>(mp);
    ledger().opened(Resource::Handle, handle);
    return handle;
}

}  // namespace

PA_Handle newHandle(int32_t size) {
    if (size < 0 || allocationShouldFail()) return nullptr;
    char* block = allocateBlock(size);
    if (!block) return nullptr;
    return open(block, size);
}

int32_t handleSize(PA_Handle handle) {
    MasterPointer* mp = usable(handle, "GetHandleSize");
    return mp ? mp->size : 0;
}

char* lockHandle(PA_Handle handle) {
    MasterPointer* mp = usable(handle, "LockHandle");
    if (!mp) return nullptr;
    ++mp->locks;
    return mp->block;
}

void unlockHandle(PA_Handle handle) {
    MasterPointer* mp = usable(handle, "UnlockHandle");
    if (!mp) return;
    if (mp->locks == 0) {
        ledger().fault("handle unlocked more often than locked");
        return;
    }
    --mp->locks;
}

void disposeHandle(PA_Handle handle) {
    if (!handle) return;
    // Only a live handle is freed; the ledger notes any other as a fault.
    if (!ledger().closed(Resource::Handle, handle)) return;
    std::free(record(handle)->block);
    delete record(handle);
}

char setHandleSize(PA_Handle handle, int32_t size) {
    MasterPointer* mp = usable(handle, "SetHandleSize");
    if (!mp || size < 0 || allocationShouldFail()) return 0;
    auto* block = static_cast<char*>(std::realloc(mp->block, size > 0 ? static_cast<size_t>(size) : 1));
    if (!block) return 0;
    int32_t old = mp->block ? mp->size : 0;
    if (size > old) std::memset(block + old, 0, static_cast<size_t>(size - old));
    mp->block = block;
    mp->size = size;
    return 1;
}

void moveBlock(const void* source, void* destination, size_t length) {
    if (!source || !destination || length == 0) return;
    std::memmove(destination, source, length);
}

PA_Handle newHandle(std::span<const uint8_t> bytes) {
    PA_Handle handle = newHandle(static_cast<int32_t>(bytes.size()));
    if (handle && *handle && !bytes.empty()) std::memcpy(*handle, bytes.data(), bytes.size());
    return handle;
}

std::vector<uint8_t> handleBytes(PA_Handle handle) {
    MasterPointer* mp = usable(handle, "handleBytes");
    if (!mp || !mp->block) return {};
    return std::vector<uint8_t>(mp->block, mp->block + mp->size);
}

PA_Handle newUnbackedHandle(int32_t size) { return open(nullptr, size < 0 ? 0 : size); }

int handleLockCount(PA_Handle handle) {
    MasterPointer* mp = usable(handle, "handleLockCount");
    return mp ? mp->locks : 0;
}

namespace {

// The handle services, one selector: fParam1 names the operation.
void handleManager(EngineBlock& block) {
    block.fError = eER_NoErr;
    switch (block.fParam1) {
        case 1:  // new: fParam2 bytes
            block.fHandle = newHandle(static_cast<int32_t>(block.fParam2));
            if (!block.fHandle) block.fError = eER_NotEnoughMemory;
            break;
        case 2: disposeHandle(block.fHandle); break;
        case 3:  // resize to fParam2 bytes
            if (!setHandleSize(block.fHandle, static_cast<int32_t>(block.fParam2))) block.fError = eER_NotEnoughMemory;
            break;
        case 4: block.fParam2 = handleSize(block.fHandle); break;
        case 5: block.fParam3 = reinterpret_cast<sLONG_PTR>(lockHandle(block.fHandle)); break;
        case 6: unlockHandle(block.fHandle); break;
        default: block.fError = eER_CallNotImplemented; break;
    }
}

void shouldFailAllocation(EngineBlock& block) {
    block.fParam1 = pluginAllocationShouldFail() ? 1 : 0;
    block.fError = eER_NoErr;
}

}  // namespace

char pluginAllocationQuestion() { return pluginAllocationShouldFail() ? 1 : 0; }

void serveMemory(Services& services) {
    services.add(EX_HANDLE_MANAGER, handleManager);
    services.add(SI_SHOULD_FAIL_ALLOCATION, shouldFailAllocation);
}

}  // namespace pwhost
