/*
 * Gives ArrayIO a form for boolean arrays: elements are read straight from the packed bits of the
 * host's block, but written one by one through PA_SetBooleanInArray.
 */
#include "ARRAY_BOOLEAN.h"

#include "ArrayIO.h"

namespace {

// The bit of element i within its byte, indexed by i mod 8.
constexpr uint8_t tabTrue[8] = {1, 2, 4, 8, 16, 32, 64, 128};

struct BooleanElementForm {
    using Entry = bool;
    static constexpr uint8_t kind = eVK_ArrayBoolean;
    // A 2-byte block counts as 16 records; when fewer are announced, ArrayIO::read stops at the
    // announced count.
    static uint64_t recordsIn(uint64_t blockBytes) { return blockBytes * 8; }
    static Entry read(const char* block, size_t element) {
        // Element 10 is byte 1, mask 4.
        return (static_cast<uint8_t>(block[element / 8]) & tabTrue[element % 8]) != 0;
    }
    static void store(PA_Variable array, PA_long32 element, Entry entry) {
        PA_SetBooleanInArray(array, element, entry ? 1 : 0);
    }
};

}  // namespace

void ARRAY_BOOLEAN::fromParamAtIndex(ParameterArray params, uint32_t index) {
    ArrayIO::read<BooleanElementForm>(params, index, entries_);
}

void ARRAY_BOOLEAN::toParamAtIndex(ParameterArray params, uint32_t index) const {
    ArrayIO::write<BooleanElementForm>(params, index, entries_);
}
