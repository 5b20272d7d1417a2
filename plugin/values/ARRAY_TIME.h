// A host time array (signed 32-bit counts of seconds, as C_TIME counts them), element 0 included, as a list
// the plug-in owns.
#pragma once

#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"

class ARRAY_TIME {
public:
    ARRAY_TIME() = default;
    ARRAY_TIME(const ARRAY_TIME&) = delete;
    ARRAY_TIME& operator=(const ARRAY_TIME&) = delete;

    // A variable of another kind reads as no elements.
    void fromParamAtIndex(PA_ParameterArray params, uint32_t index);
    // An undefined variable becomes an array of this kind; one of another kind is left alone.
    void toParamAtIndex(PA_ParameterArray params, uint32_t index) const;

    // Entries, element 0 included. New entries are 0.
    uint32_t getSize() const { return static_cast<uint32_t>(entries_.size()); }
    void setSize(uint32_t count) { entries_.resize(count); }

    void appendTimeValue(int32_t value) { entries_.push_back(value); }
    // Element numbers not below getSize() are ignored, or read as 0.
    void setTimeValueAtIndex(int32_t value, uint32_t element) {
        if (element < entries_.size()) entries_[element] = value;
    }
    int32_t getTimeValueAtIndex(uint32_t element) const {
        return element < entries_.size() ? entries_[element] : int32_t{};
    }

private:
    std::vector<int32_t> entries_;
};
