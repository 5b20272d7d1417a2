/*
 * Binds 16-bit elements, the integer array kind and its host setter into one form, which both
 * transfers pass to ArrayIO.
 */
#include "ARRAY_INTEGER.h"

#include "ArrayIO.h"

namespace {
using Form = ArrayIO::PlainElementForm<int16_t, eVK_ArrayInteger, PA_SetIntegerInArray>;
}

void ARRAY_INTEGER::fromParamAtIndex(PA_ParameterArray params, uint16_t index) {
    ArrayIO::read<Form>(params, index, entries_);
}

void ARRAY_INTEGER::toParamAtIndex(PA_ParameterArray params, uint16_t index) const {
    ArrayIO::write<Form>(params, index, entries_);
}
