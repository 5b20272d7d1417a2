/*
 * Holds a call's parameters as cells in a deque and lends their addresses to the plug-in, which
 * reads and writes the cells in place. The add functions fill cells through push(), parameters()
 * collects the addresses, and run() passes them on together with the result cell. Reading back
 * goes through checked(), which tests number and kind before a union member is touched. A result
 * either lies in resultStorage_, with result_ pointing at it, or arrives in result_ itself, so
 * expectResult() must come before the command runs. The destructor uses the recorded kinds to
 * decide what to dispose of.
 */
#include "Call.h"

#include <cstring>

#include "loader/Plugin.h"
#include "memory/Memory.h"
#include "pictures/Pictures.h"
#include "texts/Strings.h"
#include "texts/Texts.h"
#include "variables/Variables.h"

namespace pwhost {

namespace {
std::string describe(Kind kind) { return std::string(kindName(kind)); }

// Undefined values and arrays live in a host variable (cell.variable).
bool isVariable(Kind kind) { return kind == Kind::Undefined || isArray(kind); }
}  // namespace

// The union has no initialiser of its own; zeroing it whole makes any member read as zero or null
// until it is filled.
Param::Param() { std::memset(&cell, 0, sizeof cell); }

Call::Call() = default;

// A text result is disposed of in resultStorage_, while a BLOB or picture is the value of result_
// itself. With no result kind declared nothing is disposed of here, so a command run by number
// that returns a BLOB needs expectResult() first.
Call::~Call() {
    for (Param& p : params_) release(p);
    if (resultKind_) {
        switch (*resultKind_) {
            case Kind::Text: disposeUnistring(&resultStorage_.cell.text); break;
            case Kind::Blob: disposeHandle(reinterpret_cast<PA_Handle>(result_)); break;
            case Kind::Picture: releasePicture(reinterpret_cast<PA_Picture>(result_)); break;
            default: break;
        }
    }
}

// Gives back what a parameter holds, through the host's own operations.
void Call::release(Param& p) {
    // Works on the cell as the command left it, so a handle the command put in place of the first
    // is the one disposed of. The kind is still the one given when the parameter was added.
    switch (p.kind) {
        case Kind::Text: disposeUnistring(&p.cell.text); break;
        case Kind::Blob: disposeHandle(p.cell.blob); p.cell.blob = nullptr; break;
        case Kind::Picture: releasePicture(p.cell.picture); p.cell.picture = nullptr; break;
        default:
            if (isVariable(p.kind)) clearVariable(&p.cell.variable);
            break;  // scalars and pointer records own nothing
    }
}

// Sets the kind at once, because release() and checked() rely on it to choose the union member.
Param& Call::push(Kind kind) {
    Param& p = params_.emplace_back();
    p.kind = kind;
    return p;
}

int Call::addLongint(int32_t value) {
    push(Kind::Longint).cell.longint = value;
    return size();
}

int Call::addText(std::string_view utf8) { return addText(utf16FromUtf8(utf8)); }

int Call::addText(std::u16string_view utf16) {
    push(Kind::Text).cell.text = newText(utf16);
    return size();
}

int Call::addTextArray(const std::vector<std::string>& utf8Elements) {
    std::vector<std::u16string> units;
    units.reserve(utf8Elements.size());
    for (auto& e : utf8Elements) units.push_back(utf16FromUtf8(e));
    return addTextArray(units);
}

int Call::addTextArray(const std::vector<std::u16string>& utf16Elements) {
    PA_Variable& v = push(Kind::TextArray).cell.variable;
    v = createVariable(eVK_ArrayUnicode);
    int32_t n = static_cast<int32_t>(utf16Elements.size());
    // The host's count leaves out element 0: three strings give a count of 2 and elements 0, 1 and
    // 2. An empty list gives 0 too, and not -1.
    resizeArray(&v, n > 0 ? n - 1 : 0);
    for (int32_t i = 0; i < n; ++i) {
        if (!elementAt(v, i)) break;  // the host had no memory for the array
        PA_Unistring t = newText(utf16Elements[static_cast<size_t>(i)]);
        setStringInArray(v, i, &t);
    }
    return size();
}

int Call::addUndefined() {
    // Has to be set explicitly: the zeroed cell would hold kind code 0, not the code for
    // undefined.
    push(Kind::Undefined).cell.variable.fType = eVK_Undefined;
    return size();
}

int Call::addBlob(std::span<const uint8_t> bytes) {
    push(Kind::Blob).cell.blob = newHandle(bytes);
    return size();
}

int Call::addBlob(std::string_view bytes) {
    return addBlob(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

int Call::addNullBlob() {
    push(Kind::Blob).cell.blob = nullptr;
    return size();
}

Param& Call::add(Kind kind) {
    Param& p = push(kind);
    if (isArray(kind)) p.cell.variable = createVariable(variableKindCode(kind));
    else if (kind == Kind::Undefined) p.cell.variable.fType = eVK_Undefined;
    else if (kind == Kind::Text) p.cell.text = newText(u"");
    return p;
}

Param& Call::param(int number) { return const_cast<Param&>(checked(number, {})); }
const Param& Call::param(int number) const { return checked(number, {}); }

// An empty list of kinds accepts any parameter. When none of several kinds fits, the message names
// the first, so callers put the expected one in front.
const Param& Call::checked(int number, std::initializer_list<Kind> kinds) const {
    if (number < 1 || number > size())
        throw CallError("no parameter " + std::to_string(number) + " (the call has " + std::to_string(size()) + ")");
    const Param& p = params_[static_cast<size_t>(number - 1)];
    if (kinds.size() == 0) return p;
    for (Kind k : kinds)
        if (p.kind == k) return p;
    throw CallError("parameter " + std::to_string(number) + " is a " + describe(p.kind) + ", read as a " +
                    describe(*kinds.begin()));
}

// Rebuilt at each call, so parameters added since the last one are included. The array belongs to
// the Call and is good until the next call of this method, which may move it.
PA_ParameterArray Call::parameters() {
    entries_.clear();
    for (Param& p : params_) entries_.push_back(p.address());
    return entries_.data();
}

void Call::expectResult(Kind kind) {
    // Disposes of the text from an earlier declaration before the storage is given a new one.
    if (resultKind_ == Kind::Text) disposeUnistring(&resultStorage_.cell.text);
    resultKind_ = kind;
    result_ = 0;
    switch (kind) {
        case Kind::Text:
            resultStorage_.cell.text = newText(u"");
            result_ = reinterpret_cast<PA_ResultCell>(&resultStorage_.cell.text);
            break;
        case Kind::Real: result_ = reinterpret_cast<PA_ResultCell>(&resultStorage_.cell.real); break;
        case Kind::Date: result_ = reinterpret_cast<PA_ResultCell>(&resultStorage_.cell.date); break;
        // Other kinds leave result_ at 0, and the command writes its value or handle straight into
        // the cell.
        default: break;
    }
}

void Call::run(Plugin& plugin, int32_t command) { plugin.call(command, parameters(), &result_); }

// Checks come first, and the result kind is changed after they pass, so a refused call leaves the
// Call as it was. If the kind is already the declared one, expectResult() is skipped and the
// result storage is kept.
void Call::run(Plugin& plugin, std::string_view name) {
    if (!plugin.hasManifest()) throw CallError(plugin.library().string() + " has no manifest; call by number");
    const CommandDecl* command = plugin.manifest().find(name);
    if (!command) throw CallError("the plug-in declares no command " + std::string(name));
    if (std::string why = mismatch(*command); !why.empty()) throw CallError(std::string(name) + ": " + why);
    if (command->result && resultKind_ != command->result) expectResult(*command->result);
    run(plugin, command->number);
}

std::string Call::mismatch(const CommandDecl& command) const {
    // Comparing the counts first keeps the index into the declarations below within range.
    if (command.params.size() != params_.size())
        return "declared with " + std::to_string(command.params.size()) + " parameters, called with " +
               std::to_string(params_.size());
    for (size_t i = 0; i < params_.size(); ++i) {
        const ParamDecl& decl = command.params[i];
        Kind given = params_[i].kind;
        if (given == decl.kind) continue;
        // The syntax declares an array of any kind; an array the command
        // writes may start out undefined.
        if (decl.kind == Kind::Array && (isArray(given) || given == Kind::Undefined)) continue;
        return "parameter " + std::to_string(i + 1) + " is declared " + describe(decl.kind) + " but " +
               describe(given) + " was given";
    }
    return {};
}

int32_t Call::longint(int number) const { return checked(number, {Kind::Longint}).cell.longint; }

std::u16string Call::textUtf16(int number) const { return textUnits(checked(number, {Kind::Text}).cell.text); }

std::string Call::text(int number) const { return utf8FromUtf16(textUtf16(number)); }

std::vector<std::u16string> Call::textArrayUtf16(int number) const {
    // Undefined is accepted because a command may turn such a variable into an array while the
    // parameter keeps its first kind. What the variable holds now is decided by the fType test
    // that follows.
    const PA_Variable& v = checked(number, {Kind::TextArray, Kind::Undefined}).cell.variable;
    if (v.fType != eVK_ArrayUnicode)
        throw CallError("parameter " + std::to_string(number) + " holds variable kind " + std::to_string(v.fType) +
                        ", not a text array");
    std::vector<std::u16string> out;
    // Runs up to and including the count, since element 0 is not counted: a count of 2 yields
    // three strings, the inverse of addTextArray().
    for (int32_t i = 0; i <= v.uValue.fArray.fNbElements; ++i) {
        auto* t = static_cast<const PA_Unistring*>(elementAt(v, i));
        if (!t) break;
        out.push_back(textUnits(*t));
    }
    return out;
}

std::vector<std::string> Call::textArray(int number) const {
    std::vector<std::string> out;
    for (auto& e : textArrayUtf16(number)) out.push_back(utf8FromUtf16(e));
    return out;
}

std::optional<std::vector<uint8_t>> Call::blob(int number) const {
    PA_Handle h = checked(number, {Kind::Blob}).cell.blob;
    // Keeps a BLOB without storage apart from one that has a handle, even if that handle holds no
    // bytes.
    if (!h) return std::nullopt;
    return handleBytes(h);
}

uint8_t Call::variableKind(int number) const {
    const Param& p = checked(number, {});
    if (!isVariable(p.kind))
        throw CallError("parameter " + std::to_string(number) + " is a " + describe(p.kind) + ", not a variable");
    // Reads the code from the variable itself, so after a run it shows what the command made of
    // it, not the kind it was added with.
    return p.cell.variable.fType;
}

// Cutting to 32 bits before the signed cast drops whatever the upper half holds: low bits FFFFFFFF
// read as -1.
int32_t Call::resultLongint() const { return static_cast<int32_t>(static_cast<uint32_t>(result_)); }

std::u16string Call::resultTextUtf16() const {
    if (resultKind_ != Kind::Text) throw CallError("the call expects no text result");
    return textUnits(resultStorage_.cell.text);
}

std::string Call::resultText() const { return utf8FromUtf16(resultTextUtf16()); }

std::optional<std::vector<uint8_t>> Call::resultBlob() const {
    if (resultKind_ != Kind::Blob) throw CallError("the call expects no BLOB result");
    // A cell still at 0 means that no handle was returned. Otherwise the bytes are returned and
    // the handle stays with the Call until the destructor.
    if (!result_) return std::nullopt;
    return handleBytes(reinterpret_cast<PA_Handle>(result_));
}

}  // namespace pwhost
