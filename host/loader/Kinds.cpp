/*
 * Ties each Kind to its name and host variable code through one constexpr table. Look-ups by kind
 * and by name scan that table from the front, while isArray keeps a switch of its own. A new kind
 * therefore needs a row in the table and, if it is an array, a case in the switch as well.
 */
#include "loader/Kinds.h"

#include <array>
#include <utility>

#include "PA_Interface.h"

namespace pwhost {

namespace {
struct KindInfo {
    Kind kind;
    std::string_view name;
    uint8_t code;
};
constexpr std::array kKinds{
    KindInfo{Kind::Longint, "longint", eVK_Longint},
    KindInfo{Kind::Integer, "integer", eVK_Integer},
    KindInfo{Kind::Real, "real", eVK_Real},
    KindInfo{Kind::Date, "date", eVK_Date},
    KindInfo{Kind::Time, "time", eVK_Time},
    KindInfo{Kind::Text, "text", eVK_Unistring},
    KindInfo{Kind::Blob, "blob", eVK_Blob},
    KindInfo{Kind::Picture, "picture", eVK_Picture},
    KindInfo{Kind::Pointer, "pointer", eVK_Pointer},
    KindInfo{Kind::TextArray, "text_array", eVK_ArrayUnicode},
    KindInfo{Kind::IntegerArray, "integer_array", eVK_ArrayInteger},
    KindInfo{Kind::LongintArray, "longint_array", eVK_ArrayLongint},
    KindInfo{Kind::RealArray, "real_array", eVK_ArrayReal},
    KindInfo{Kind::BooleanArray, "boolean_array", eVK_ArrayBoolean},
    KindInfo{Kind::DateArray, "date_array", eVK_ArrayDate},
    KindInfo{Kind::TimeArray, "time_array", eVK_ArrayTime},
    KindInfo{Kind::Array, "array", eVK_Undefined},
    KindInfo{Kind::Undefined, "undefined", eVK_Undefined},
};
const KindInfo& info(Kind kind) {
    for (auto& k : kKinds)
        if (k.kind == kind) return k;
    // A Kind without a row is answered as the last row, so Undefined must stay at the end.
    return kKinds.back();
}
}  // namespace

std::string_view kindName(Kind kind) { return info(kind).name; }

// The match is exact, case included: "text_array" gives TextArray, "Text" gives nullopt.
std::optional<Kind> kindFromName(std::string_view name) {
    for (auto& k : kKinds)
        if (k.name == name) return k.kind;
    return std::nullopt;
}

// The code cannot be turned back into a Kind: Array and Undefined share eVK_Undefined.
uint8_t variableKindCode(Kind kind) { return info(kind).code; }

bool isArray(Kind kind) {
    switch (kind) {
        case Kind::TextArray:
        case Kind::IntegerArray:
        case Kind::LongintArray:
        case Kind::RealArray:
        case Kind::BooleanArray:
        case Kind::DateArray:
        case Kind::TimeArray:
        case Kind::Array: return true;
        default: return false;
    }
}

}  // namespace pwhost
