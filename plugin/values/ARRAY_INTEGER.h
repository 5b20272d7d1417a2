// A host integer array (signed 16-bit elements), element 0 included, as a list
// the plug-in owns.
#pragma once

#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"

class ARRAY_INTEGER {
public:
    ARRAY_INTEGER() = default;
    ARRAY_INTEGER(const ARRAY_INTEGER&) = delete;
    ARRAY_INTEGER& operator=(const ARRAY_INTEGER&) = delete;

    // A variable of another kind reads as no elements.
    void fromParamAtIndex(PA_ParameterArray params, uint16_t index);
    // An undefined variable becomes an array of this kind; one of another kind is left alone.
    void toParamAtIndex(PA_ParameterArray params, uint16_t index) const;

    // Entries, element 0 included. New entries are 0.
    uint32_t getSize() const { return static_cast<uint32_t>(entries_.size()); }
    void setSize(uint32_t count) { entries_.resize(count); }

    void appendIntValue(int16_t value) { entries_.push_back(value); }
    // Element numbers not below getSize() are ignored, or read as 0.
    void setShortValueAtIndex(int16_t value, uint32_t element) {
        if (element < entries_.size()) entries_[element] = value;
    }
    int16_t getShortValueAtIndex(uint32_t element) const {
        return element < entries_.size() ? entries_[element] : int16_t{};
    }

private:
    std::vector<int16_t> entries_;
};
