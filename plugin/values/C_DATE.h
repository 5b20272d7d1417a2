// A host date parameter or result. The wrapper keeps year, month, day; the
// host's record (PA_Date) is day, month, year. Nothing is validated.
#pragma once

#include <cstdint>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class C_DATE {
public:
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    // The result cell holds the address of the host's date record, which
    // receives all three numbers.
    void setReturn(ResultSlot result) const;

    uint16_t getYear() const { return year_; }
    uint16_t getMonth() const { return month_; }
    uint16_t getDay() const { return day_; }
    void getYearMonthDay(uint16_t* year, uint16_t* month, uint16_t* day) const;
    void setYearMonthDay(uint16_t year, uint16_t month, uint16_t day);

private:
    // The host's record form, field by name.
    PA_Date toRecord() const;
    void fromRecord(const PA_Date& record);

    uint16_t year_ = 0;
    uint16_t month_ = 0;
    uint16_t day_ = 0;
};
