#include "ThreadLocals.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

namespace {

constexpr uint32_t kThreadLocalRegular = 0x11, kThreadLocalZerofill = 0x12, kThreadLocalVariables = 0x13,
                   kThreadLocalInitialisers = 0x15;

// One slice's block: what a thread's copy starts as.
struct Template {
    pthread_key_t key;
    std::vector<uint8_t> initial;  // the initial values; the rest of the block is zero
    size_t size = 0;
};

}  // namespace

namespace macho {

size_t setUpThreadLocals(const Slice& slice, Image& image) {
    uint64_t start = UINT64_MAX, end = 0;
    for (const Section& s : slice.sections) {
        const uint32_t type = s.flags & 0xff;
        if (type != kThreadLocalRegular && type != kThreadLocalZerofill) continue;
        start = std::min(start, s.address);
        end = std::max(end, s.address + s.size);
    }
    size_t variables = 0;
    for (const Section& s : slice.sections) {
        if ((s.flags & 0xff) == kThreadLocalVariables) variables += s.size / sizeof(MachoTlvDescriptor);
        // dyld runs these on each thread's first use; the blocks made here start from the initial values alone.
        if ((s.flags & 0xff) == kThreadLocalInitialisers && s.size > 0)
            throw LoadError("thread-local variables with initialiser functions");
    }
    if (variables == 0) return 0;
    if (start >= end) throw LoadError("thread-local variables without a block of initial values");

    // Templates live as long as the process, as the slices do.
    static std::list<Template> templates;
    Template& t = templates.emplace_back();
    t.size = end - start;
    t.initial.assign(t.size, 0);
    for (const Section& s : slice.sections)
        if ((s.flags & 0xff) == kThreadLocalRegular)
            std::memcpy(t.initial.data() + (s.address - start), image.at(s.address, s.size), s.size);
    if (pthread_key_create(&t.key, [](void* block) { std::free(block); }) != 0)
        throw LoadError("no thread-specific key for the thread-local variables");

    for (const Section& s : slice.sections) {
        if ((s.flags & 0xff) != kThreadLocalVariables) continue;
        for (uint64_t at = 0; at + sizeof(MachoTlvDescriptor) <= s.size; at += sizeof(MachoTlvDescriptor)) {
            MachoTlvDescriptor d;
            std::memcpy(&d, image.at(s.address + at, sizeof d), sizeof d);
            if (d.offset >= t.size) throw LoadError("a thread-local variable outside the block");
            d.thunk = reinterpret_cast<void*>(&pellwickTlvThunk);
            d.key = reinterpret_cast<unsigned long>(&t);
            std::memcpy(image.at(s.address + at, sizeof d), &d, sizeof d);
        }
    }
    return variables;
}

}  // namespace macho

void* pellwickTlvAddress(MachoTlvDescriptor* descriptor) {
    auto* t = reinterpret_cast<Template*>(descriptor->key);
    auto* block = static_cast<uint8_t*>(pthread_getspecific(t->key));
    if (!block) {
        block = static_cast<uint8_t*>(std::malloc(t->size));
        if (!block) std::abort();  // as dyld does when it cannot make a thread's block
        std::memcpy(block, t->initial.data(), t->size);
        pthread_setspecific(t->key, block);
    }
    return block + descriptor->offset;
}
