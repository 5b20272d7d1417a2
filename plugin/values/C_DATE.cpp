#include "C_DATE.h"

#include <cstring>

// The casts keep the low 16 bits: a year of 40000 becomes -25536 here, and fromRecord turns it
// back into 40000.
PA_Date C_DATE::toRecord() const {
    PA_Date record;
    record.fDay = static_cast<int16_t>(day_);
    record.fMonth = static_cast<int16_t>(month_);
    record.fYear = static_cast<int16_t>(year_);
    return record;
}

void C_DATE::fromRecord(const PA_Date& record) {
    day_ = static_cast<uint16_t>(record.fDay);
    month_ = static_cast<uint16_t>(record.fMonth);
    year_ = static_cast<uint16_t>(record.fYear);
}

void C_DATE::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    PA_Date record;
    std::memcpy(&record, params[index - 1], sizeof record);
    fromRecord(record);
}

void C_DATE::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    PA_Date record = toRecord();
    std::memcpy(params[index - 1], &record, sizeof record);
}

void C_DATE::setReturn(ResultSlot result) const {
    auto* target = reinterpret_cast<PA_Date*>(static_cast<uintptr_t>(*result));
    if (!target) return;
    PA_Date record = toRecord();
    std::memcpy(target, &record, sizeof record);
}

void C_DATE::getYearMonthDay(uint16_t* year, uint16_t* month, uint16_t* day) const {
    if (year) *year = year_;
    if (month) *month = month_;
    if (day) *day = day_;
}

void C_DATE::setYearMonthDay(uint16_t year, uint16_t month, uint16_t day) {
    year_ = year;
    month_ = month;
    day_ = day;
}
