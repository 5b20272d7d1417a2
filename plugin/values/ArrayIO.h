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
Block blockAtIndex(PA_ParameterArray params, uint32_t index, uint8_t kind);

// Turns an undefined variable into an array of `kind`, takes a working copy
// of the caller's record and gives it `entries` elements (at least element 0).
// False when the variable is of another kind; then nothing was changed.
bool beginWrite(PA_ParameterArray params, uint32_t index, uint8_t kind, size_t entries, PA_Variable& copy);
// Writes the copy's array description back into the caller's record.
void endWrite(PA_ParameterArray params, uint32_t index, const PA_Variable& copy);

template <typename Form>
void read(PA_ParameterArray params, uint32_t index, std::vector<typename Form::Entry>& entries) {
    if (index == 0) return;
    entries.clear();
    Block block = blockAtIndex(params, index, Form::kind);
    // Never past the end of the block, whatever the count says.
    uint64_t count = std::min(block.count, Form::recordsIn(block.bytes));
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) entries.push_back(Form::read(block.data, static_cast<size_t>(i)));
}

template <typename Form>
void write(PA_ParameterArray params, uint32_t index, const std::vector<typename Form::Entry>& entries) {
    if (index == 0) return;
    PA_Variable copy{};
    if (!beginWrite(params, index, Form::kind, entries.size(), copy)) return;
    for (size_t i = 0; i < entries.size(); ++i) Form::store(copy, static_cast<int32_t>(i), entries[i]);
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
    static void store(PA_Variable array, int32_t element, const T& value) { Setter(array, element, value); }
};

}  // namespace ArrayIO
