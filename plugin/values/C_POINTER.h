// A host pointer parameter: what it designates (a variable, a table or a
// field) and the value behind it. It only reads: no toParamAtIndex, no
// setReturn. The pointer record stays the host's; the wrapper keeps its
// address for the command call that read it.
#pragma once

#include <cstdint>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class C_POINTER {
public:
    // Interpreted, the parameter is the pointer record; compiled, a pointer
    // variable whose handle holds it. A compiled parameter that holds no
    // pointer keeps the record read before; the kinds are asked again.
    void fromParamAtIndex(ParameterArray params, uint32_t index);

    int32_t getType() const { return kind_; }            // ePK_*: -1 nothing, 0 variable, 1 table, 2 field
    int32_t getValueType() const { return valueKind_; }  // a variable kind code, 5 when there is no value

    // Copies the record's leading bytes and its variable part (a variable)
    // or its table-and-field part (a field); the rest of the destination,
    // and all of it for a table or nothing, is left as it was.
    void getPointerBlock(PointerBlock* destination) const;
    // A field gives a field reference (kind 3); a variable gives a copy of
    // its value, which the caller owns and releases with PA_ClearVariable.
    // The filler byte is set to 1. A table or nothing leaves the
    // destination untouched; nothing held before is released.
    void getVariable(PA_Variable* destination) const;

private:
    PA_Pointer pointer_ = nullptr;  // the kit takes pointer records as writable; they are only read
    int32_t kind_ = ePK_InvalidPointer;
    int32_t valueKind_ = eVK_Undefined;
};
