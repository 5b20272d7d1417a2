// Reading a host array variable into a list and writing the list back: the
// one procedure that every array wrapper uses, given its element form.
//
// An element form is a struct with
//   using Entry = ...;                      // what the wrapper's list holds
//   static constexpr uint8_t kind = ...;    // the array's kind code
//   static uint64_t recordsIn(uint64_t blockBytes);  // element records a block of that size holds
//   static Entry read(const char* block, size_t element);
//   static void store(PA_Variable array, int32_t element, const Entry& entry);
// PlainElementForm covers kinds whose elements are fixed-size values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

namespace ArrayIO {

// The element block of the array in parameter `index`, when the variable is
// an array of `kind`; `count` is the number of element records (element 0
// included) that the host's element count announces, 0 for a negative count
// or a missing block.
struct Block {
    const char* data = nullptr;
    uint64_t count = 0;
    uint64_t bytes = 0;
};
Block blockAtIndex(ParameterArray params, uint32_t index, uint8_t kind);

// Turns an undefined variable into an array of `kind`, takes a working copy
// of the caller's record and gives it `entries` elements (at least element 0).
// False when the variable is of another kind; then nothing was changed.
bool beginWrite(ParameterArray params, uint32_t index, uint8_t kind, size_t entries, PA_Variable& copy);
// Writes the copy's array description back into the caller's record.
void endWrite(ParameterArray params, uint32_t index, const PA_Variable& copy);
// The bytes of the copy's element block, as the host reports them.
uint64_t blockBytes(const PA_Variable& copy);

template <typename Form>
void read(ParameterArray params, uint32_t index, std::vector<typename Form::Entry>& entries) {
    if (index == 0) return;
    entries.clear();
    Block block = blockAtIndex(params, index, Form::kind);
    // Never past the end of the block, whatever the count says.
    uint64_t count = std::min(block.count, Form::recordsIn(block.bytes));
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) entries.push_back(Form::read(block.data, static_cast<size_t>(i)));
}

template <typename Form>
void write(ParameterArray params, uint32_t index, const std::vector<typename Form::Entry>& entries) {
    if (index == 0) return;
    PA_Variable copy{};
    if (!beginWrite(params, index, Form::kind, entries.size(), copy)) return;
    // Only the elements the block holds are written, and the count written
    // back claims no more: a host that could not grow the block leaves it
    // smaller than the count a kit may have set.
    PA_Array& array = copy.uValue.fArray;
    const uint64_t held = std::min<uint64_t>(static_cast<uint64_t>(array.fNbElements) + 1,
                                             Form::recordsIn(blockBytes(copy)));
    if (held > 0) array.fNbElements = static_cast<PA_long32>(held - 1);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(entries.size(), held));
    for (size_t i = 0; i < n; ++i) Form::store(copy, static_cast<PA_long32>(i), entries[i]);
    endWrite(params, index, copy);
}

// Elements stored one after the other as values of T; Setter is the kit's
// PA_Set...InArray for the kind.
template <typename T, uint8_t Kind, auto Setter>
struct PlainElementForm {
    using Entry = T;
    static constexpr uint8_t kind = Kind;
    static uint64_t recordsIn(uint64_t blockBytes) { return blockBytes / sizeof(T); }
    static T read(const char* block, size_t element) {
        T value;
        std::memcpy(&value, block + element * sizeof(T), sizeof(T));
        return value;
    }
    static void store(PA_Variable array, PA_long32 element, const T& value) { Setter(array, element, value); }
};

}  // namespace ArrayIO
