// The manifest read by nlohmann-json (header-only, the host's alone), whose
// reading of numbers does not depend on the process's locale. The
// declarations are taken from its events as it parses, without the document
// built first (which made reading the manifest a tenth of a command line's
// start), each command's kinds from its syntax.
#include "loader/Manifest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pwhost {

namespace {

using Json = nlohmann::json;

// Deeper nesting than any declaration needs is refused while reading, at the
// depths a document built by the parser would refuse it.
constexpr int kMaxDepth = 64;

// where grows as the reading goes deeper, giving messages that start like "manifest: command 2
// (Name) parameter 1: ".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ManifestError("manifest: " + where + ": " + what);
}

// A value the declaration reads: its type, and what it holds when it is a
// string, a number or true or false.
struct Value {
    enum class Type { Absent, Null, Boolean, Number, String, Array, Object };
    Type type = Type::Absent;
    bool boolean = false;
    double number = 0;
    std::string string;
};

// A command's members, each the last one of its name, as a JSON object holds
// one value per name.
struct Command {
    Value::Type type = Value::Type::Absent;
    Value syntax, theme, threadSafe;
};

// What the file declares: the top level's members of interest.
struct Declaration {
    Value::Type type = Value::Type::Absent;
    Value name, id, commands;
    std::vector<Command> list;  // when commands is an array
};

// The declaration read as the parser goes, without building the document:
// the members read here are kept, everything else is passed over. JSON
// errors, the depth limit included, end the reading at once, with the
// parser's own words.
class Reader final : public nlohmann::json_sax<Json> {
public:
    Declaration declaration;

    bool null() override { return scalar([](Value& v) { v.type = Value::Type::Null; }); }
    bool boolean(bool b) override {
        return scalar([b](Value& v) {
            v.type = Value::Type::Boolean;
            v.boolean = b;
        });
    }
    bool number_integer(number_integer_t n) override { return number(static_cast<double>(n)); }
    bool number_unsigned(number_unsigned_t n) override { return number(static_cast<double>(n)); }
    bool number_float(number_float_t n, const string_t&) override { return number(n); }
    bool string(string_t& s) override {
        return scalar([&s](Value& v) {
            v.type = Value::Type::String;
            v.string = std::move(s);
        });
    }
    bool binary(binary_t&) override { return true; }  // JSON text has none
    bool start_object(std::size_t) override { return open(Value::Type::Object); }
    bool start_array(std::size_t) override { return open(Value::Type::Array); }
    bool key(string_t& k) override {
        limitDepth(static_cast<int>(open_.size()));
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    [[noreturn]] bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 14: ..." without its tag;
        // a number past a double's range (out_of_range.406) is a broken manifest too.
        std::string what = e.what();
        if (const size_t tag = what.find("] "); tag != std::string::npos) what.erase(0, tag + 2);
        throw ManifestError("manifest: JSON " + what);
    }

private:
    // An open object or array, and what it is to the declaration.
    enum class Role { TopLevel, Commands, Command, Other };
    struct Open {
        Role role;
        std::string key;  // an object's member being read
    };
    std::vector<Open> open_;

    static void limitDepth(int depth) {
        if (depth > kMaxDepth)
            throw ManifestError("manifest: JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }

    // Where a value read now goes, or null for one passed over.
    Value* slot() {
        if (open_.empty()) return nullptr;
        Open& o = open_.back();
        if (o.role == Role::TopLevel) {
            if (o.key == "name") return &declaration.name;
            if (o.key == "id") return &declaration.id;
            if (o.key == "commands") {
                declaration.list.clear();
                return &declaration.commands;
            }
        } else if (o.role == Role::Command) {
            Command& c = declaration.list.back();
            if (o.key == "syntax") return &c.syntax;
            if (o.key == "theme") return &c.theme;
            if (o.key == "threadSafe") return &c.threadSafe;
        }
        return nullptr;
    }

    template <class Set>
    bool scalar(Set set) {
        limitDepth(static_cast<int>(open_.size()));
        if (open_.empty()) {
            Value top;
            set(top);
            declaration.type = top.type;
        } else if (open_.back().role == Role::Commands) {
            Value element;
            set(element);
            declaration.list.push_back({element.type, {}, {}, {}});
        } else if (Value* v = slot()) {
            *v = Value{};
            set(*v);
        }
        return true;
    }

    bool number(double n) {
        return scalar([n](Value& v) {
            v.type = Value::Type::Number;
            v.number = n;
        });
    }

    bool open(Value::Type type) {
        limitDepth(static_cast<int>(open_.size()));
        Role role = Role::Other;
        if (open_.empty()) {
            declaration.type = type;
            role = type == Value::Type::Object ? Role::TopLevel : Role::Other;
        } else if (open_.back().role == Role::Commands) {
            declaration.list.push_back({type, {}, {}, {}});
            role = type == Value::Type::Object ? Role::Command : Role::Other;
        } else if (Value* v = slot()) {
            const bool commands = v == &declaration.commands;
            *v = Value{};
            v->type = type;
            if (commands && type == Value::Type::Array) role = Role::Commands;
        }
        open_.push_back({role, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }
};

Declaration readDeclaration(std::string_view text) {
    Reader reader;
    Json::sax_parse(text.begin(), text.end(), &reader);
    return std::move(reader.declaration);
}

std::string stringMember(const Value& v, std::string_view key, const std::string& where, bool required) {
    if (v.type == Value::Type::Absent) {
        if (required) fail(where, "missing \"" + std::string(key) + "\"");
        return {};
    }
    if (v.type != Value::Type::String) fail(where, "\"" + std::string(key) + "\" is not a string");
    return v.string;
}

// A whole number from 0 to INT32_MAX, in whichever of JSON's number forms it
// is written (1, 1.0, 1e0 alike).
bool wholeNumber(const Value& number) {
    if (number.type != Value::Type::Number) return false;
    const double value = number.number;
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

CommandDecl commandFrom(const Command& c, int32_t number, const std::string& where) {
    if (c.type != Value::Type::Object) fail(where, "not an object");
    CommandDecl decl;
    decl.number = number;
    syntaxInto(decl, stringMember(c.syntax, "syntax", where, true), where);
    const std::string at = where + " (" + decl.name + ")";
    decl.theme = stringMember(c.theme, "theme", at, false);
    if (c.threadSafe.type != Value::Type::Absent) {
        if (c.threadSafe.type != Value::Type::Boolean) fail(at, "\"threadSafe\" is not true or false");
        decl.threadSafe = c.threadSafe.boolean;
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
    const Declaration root = readDeclaration(json);
    if (root.type != Value::Type::Object) fail("top level", "not an object");
    Manifest m;
    m.name = stringMember(root.name, "name", "top level", false);
    if (root.id.type != Value::Type::Absent) {
        if (!wholeNumber(root.id)) fail("top level", "\"id\" must be a whole number");
        m.id = static_cast<int32_t>(root.id.number);
    }
    if (root.commands.type != Value::Type::Absent) {
        if (root.commands.type != Value::Type::Array) fail("top level", "\"commands\" is not an array");
        if (root.list.size() > static_cast<size_t>(INT32_MAX)) fail("top level", "too many commands");
        for (size_t i = 0; i < root.list.size(); ++i) {
            const std::string where = "command " + std::to_string(i + 1);
            CommandDecl c = commandFrom(root.list[i], static_cast<int32_t>(i + 1), where);
            if (m.find(c.name)) fail(where, "name " + c.name + " declared twice");
            m.commands.push_back(std::move(c));
        }
    }
    return m;
}

// Read with C's streams in one pass: C++'s would set up the process's
// locale first.
Manifest Manifest::read(const std::filesystem::path& file) {
    std::string text;
#ifdef _WIN32
    std::FILE* in = _wfopen(file.c_str(), L"rb");
#else
    std::FILE* in = std::fopen(file.c_str(), "rb");
#endif
    bool readWhole = in != nullptr;
    if (in) {
        char block[4096];
        size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
        readWhole = !std::ferror(in);
        std::fclose(in);
    }
    if (!readWhole) throw ManifestError("manifest: cannot read " + file.string());
    try {
        return parse(text);
    } catch (const ManifestError& e) {
        throw ManifestError(file.string() + ": " + e.what());
    }
}

}  // namespace pwhost
