// A small JSON reader, enough for the plug-in's manifest.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pwhost {

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;  // UTF-8
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // in the file's order

    // Defined where Json is complete: clang will not instantiate the members'
    // vector of pairs of an incomplete Json inside the class.
    Json();
    ~Json();
    Json(const Json&);
    Json(Json&&) noexcept;
    Json& operator=(const Json&);
    Json& operator=(Json&&) noexcept;

    const Json* member(std::string_view key) const;  // null when absent or not an object

    // Throws JsonError naming the line and column.
    static Json parse(std::string_view text);
};

}  // namespace pwhost
