/*
 * Reads a host pointer parameter and answers later questions from what that read left behind: the
 * record's address and two kind codes. Until fromParamAtIndex has found a record, both getters
 * return without touching their destination.
 */
#include "C_POINTER.h"

#include <cstring>

void C_POINTER::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    if (PA_IsCompiled(1)) {
        const auto* variable = static_cast<const PA_Variable*>(params[index - 1]);
        if (variable->fType == eVK_Pointer && variable->uValue.fPointer) pointer_ = *variable->uValue.fPointer;
    } else {
        pointer_ = static_cast<PA_Pointer>(params[index - 1]);
    }
    // Asked on both paths, so the codes match the current record; the getters rely on kind_ to
    // pick the valid union member.
    kind_ = PA_GetPointerKind(pointer_);
    valueKind_ = PA_GetPointerValueKind(pointer_);
}

void C_POINTER::getPointerBlock(PointerBlock* destination) const {
    if (!destination || !pointer_) return;
    if (kind_ != ePK_PointerToVariable && kind_ != ePK_PointerToField) return;
    destination->fClass = pointer_->fClass;
    destination->fScope = pointer_->fScope;
    if (kind_ == ePK_PointerToVariable)
        std::memcpy(&destination->uValue.fVariable, &pointer_->uValue.fVariable, sizeof pointer_->uValue.fVariable);
    else
        std::memcpy(&destination->uValue.fTableField, &pointer_->uValue.fTableField,
                    sizeof pointer_->uValue.fTableField);
}

void C_POINTER::getVariable(PA_Variable* destination) const {
    if (!destination || !pointer_) return;
    if (kind_ == ePK_PointerToField) {
        PA_SetTableFieldVariable(destination, pointer_->uValue.fTableField.fTable, pointer_->uValue.fTableField.fField);
    } else if (kind_ == ePK_PointerToVariable) {
        // The value's contents pass to the destination as they are, so the local must not be
        // cleared here: that would release what the caller now owns.
        PA_Variable value = PA_GetPointerValue(pointer_);
        destination->fType = value.fType;
        destination->fFiller = 1;
        destination->uValue = value.uValue;
    }
}
