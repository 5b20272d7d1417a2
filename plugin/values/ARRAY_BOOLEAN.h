// A host boolean array, element 0 included, as a list the plug-in owns. The
// host packs the elements eight to a byte, lowest bit first.
#pragma once

#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class ARRAY_BOOLEAN {
public:
    ARRAY_BOOLEAN() = default;
    ARRAY_BOOLEAN(const ARRAY_BOOLEAN&) = delete;
    ARRAY_BOOLEAN& operator=(const ARRAY_BOOLEAN&) = delete;

    // A variable of another kind reads as no elements.
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    // An undefined variable becomes a boolean array; one of another kind is left alone.
    void toParamAtIndex(ParameterArray params, uint32_t index) const;

    // Entries, element 0 included. New entries are false.
    uint32_t getSize() const { return static_cast<uint32_t>(entries_.size()); }
    void setSize(uint32_t count) { entries_.resize(count); }

    void appendBooleanValue(bool value) { entries_.push_back(value); }
    // Element numbers not below getSize() are ignored, or read as false.
    void setBooleanValueAtIndex(bool value, uint32_t element) {
        if (element < entries_.size()) entries_[element] = value;
    }
    bool getBooleanValueAtIndex(uint32_t element) const { return element < entries_.size() && entries_[element]; }

private:
    std::vector<bool> entries_;
};
