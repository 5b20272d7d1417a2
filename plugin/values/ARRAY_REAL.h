// A host real array (64-bit double elements), element 0 included, as a list
// the plug-in owns.
#pragma once

#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"

class ARRAY_REAL {
public:
    ARRAY_REAL() = default;
    ARRAY_REAL(const ARRAY_REAL&) = delete;
    ARRAY_REAL& operator=(const ARRAY_REAL&) = delete;

    // A variable of another kind reads as no elements.
    void fromParamAtIndex(PA_ParameterArray params, uint16_t index);
    // An undefined variable becomes an array of this kind; one of another kind is left alone.
    void toParamAtIndex(PA_ParameterArray params, uint16_t index) const;

    // Entries, element 0 included. New entries are 0.0.
    uint32_t getSize() const { return static_cast<uint32_t>(entries_.size()); }
    void setSize(uint32_t count) { entries_.resize(count); }

    void appendDoubleValue(double value) { entries_.push_back(value); }
    // Element numbers not below getSize() are ignored, or read as 0.0.
    void setDoubleValueAtIndex(double value, uint32_t element) {
        if (element < entries_.size()) entries_[element] = value;
    }
    double getDoubleValueAtIndex(uint32_t element) const {
        return element < entries_.size() ? entries_[element] : double{};
    }

private:
    std::vector<double> entries_;
};
