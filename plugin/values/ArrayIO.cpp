/*
 * Does the part of array transfer that doesn't depend on the element type; the templates in
 * ArrayIO.h add the element access. A write runs beginWrite, then the stores, then endWrite, all
 * on a working copy of the caller's variable.
 */
#include "ArrayIO.h"

#include <algorithm>
#include <limits>

namespace ArrayIO {

// Parameters count from 1, so index must not be 0; read and write return early on it.
Block blockAtIndex(ParameterArray params, uint32_t index, uint8_t kind) {
    const auto* variable = static_cast<const PA_Variable*>(params[index - 1]);
    Block block;
    if (variable->fType != kind) return block;
    const PA_Array& array = variable->uValue.fArray;
    if (array.fNbElements < 0 || !array.fData || !*array.fData) return block;
    block.data = *array.fData;
    // Widened before the 1 is added for element 0, so the largest element count cannot overflow.
    block.count = static_cast<uint64_t>(array.fNbElements) + 1;
    // A negative size becomes 0 rather than wrapping to a huge unsigned number.
    block.bytes = static_cast<uint64_t>(std::max<PA_long32>(PA_GetHandleSize(array.fData), 0));
    return block;
}

bool beginWrite(ParameterArray params, uint32_t index, uint8_t kind, size_t entries, PA_Variable& copy) {
    auto* variable = static_cast<PA_Variable*>(params[index - 1]);
    // The host numbers elements in 32 bits.
    if (entries > size_t{1} + std::numeric_limits<int32_t>::max()) return false;
    copy = *variable;
    bool undefined = copy.fType == eVK_Undefined;
    if (undefined) {
        PA_ClearVariable(&copy);
        copy = PA_CreateVariable(static_cast<PA_VariableKind>(kind));
    }
    if (copy.fType != kind) return false;
    if (undefined) variable->fType = kind;
    // Five entries resize the array to 4, since element 0 is not counted.
    PA_ResizeArray(&copy, entries == 0 ? 0 : static_cast<PA_long32>(entries - 1));
    return true;
}

uint64_t blockBytes(const PA_Variable& copy) {
    if (!copy.uValue.fArray.fData) return 0;
    return static_cast<uint64_t>(std::max<PA_long32>(PA_GetHandleSize(copy.uValue.fArray.fData), 0));
}

// Needed because the resize and stores worked on the copy: until this runs, the caller's record
// still has the old data handle and count.
void endWrite(ParameterArray params, uint32_t index, const PA_Variable& copy) {
    auto* variable = static_cast<PA_Variable*>(params[index - 1]);
    variable->fFiller = 0;
    variable->uValue.fArray.fCurrent = copy.uValue.fArray.fCurrent;
    variable->uValue.fArray.fNbElements = copy.uValue.fArray.fNbElements;
    variable->uValue.fArray.fData = copy.uValue.fArray.fData;
}

}  // namespace ArrayIO
