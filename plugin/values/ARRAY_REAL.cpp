/*
 * Binds double elements, the real array kind and its host setter into one form, which both
 * transfers pass to ArrayIO.
 */
#include "ARRAY_REAL.h"

#include "ArrayIO.h"

namespace {
using Form = ArrayIO::PlainElementForm<double, eVK_ArrayReal, PA_SetRealInArray>;
}

void ARRAY_REAL::fromParamAtIndex(PA_ParameterArray params, uint16_t index) {
    ArrayIO::read<Form>(params, index, entries_);
}

void ARRAY_REAL::toParamAtIndex(PA_ParameterArray params, uint16_t index) const {
    ArrayIO::write<Form>(params, index, entries_);
}
