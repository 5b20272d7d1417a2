#include "loader/Manifest.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "loader/Json.h"

namespace pwhost {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ManifestError("manifest: " + where + ": " + what);
}

std::string stringMember(const Json& object, std::string_view key, const std::string& where, bool required) {
    const Json* v = object.member(key);
    if (!v) {
        if (required) fail(where, "missing \"" + std::string(key) + "\"");
        return {};
    }
    if (v->type != Json::Type::String) fail(where, "\"" + std::string(key) + "\" is not a string");
    return v->string;
}

Kind kindMember(const Json& object, std::string_view key, const std::string& where) {
    std::string name = stringMember(object, key, where, true);
    auto kind = kindFromName(name);
    if (!kind || *kind == Kind::Undefined) fail(where, "unknown kind \"" + name + "\"");
    return *kind;
}

Direction directionFrom(const std::string& name, const std::string& where) {
    if (name.empty() || name == "in") return Direction::In;
    if (name == "out") return Direction::Out;
    if (name == "inout") return Direction::InOut;
    fail(where, "unknown direction \"" + name + "\"");
}

ParamDecl paramFrom(const Json& p, const std::string& where) {
    if (p.type != Json::Type::Object) fail(where, "not an object");
    ParamDecl decl;
    decl.name = stringMember(p, "name", where, false);
    decl.kind = kindMember(p, "kind", where);
    decl.direction = directionFrom(stringMember(p, "direction", where, false), where);
    return decl;
}

CommandDecl commandFrom(const Json& c, const std::string& where) {
    if (c.type != Json::Type::Object) fail(where, "not an object");
    CommandDecl decl;
    decl.name = stringMember(c, "name", where, true);
    std::string at = where + " (" + decl.name + ")";
    const Json* number = c.member("number");
    if (!number || number->type != Json::Type::Number || number->number != std::floor(number->number) ||
        number->number < 1 || number->number > INT32_MAX)
        fail(at, "\"number\" must be a positive whole number");
    decl.number = static_cast<int32_t>(number->number);
    if (const Json* params = c.member("params")) {
        if (params->type != Json::Type::Array) fail(at, "\"params\" is not an array");
        for (size_t i = 0; i < params->items.size(); ++i)
            decl.params.push_back(paramFrom(params->items[i], at + " parameter " + std::to_string(i + 1)));
    }
    if (c.member("result")) decl.result = kindMember(c, "result", at);
    return decl;
}

}  // namespace

std::string_view directionName(Direction direction) {
    switch (direction) {
        case Direction::In: return "in";
        case Direction::Out: return "out";
        case Direction::InOut: return "inout";
    }
    return "?";
}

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
    Json root;
    try {
        root = Json::parse(json);
    } catch (const JsonError& e) {
        throw ManifestError(std::string("manifest: ") + e.what());
    }
    if (root.type != Json::Type::Object) fail("top level", "not an object");
    Manifest m;
    m.name = stringMember(root, "name", "top level", false);
    m.id = stringMember(root, "id", "top level", false);
    m.version = stringMember(root, "version", "top level", false);
    if (const Json* commands = root.member("commands")) {
        if (commands->type != Json::Type::Array) fail("top level", "\"commands\" is not an array");
        for (size_t i = 0; i < commands->items.size(); ++i) {
            CommandDecl c = commandFrom(commands->items[i], "command " + std::to_string(i + 1));
            if (m.find(c.name)) fail("command " + std::to_string(i + 1), "name " + c.name + " declared twice");
            if (m.find(c.number))
                fail("command " + std::to_string(i + 1), "number " + std::to_string(c.number) + " declared twice");
            m.commands.push_back(std::move(c));
        }
    }
    return m;
}

Manifest Manifest::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ManifestError("manifest: cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return parse(text.str());
    } catch (const ManifestError& e) {
        throw ManifestError(file.string() + ": " + e.what());
    }
}

}  // namespace pwhost
