// The manifest read by nlohmann-json (header-only, the host's alone), whose
// reading of numbers does not depend on the process's locale; the
// declarations are taken straight from its tree.
#include "loader/Manifest.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace pwhost {

namespace {

using Json = nlohmann::ordered_json;  // members in the file's order

// Deeper nesting than any declaration needs is refused while reading, so
// that the reader cannot run out of stack.
constexpr int kMaxDepth = 64;

// where grows as the reading goes deeper, giving messages that start like "manifest: command 2
// (Name) parameter 1: ".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ManifestError("manifest: " + where + ": " + what);
}

Json parseJson(std::string_view text) {
    const auto limitDepth = [](int depth, Json::parse_event_t, Json&) {
        // A ManifestError is no Json::exception, so it passes the catch below and keeps its own
        // wording.
        if (depth > kMaxDepth)
            throw ManifestError("manifest: JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limitDepth);
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 14: ..." without its tag;
        // a number past a double's range (out_of_range.406) is a broken manifest too.
        std::string what = e.what();
        // Cuts up to and including the first "] "; a message without a tag is kept whole.
        if (const size_t tag = what.find("] "); tag != std::string::npos) what.erase(0, tag + 2);
        throw ManifestError("manifest: JSON " + what);
    }
}

// The member of an object, null when absent.
const Json* member(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An absent optional member and one written as "" both answer an empty string. A member that is
// present but null is an error, as it is not a string.
std::string stringMember(const Json& object, std::string_view key, const std::string& where, bool required) {
    const Json* v = member(object, key);
    if (!v) {
        if (required) fail(where, "missing \"" + std::string(key) + "\"");
        return {};
    }
    if (!v->is_string()) fail(where, "\"" + std::string(key) + "\" is not a string");
    return v->get<std::string>();
}

Kind kindMember(const Json& object, std::string_view key, const std::string& where) {
    std::string name = stringMember(object, key, where, true);
    auto kind = kindFromName(name);
    // kindFromName knows "undefined", but a declaration may not use it, so it is refused like an
    // unknown name.
    if (!kind || *kind == Kind::Undefined) fail(where, "unknown kind \"" + name + "\"");
    return *kind;
}

Direction directionFrom(const std::string& name, const std::string& where) {
    // Empty is what stringMember answers for an absent direction, so a parameter without one is an
    // input.
    if (name.empty() || name == "in") return Direction::In;
    if (name == "out") return Direction::Out;
    if (name == "inout") return Direction::InOut;
    fail(where, "unknown direction \"" + name + "\"");
}

ParamDecl paramFrom(const Json& p, const std::string& where) {
    if (!p.is_object()) fail(where, "not an object");
    ParamDecl decl;
    decl.name = stringMember(p, "name", where, false);
    decl.kind = kindMember(p, "kind", where);
    decl.direction = directionFrom(stringMember(p, "direction", where, false), where);
    return decl;
}

// A command number: whole, 1 to INT32_MAX, in whichever of JSON's number forms
// it is written (1, 1.0, 1e0 alike).
bool wholeCommandNumber(const Json* number) {
    if (!number || !number->is_number()) return false;
    const double value = number->get<double>();
    // Refuses 1.5 by the floor and 0 and 2147483648 by the range. INT32_MAX is exact in a double,
    // so the upper bound is sharp.
    return value == std::floor(value) && value >= 1 && value <= INT32_MAX;
}

CommandDecl commandFrom(const Json& c, const std::string& where) {
    if (!c.is_object()) fail(where, "not an object");
    CommandDecl decl;
    decl.name = stringMember(c, "name", where, true);
    // From here on errors can name the command as well as its position.
    std::string at = where + " (" + decl.name + ")";
    const Json* number = member(c, "number");
    if (!wholeCommandNumber(number)) fail(at, "\"number\" must be a positive whole number");
    // The cast is sound only after the check above: a double outside the range of int32_t has no
    // defined conversion.
    decl.number = static_cast<int32_t>(number->get<double>());
    // Without "params" the command takes no parameters; a "params" of null is refused as not an
    // array.
    if (const Json* params = member(c, "params")) {
        if (!params->is_array()) fail(at, "\"params\" is not an array");
        for (size_t i = 0; i < params->size(); ++i)
            decl.params.push_back(paramFrom((*params)[i], at + " parameter " + std::to_string(i + 1)));
    }
    // Tested first because kindMember treats an absent member as an error, while a command may
    // have no result. decl.result then keeps its default.
    if (member(c, "result")) decl.result = kindMember(c, "result", at);
    return decl;
}

}  // namespace

std::string_view directionName(Direction direction) {
    switch (direction) {
        case Direction::In: return "in";
        case Direction::Out: return "out";
        case Direction::InOut: return "inout";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a direction is added and not named.
    return "?";
}

// Answers a pointer into commands, good only while this manifest lives and keeps that element in
// place.
const CommandDecl* Manifest::find(std::string_view commandName) const {
    for (auto& c : commands)
        if (c.name == commandName) return &c;
    return nullptr;
}

const CommandDecl* Manifest::find(int32_t number) const {
    for (auto& c : commands)
        if (c.number == number) return &c;
    return nullptr;
}

Manifest Manifest::parse(std::string_view json) {
    const Json root = parseJson(json);
    if (!root.is_object()) fail("top level", "not an object");
    Manifest m;
    m.name = stringMember(root, "name", "top level", false);
    m.id = stringMember(root, "id", "top level", false);
    m.version = stringMember(root, "version", "top level", false);
    if (const Json* commands = member(root, "commands")) {
        if (!commands->is_array()) fail("top level", "\"commands\" is not an array");
        for (size_t i = 0; i < commands->size(); ++i) {
            CommandDecl c = commandFrom((*commands)[i], "command " + std::to_string(i + 1));
            // Checked against the commands accepted so far, before this one is added, so names and
            // numbers are unique in a parsed manifest and either find has at most one match.
            if (m.find(c.name)) fail("command " + std::to_string(i + 1), "name " + c.name + " declared twice");
            if (m.find(c.number))
                fail("command " + std::to_string(i + 1), "number " + std::to_string(c.number) + " declared twice");
            m.commands.push_back(std::move(c));
        }
    }
    return m;
}

Manifest Manifest::read(const std::filesystem::path& file) {
    // Binary mode keeps line ends as they are in the file, so the parser sees its exact bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ManifestError("manifest: cannot read " + file.string());
    std::ostringstream text;
    // An empty file leaves the text empty, which the parser then refuses as broken JSON.
    text << in.rdbuf();
    try {
        return parse(text.str());
    } catch (const ManifestError& e) {
        // parse() knows only the text, so the path is put in front here, where it is known.
        throw ManifestError(file.string() + ": " + e.what());
    }
}

}  // namespace pwhost
