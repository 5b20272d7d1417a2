// A host longint (signed 32-bit) parameter or result.
#pragma once

#include <cstdint>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class C_LONGINT {
public:
    C_LONGINT() = default;
    C_LONGINT(const C_LONGINT&) = delete;
    C_LONGINT& operator=(const C_LONGINT&) = delete;

    // Parameter 1 is entry 0 of the array; index 0 leaves the value as it was.
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    // Writes four bytes only: -1 fills the cell's low half and is not sign-extended.
    void setReturn(ResultSlot result) const;

    void setIntValue(int32_t value) { value_ = value; }
    int32_t getIntValue() const { return value_; }

private:
    int32_t value_ = 0;
};
