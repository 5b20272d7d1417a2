/*
 * Gives ArrayIO a form for date arrays and edits the resulting list of C_DATE. Loading copies each
 * PA_Date record out of the host's block and rebuilds it as a C_DATE; storing takes the C_DATE
 * apart and passes its fields to PA_SetDateInArray.
 */
#include "ARRAY_DATE.h"

#include "ArrayIO.h"

namespace {

struct DateElementForm {
    using Entry = C_DATE;
    static constexpr uint8_t kind = eVK_ArrayDate;
    static uint64_t recordsIn(uint64_t blockBytes) { return blockBytes / sizeof(PA_Date); }
    static Entry read(const char* block, size_t element) {
        PA_Date record;
        // Copied rather than cast, so the block's bytes need not be aligned for a PA_Date.
        std::memcpy(&record, block + element * sizeof(PA_Date), sizeof record);
        C_DATE date;
        // The casts keep the low 16 bits: a field of -1 passes as 65535, which store's cast back
        // to int16_t makes -1 again.
        date.setYearMonthDay(static_cast<uint16_t>(record.fYear), static_cast<uint16_t>(record.fMonth),
                             static_cast<uint16_t>(record.fDay));
        return date;
    }
    static void store(PA_Variable array, PA_long32 element, const Entry& entry) {
        uint16_t year = 0, month = 0, day = 0;
        entry.getYearMonthDay(&year, &month, &day);
        // The kit's setter takes the day first, the reverse of getYearMonthDay.
        PA_SetDateInArray(array, element, static_cast<int16_t>(day), static_cast<int16_t>(month),
                          static_cast<int16_t>(year));
    }
};

}  // namespace

void ARRAY_DATE::fromParamAtIndex(ParameterArray params, uint32_t index) {
    ArrayIO::read<DateElementForm>(params, index, entries_);
}

void ARRAY_DATE::toParamAtIndex(ParameterArray params, uint32_t index) const {
    ArrayIO::write<DateElementForm>(params, index, entries_);
}

void ARRAY_DATE::appendYearMonthDay(uint16_t year, uint16_t month, uint16_t day) {
    C_DATE date;
    date.setYearMonthDay(year, month, day);
    entries_.push_back(date);
}

void ARRAY_DATE::setYearMonthDayAtIndex(uint16_t year, uint16_t month, uint16_t day, uint32_t element) {
    if (element < entries_.size()) entries_[element].setYearMonthDay(year, month, day);
}

void ARRAY_DATE::getYearMonthDayAtIndex(uint16_t* year, uint16_t* month, uint16_t* day, uint32_t element) const {
    if (element < entries_.size()) entries_[element].getYearMonthDay(year, month, day);
}
