// A host date array, element 0 included, as a list of C_DATE the plug-in
// owns. Dates move field by name between the wrapper's year, month, day and
// the host's day, month, year; none is validated.
#pragma once

#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"
#include "C_DATE.h"

class ARRAY_DATE {
public:
    ARRAY_DATE() = default;
    ARRAY_DATE(const ARRAY_DATE&) = delete;
    ARRAY_DATE& operator=(const ARRAY_DATE&) = delete;

    // A variable of another kind reads as no elements.
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    // An undefined variable becomes a date array; one of another kind is left alone.
    void toParamAtIndex(ParameterArray params, uint32_t index) const;

    // Entries, element 0 included. New entries are the date 0/0/0.
    uint32_t getSize() const { return static_cast<uint32_t>(entries_.size()); }
    void setSize(uint32_t count) { entries_.resize(count); }

    void appendYearMonthDay(uint16_t year, uint16_t month, uint16_t day);
    // Element numbers not below getSize() are ignored; reading one leaves
    // the three out-values as they were.
    void setYearMonthDayAtIndex(uint16_t year, uint16_t month, uint16_t day, uint32_t element);
    void getYearMonthDayAtIndex(uint16_t* year, uint16_t* month, uint16_t* day, uint32_t element) const;

private:
    std::vector<C_DATE> entries_;
};
