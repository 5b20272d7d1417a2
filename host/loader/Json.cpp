// The manifest's JSON read by nlohmann-json (header-only, the host's alone),
// whose reading of numbers does not depend on the process's locale, then
// copied into the host's own tree of values.
#include "loader/Json.h"

#include <nlohmann/json.hpp>

namespace pwhost {

Json::Json() = default;
Json::~Json() = default;
Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json& Json::operator=(const Json&) = default;
Json& Json::operator=(Json&&) noexcept = default;

namespace {

// Deeper nesting than any declaration needs is refused while reading, so
// that neither the reader nor the copy below can run out of stack.
constexpr int kMaxDepth = 64;

using Document = nlohmann::ordered_json;  // members in the file's order

Json copyOf(const Document& value) {
    Json out;
    switch (value.type()) {
        case Document::value_t::null:
        case Document::value_t::discarded: break;
        case Document::value_t::boolean:
            out.type = Json::Type::Bool;
            out.boolean = value.get<bool>();
            break;
        case Document::value_t::number_integer:
        case Document::value_t::number_unsigned:
        case Document::value_t::number_float:
            out.type = Json::Type::Number;
            out.number = value.get<double>();
            break;
        case Document::value_t::string:
            out.type = Json::Type::String;
            out.string = value.get<std::string>();
            break;
        case Document::value_t::array:
            out.type = Json::Type::Array;
            for (const auto& item : value) out.items.push_back(copyOf(item));
            break;
        case Document::value_t::object:
            out.type = Json::Type::Object;
            for (const auto& [key, item] : value.items()) out.members.emplace_back(key, copyOf(item));
            break;
        case Document::value_t::binary: throw JsonError("JSON: binary values are not JSON text");
    }
    return out;
}

}  // namespace

const Json* Json::member(std::string_view key) const {
    if (type != Type::Object) return nullptr;
    for (auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

Json Json::parse(std::string_view text) {
    const auto limitDepth = [](int depth, Document::parse_event_t, Document&) {
        if (depth > kMaxDepth) throw JsonError("JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    };
    try {
        return copyOf(Document::parse(text.begin(), text.end(), limitDepth));
    } catch (const Document::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 14: ..." without its tag.
        std::string what = e.what();
        if (const size_t tag = what.find("] "); tag != std::string::npos) what.erase(0, tag + 2);
        throw JsonError("JSON " + what);
    }
}

}  // namespace pwhost
