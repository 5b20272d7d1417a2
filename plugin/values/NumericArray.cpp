/*
 * Reads and writes host number arrays by handing the entry list to ArrayIO, with the element type,
 * kind code and kit setter bound together at compile time.
 */
#include "NumericArray.h"

#include "ArrayIO.h"

namespace {

// The kit's setter for each kind.
template <uint8_t Kind>
constexpr auto setterOf = nullptr;
// A kind without a specialization would get the null setter above.
template <>
constexpr auto setterOf<eVK_ArrayInteger> = &PA_SetIntegerInArray;
template <>
constexpr auto setterOf<eVK_ArrayLongint> = &PA_SetLongintInArray;
template <>
constexpr auto setterOf<eVK_ArrayReal> = &PA_SetRealInArray;
template <>
constexpr auto setterOf<eVK_ArrayTime> = &PA_SetTimeInArray;

template <typename Element, uint8_t Kind>
using Form = ArrayIO::PlainElementForm<Element, Kind, setterOf<Kind>>;

}  // namespace

template <typename Element, uint8_t Kind>
void NumericArray<Element, Kind>::fromParamAtIndex(ParameterArray params, uint32_t index) {
    ArrayIO::read<Form<Element, Kind>>(params, index, entries_);
}

template <typename Element, uint8_t Kind>
void NumericArray<Element, Kind>::toParamAtIndex(ParameterArray params, uint32_t index) const {
    ArrayIO::write<Form<Element, Kind>>(params, index, entries_);
}

// The method bodies are visible only here, so other files link against these instantiations;
// another kind needs a setter, a line here and an extern line in the header.
template class NumericArray<int16_t, eVK_ArrayInteger>;
template class NumericArray<int32_t, eVK_ArrayLongint>;
template class NumericArray<double, eVK_ArrayReal>;
template class NumericArray<int32_t, eVK_ArrayTime>;
