// The manifest read by nlohmann-json (header-only, the host's alone), whose
// reading of numbers does not depend on the process's locale; the
// declarations are taken straight from its tree, each command's kinds from
// its syntax.
#include "loader/Manifest.h"

#include <algorithm>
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

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ManifestError("manifest: " + where + ": " + what);
}

Json parseJson(std::string_view text) {
    const auto limitDepth = [](int depth, Json::parse_event_t, Json&) {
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
        if (const size_t tag = what.find("] "); tag != std::string::npos) what.erase(0, tag + 2);
        throw ManifestError("manifest: JSON " + what);
    }
}

// The member of an object, null when absent.
const Json* member(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string stringMember(const Json& object, std::string_view key, const std::string& where, bool required) {
    const Json* v = member(object, key);
    if (!v) {
        if (required) fail(where, "missing \"" + std::string(key) + "\"");
        return {};
    }
    if (!v->is_string()) fail(where, "\"" + std::string(key) + "\" is not a string");
    return v->get<std::string>();
}

// A whole number from 0 to INT32_MAX, in whichever of JSON's number forms it
// is written (1, 1.0, 1e0 alike).
bool wholeNumber(const Json* number) {
    if (!number || !number->is_number()) return false;
    const double value = number->get<double>();
    return value == std::floor(value) && value >= 0 && value <= INT32_MAX;
}

Kind letterKind(char letter, const std::string& where) {
    auto kind = kindOfLetter(letter);
    if (!kind) fail(where, std::string("unknown kind letter \"") + letter + "\"");
    return *kind;
}

// NAME, NAME(P;P...), NAME(P...):R or NAME:R, where P is a kind letter that
// "&" may lead and R a kind letter.
void syntaxInto(CommandDecl& decl, const std::string& syntax, const std::string& where) {
    const size_t open = syntax.find('(');
    const size_t colon = syntax.find(':', open == std::string::npos ? 0 : syntax.find(')', open));
    decl.name = syntax.substr(0, std::min(open, colon));
    if (decl.name.empty() || decl.name.find_first_of(" ;&)") != std::string::npos)
        fail(where, "no command name in the syntax \"" + syntax + "\"");
    size_t end = decl.name.size();
    if (open != std::string::npos && open < colon) {
        const size_t close = syntax.find(')', open);
        if (close == std::string::npos) fail(where, "the syntax \"" + syntax + "\" has no \")\"");
        std::string_view list(syntax.data() + open + 1, close - open - 1);
        for (size_t at = 0; !list.empty() && at <= list.size();) {
            size_t next = list.find(';', at);
            if (next == std::string_view::npos) next = list.size();
            std::string_view one = list.substr(at, next - at);
            const std::string label = where + " parameter " + std::to_string(decl.params.size() + 1);
            ParamDecl param;
            if (!one.empty() && one.front() == '&') {
                param.variable = true;
                one.remove_prefix(1);
            }
            if (one.size() != 1) fail(label, "\"" + std::string(list.substr(at, next - at)) + "\" is not one kind letter");
            param.kind = letterKind(one.front(), label);
            decl.params.push_back(param);
            at = next + 1;
        }
        end = close + 1;
    }
    if (colon != std::string::npos && colon == end && colon + 2 == syntax.size()) {
        decl.result = letterKind(syntax[colon + 1], where + " result");
        end = syntax.size();
    }
    if (end != syntax.size()) fail(where, "the syntax \"" + syntax + "\" has more after its parameters");
}

CommandDecl commandFrom(const Json& c, int32_t number, const std::string& where) {
    if (!c.is_object()) fail(where, "not an object");
    CommandDecl decl;
    decl.number = number;
    syntaxInto(decl, stringMember(c, "syntax", where, true), where);
    const std::string at = where + " (" + decl.name + ")";
    decl.theme = stringMember(c, "theme", at, false);
    if (const Json* safe = member(c, "threadSafe")) {
        if (!safe->is_boolean()) fail(at, "\"threadSafe\" is not true or false");
        decl.threadSafe = safe->get<bool>();
    }
    return decl;
}

}  // namespace

std::optional<Kind> kindOfLetter(char letter) {
    switch (letter) {
        case 'L': return Kind::Longint;
        case 'I': return Kind::Integer;
        case 'R':
        case '8': return Kind::Real;
        case 'D': return Kind::Date;
        case 'H': return Kind::Time;
        case 'T': return Kind::Text;
        case 'O': return Kind::Blob;
        case 'P': return Kind::Picture;
        case 'Z': return Kind::Pointer;
        case 'Y': return Kind::Array;
        default: return std::nullopt;
    }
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
    const Json root = parseJson(json);
    if (!root.is_object()) fail("top level", "not an object");
    Manifest m;
    m.name = stringMember(root, "name", "top level", false);
    if (const Json* id = member(root, "id")) {
        if (!wholeNumber(id)) fail("top level", "\"id\" must be a whole number");
        m.id = static_cast<int32_t>(id->get<double>());
    }
    if (const Json* commands = member(root, "commands")) {
        if (!commands->is_array()) fail("top level", "\"commands\" is not an array");
        if (commands->size() > static_cast<size_t>(INT32_MAX)) fail("top level", "too many commands");
        for (size_t i = 0; i < commands->size(); ++i) {
            const std::string where = "command " + std::to_string(i + 1);
            CommandDecl c = commandFrom((*commands)[i], static_cast<int32_t>(i + 1), where);
            if (m.find(c.name)) fail(where, "name " + c.name + " declared twice");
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
