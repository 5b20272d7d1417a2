// A host array of fixed-size numbers (integer, longint, real, time), element
// 0 included, as a list the plug-in owns: one class over the element type and
// the array's kind code. Each kind keeps its own names for the accessors
// (getShortValueAtIndex, getDoubleValueAtIndex, ...), each offered on its
// kind alone.
#pragma once

#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

template <typename Element, uint8_t Kind>
class NumericArray {
public:
    NumericArray() = default;
    NumericArray(const NumericArray&) = delete;
    NumericArray& operator=(const NumericArray&) = delete;

    // A variable of another kind reads as no elements.
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    // An undefined variable becomes an array of this kind; one of another kind is left alone.
    void toParamAtIndex(ParameterArray params, uint32_t index) const;

    // Entries, element 0 included. New entries are 0.
    uint32_t getSize() const { return static_cast<uint32_t>(entries_.size()); }
    void setSize(uint32_t count) { entries_.resize(count); }

    // Element numbers not below getSize() are ignored, or read as 0.
    void appendIntValue(Element value)
        requires(Kind == eVK_ArrayInteger || Kind == eVK_ArrayLongint)
    { entries_.push_back(value); }
    void setShortValueAtIndex(Element value, uint32_t element)
        requires(Kind == eVK_ArrayInteger)
    { set(value, element); }
    Element getShortValueAtIndex(uint32_t element) const
        requires(Kind == eVK_ArrayInteger)
    { return get(element); }

    void setIntValueAtIndex(Element value, uint32_t element)
        requires(Kind == eVK_ArrayLongint)
    { set(value, element); }
    Element getIntValueAtIndex(uint32_t element) const
        requires(Kind == eVK_ArrayLongint)
    { return get(element); }

    void appendDoubleValue(Element value)
        requires(Kind == eVK_ArrayReal)
    { entries_.push_back(value); }
    void setDoubleValueAtIndex(Element value, uint32_t element)
        requires(Kind == eVK_ArrayReal)
    { set(value, element); }
    Element getDoubleValueAtIndex(uint32_t element) const
        requires(Kind == eVK_ArrayReal)
    { return get(element); }

    void appendTimeValue(Element value)
        requires(Kind == eVK_ArrayTime)
    { entries_.push_back(value); }
    void setTimeValueAtIndex(Element value, uint32_t element)
        requires(Kind == eVK_ArrayTime)
    { set(value, element); }
    Element getTimeValueAtIndex(uint32_t element) const
        requires(Kind == eVK_ArrayTime)
    { return get(element); }

private:
    void set(Element value, uint32_t element) {
        if (element < entries_.size()) entries_[element] = value;
    }
    Element get(uint32_t element) const { return element < entries_.size() ? entries_[element] : Element{}; }

    std::vector<Element> entries_;
};

// Defined, for these four, in NumericArray.cpp.
extern template class NumericArray<int16_t, eVK_ArrayInteger>;
extern template class NumericArray<int32_t, eVK_ArrayLongint>;
extern template class NumericArray<double, eVK_ArrayReal>;
extern template class NumericArray<int32_t, eVK_ArrayTime>;
