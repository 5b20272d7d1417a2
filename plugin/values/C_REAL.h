// A host real (64-bit double) parameter or result.
#pragma once

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class C_REAL {
public:
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    // The result cell holds the address of the host's number, which receives
    // the value; the cell itself is left as it is.
    void setReturn(ResultSlot result) const;

    void setDoubleValue(double value) { value_ = value; }
    double getDoubleValue() const { return value_; }

private:
    double value_ = 0.0;
};
