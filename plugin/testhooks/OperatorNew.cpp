// Test-only operator new for the plug-in's test module: before each
// allocation of the plug-in's own code it asks the host whether to fail, so
// that a test can exhaust memory at every step of a command. Never part of
// the shipped plug-in.
//
// The memory itself still comes from the process's own operator new (the C++
// runtime's, or a sanitizer's): memory may be released by code outside this
// module (the C++ runtime's string members), so both sides must agree on the
// allocator. Only the failure is added here; operator delete stays as it is.
#include <dlfcn.h>

#include <cstddef>
#include <exception>
#include <new>

#include "HostWantsFailure.h"

namespace {

// The process's definition of an operator new. This module exports nothing
// but its entry point, so the global lookup never finds the ones below.
template <typename F>
F processOperator(const char* mangledName) {
    void* found = dlsym(RTLD_DEFAULT, mangledName);
    if (!found) std::terminate();  // a C++ process always has them
    return reinterpret_cast<F>(found);
}

using Plain = void* (*)(std::size_t);
using Aligned = void* (*)(std::size_t, std::align_val_t);
using PlainNoThrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using AlignedNoThrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept;

}  // namespace

void* operator new(std::size_t size) {
    static const Plain next = processOperator<Plain>("_Znwm");
    if (hostWantsFailure()) throw std::bad_alloc();
    return next(size);
}

void* operator new[](std::size_t size) {
    static const Plain next = processOperator<Plain>("_Znam");
    if (hostWantsFailure()) throw std::bad_alloc();
    return next(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    static const Aligned next = processOperator<Aligned>("_ZnwmSt11align_val_t");
    if (hostWantsFailure()) throw std::bad_alloc();
    return next(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    static const Aligned next = processOperator<Aligned>("_ZnamSt11align_val_t");
    if (hostWantsFailure()) throw std::bad_alloc();
    return next(size, alignment);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    static const PlainNoThrow next = processOperator<PlainNoThrow>("_ZnwmRKSt9nothrow_t");
    if (hostWantsFailure()) return nullptr;
    return next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    static const PlainNoThrow next = processOperator<PlainNoThrow>("_ZnamRKSt9nothrow_t");
    if (hostWantsFailure()) return nullptr;
    return next(size, tag);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    static const AlignedNoThrow next = processOperator<AlignedNoThrow>("_ZnwmSt11align_val_tRKSt9nothrow_t");
    if (hostWantsFailure()) return nullptr;
    return next(size, alignment, tag);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    static const AlignedNoThrow next = processOperator<AlignedNoThrow>("_ZnamSt11align_val_tRKSt9nothrow_t");
    if (hostWantsFailure()) return nullptr;
    return next(size, alignment, tag);
}
