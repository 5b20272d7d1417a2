// A host integer (signed 16-bit) parameter or result.
#pragma once

#include <cstdint>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class C_INTEGER {
public:
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    // Only the cell's low 16 bits change: the value is not sign-extended.
    void setReturn(ResultSlot result) const;

    void setShortValue(int16_t value) { value_ = value; }
    int16_t getShortValue() const { return value_; }

private:
    int16_t value_ = 0;
};
