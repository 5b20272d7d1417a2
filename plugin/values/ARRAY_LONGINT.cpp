/*
 * Binds 32-bit elements, the longint array kind and its host setter into one form, which both
 * transfers pass to ArrayIO.
 */
#include "ARRAY_LONGINT.h"

#include "ArrayIO.h"

namespace {
using Form = ArrayIO::PlainElementForm<int32_t, eVK_ArrayLongint, PA_SetLongintInArray>;
}

void ARRAY_LONGINT::fromParamAtIndex(PA_ParameterArray params, uint32_t index) {
    ArrayIO::read<Form>(params, index, entries_);
}

void ARRAY_LONGINT::toParamAtIndex(PA_ParameterArray params, uint32_t index) const {
    ArrayIO::write<Form>(params, index, entries_);
}
