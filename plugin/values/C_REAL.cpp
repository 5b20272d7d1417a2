/*
 * Copies a double to and from the host; a parameter entry addresses the number itself, while a
 * result goes through the address stored in the cell.
 */
#include "C_REAL.h"

#include <cstdint>
#include <cstring>

void C_REAL::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    std::memcpy(&value_, params[index - 1], sizeof value_);
}

void C_REAL::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    std::memcpy(params[index - 1], &value_, sizeof value_);
}

void C_REAL::setReturn(ResultSlot result) const {
    auto* target = reinterpret_cast<double*>(static_cast<uintptr_t>(*result));
    // With a zero address the result is dropped.
    if (target) std::memcpy(target, &value_, sizeof value_);
}
