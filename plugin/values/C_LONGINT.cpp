#include "C_LONGINT.h"

#include <cstring>

void C_LONGINT::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    value_ = *static_cast<const int32_t*>(params[index - 1]);
}

void C_LONGINT::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    *static_cast<int32_t*>(params[index - 1]) = value_;
}

void C_LONGINT::setReturn(ResultSlot result) const {
    // The low half of the cell on both (little-endian) platforms; the high half stays.
    std::memcpy(result, &value_, sizeof value_);
}
