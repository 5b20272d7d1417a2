// A host time (a 32-bit count of seconds) parameter or result. Times past
// 24 hours are kept as they are.
#pragma once

#include <cstdint>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class C_TIME {
public:
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    // The cell's low 32 bits; the high half stays.
    void setReturn(ResultSlot result) const;

    uint32_t getSeconds() const { return seconds_; }
    void setSeconds(uint32_t seconds) { seconds_ = seconds; }
    // The hour is 8 bits wide: whole multiples of 256 hours are lost.
    void getHourMinuteSecond(uint8_t* hour, uint8_t* minute, uint8_t* second) const;
    // Parts are not limited to a clock's ranges: a minute of 75 adds 4,500 seconds.
    void setHourMinuteSecond(uint8_t hour, uint8_t minute, uint8_t second);

private:
    uint32_t seconds_ = 0;
};
