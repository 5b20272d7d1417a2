// Test-only operator new for the Windows build of the plug-in's test module:
// before each allocation of the plug-in's own code it asks the host whether
// to fail. Never part of the shipped plug-in.
//
// On Windows the module carries its own C++ runtime, whose operator delete
// releases with free (and _aligned_free for aligned forms); these take their
// memory the same way, so the module's own deletes match.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "HostWantsFailure.h"

namespace {

void* plain(std::size_t size) noexcept {
    if (hostWantsFailure()) return nullptr;
    return std::malloc(size ? size : 1);
}

void* aligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (hostWantsFailure()) return nullptr;
    return _aligned_malloc(size ? size : 1, static_cast<std::size_t>(alignment));
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = plain(size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* p = plain(size)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = aligned(size, alignment)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = aligned(size, alignment)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return plain(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return plain(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return aligned(size, alignment);
}
