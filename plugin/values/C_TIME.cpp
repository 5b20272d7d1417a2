/*
 * Holds a time as one count of seconds, copied unchanged to and from the host; hours, minutes and
 * seconds are worked out only on request.
 */
#include "C_TIME.h"

#include <cstring>

void C_TIME::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    std::memcpy(&seconds_, params[index - 1], sizeof seconds_);
}

void C_TIME::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    std::memcpy(params[index - 1], &seconds_, sizeof seconds_);
}

void C_TIME::setReturn(ResultSlot result) const {
    // The low half of the cell on both (little-endian) platforms.
    std::memcpy(result, &seconds_, sizeof seconds_);
}

void C_TIME::getHourMinuteSecond(uint8_t* hour, uint8_t* minute, uint8_t* second) const {
    // For 93,784 seconds the parts are 26, 3 and 4; at 257 hours the hour reads 1.
    if (hour) *hour = static_cast<uint8_t>((seconds_ / 3600) % 256);
    if (minute) *minute = static_cast<uint8_t>((seconds_ % 3600) / 60);
    if (second) *second = static_cast<uint8_t>(seconds_ % 60);
}

void C_TIME::setHourMinuteSecond(uint8_t hour, uint8_t minute, uint8_t second) {
    // Widened first, the largest sum, 255 in each part, is 933,555 and cannot overflow.
    seconds_ = uint32_t{hour} * 3600 + uint32_t{minute} * 60 + second;
}
