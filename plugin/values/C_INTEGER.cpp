/*
 * Copies a signed 16-bit value between the wrapper and the host's parameter storage or result
 * cell; parameters count from 1, so index 0 does nothing.
 */
#include "C_INTEGER.h"

#include <cstring>

void C_INTEGER::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    std::memcpy(&value_, params[index - 1], sizeof value_);
}

void C_INTEGER::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    std::memcpy(params[index - 1], &value_, sizeof value_);
}

void C_INTEGER::setReturn(ResultSlot result) const {
    // The low two bytes on both (little-endian) platforms.
    std::memcpy(result, &value_, sizeof value_);
}
