// The command declaration that travels with the plug-in, Contents/manifest.json:
//
//   {
//     "name": "pellwick", "id": "pellwick", "version": "0.1.0",
//     "commands": [
//       { "name": "P12_TO_PEM", "number": 1,
//         "params": [ { "name": "p12", "kind": "blob", "direction": "in" },
//                     { "name": "certificate", "kind": "text", "direction": "out" } ],
//         "result": "longint" }                      // optional: the function result's kind
//     ]
//   }
//
// kind is one of the names of Kinds.h: longint, integer, real, date, time,
// text, blob, picture, pointer, text_array, integer_array, longint_array,
// real_array, boolean_array, date_array, time_array. direction is in, out or
// inout. Unknown members are ignored, so the file can grow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "loader/Kinds.h"

namespace pwhost {

struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Direction { In, Out, InOut };

struct ParamDecl {
    std::string name;
    Kind kind = Kind::Longint;
    Direction direction = Direction::In;
};

struct CommandDecl {
    std::string name;
    int32_t number = 0;
    std::vector<ParamDecl> params;
    std::optional<Kind> result;
};

struct Manifest {
    std::string name;
    std::string id;
    std::string version;
    std::vector<CommandDecl> commands;

    const CommandDecl* find(std::string_view commandName) const;
    const CommandDecl* find(int32_t number) const;

    // Throws ManifestError saying what and where.
    static Manifest parse(std::string_view json);
    static Manifest read(const std::filesystem::path& file);
};

std::string_view directionName(Direction direction);

}  // namespace pwhost
