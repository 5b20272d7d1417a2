// The command declaration that travels with the plug-in, in the host's form
// and place: Contents/Resources/manifest.json in the bundle.
//
//   {
//     "name": "pellwick", "id": 27041,
//     "commands": [
//       { "theme": "pellwick", "syntax": "P12_TO_PEM(&O;&T;&T;&T)", "threadSafe": true },
//       ...
//     ]
//   }
//
// A command's number is its place in "commands", from 1. Its syntax is its
// name, then its parameters in parentheses, separated by ";", each a kind
// letter that "&" may lead (the parameter is the caller's variable, which the
// command may write), then ":" and the result's letter when it has one. The
// letters: L longint, I integer, R and 8 real, D date, H time, T text, O BLOB,
// P picture, Z pointer, Y any array. Unknown members are ignored, so the file
// can grow.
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

struct ParamDecl {
    Kind kind = Kind::Longint;
    bool variable = false;  // "&": the caller's variable
};

struct CommandDecl {
    std::string name;
    int32_t number = 0;  // its place in the declaration, from 1
    std::string theme;
    bool threadSafe = false;
    std::vector<ParamDecl> params;
    std::optional<Kind> result;
};

struct Manifest {
    std::string name;
    int32_t id = 0;
    std::vector<CommandDecl> commands;

    const CommandDecl* find(std::string_view commandName) const;
    const CommandDecl* find(int32_t number) const;

    // Throws ManifestError saying what and where.
    static Manifest parse(std::string_view json);
    static Manifest read(const std::filesystem::path& file);
};

// The kind a syntax letter declares, or none for a letter the host does not stand in for.
std::optional<Kind> kindOfLetter(char letter);

}  // namespace pwhost
