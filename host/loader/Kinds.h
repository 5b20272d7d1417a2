// The kinds of value a command parameter can have, as the manifest names them
// and as the front stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pwhost {

enum class Kind {
    Longint,
    Integer,
    Real,
    Date,
    Time,
    Text,
    Blob,
    Picture,
    Pointer,
    TextArray,
    IntegerArray,
    LongintArray,
    RealArray,
    BooleanArray,
    DateArray,
    TimeArray,
    Array,      // any array: what a declaration's syntax says of an array parameter
    Undefined,  // a variable with no value yet; the array writers turn it into their kind
};

// The name of a kind ("longint", "text_array", ...), as messages give it.
std::string_view kindName(Kind kind);
std::optional<Kind> kindFromName(std::string_view name);

// The host variable kind code of a kind (eVK_*); 5 for any array.
uint8_t variableKindCode(Kind kind);
bool isArray(Kind kind);

}  // namespace pwhost
