/*
 * Binds 32-bit elements, the time array kind and its host setter into one form, which both
 * transfers pass to ArrayIO.
 */
#include "ARRAY_TIME.h"

#include "ArrayIO.h"

namespace {
using Form = ArrayIO::PlainElementForm<int32_t, eVK_ArrayTime, PA_SetTimeInArray>;
}

void ARRAY_TIME::fromParamAtIndex(PA_ParameterArray params, uint32_t index) {
    ArrayIO::read<Form>(params, index, entries_);
}

void ARRAY_TIME::toParamAtIndex(PA_ParameterArray params, uint32_t index) const {
    ArrayIO::write<Form>(params, index, entries_);
}
