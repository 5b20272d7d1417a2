// The front through which tests and the command line make command calls:
// it builds a call's parameters from ordinary C++ values in host storage,
// runs the call on a plug-in, reads the values back and, when it goes,
// disposes of everything the call holds through the host's own operations, so
// the ledger balances. One Call belongs to one thread; many may run at once.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "loader/Kinds.h"
#include "loader/Manifest.h"
#include "PA_Interface.h"

namespace pwhost {

class Plugin;

struct CallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One parameter: its kind and the storage its parameter-array entry points at.
// Every storage form sits at the start of the union, so the entry is &cell
// whatever the kind. Adding a kind means: a member here if the form is new,
// an add/read pair in Call, and a case in Call.cpp's release().
struct Param {
    Kind kind = Kind::Undefined;
    union Cell {
        int32_t longint;
        int16_t integer;
        double real;
        PA_Date date;
        int32_t time;
        PA_Unistring text;      // owned by the call
        PA_Handle blob;         // the handle cell; null for a BLOB without storage
        PA_Picture picture;     // the picture cell
        PA_Variable variable;   // arrays and undefined variables; pointers when compiled
        PointerBlock pointer;   // pointers when interpreted
    } cell;

    Param();
    void* address() { return &cell; }
};

class Call {
public:
    Call();
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Parameters, in order; each returns its parameter number (1 for the first).
    int addLongint(int32_t value);
    int addText(std::string_view utf8);
    int addText(std::u16string_view utf16);  // kept exactly, U+0000 included
    // Element 0 first. An empty list gives a text array with count 0 and an empty element 0.
    int addTextArray(const std::vector<std::string>& utf8Elements);
    int addTextArray(const std::vector<std::u16string>& utf16Elements);
    int addUndefined();  // a variable with no value (kind 5)
    int addBlob(std::span<const uint8_t> bytes);
    int addBlob(std::string_view bytes);
    int addNullBlob();  // a BLOB cell holding a null handle
    // A parameter of any kind with zeroed storage, for kinds without a helper;
    // fill p.cell directly. Its release at teardown follows its kind.
    Param& add(Kind kind);

    Param& param(int number);
    const Param& param(int number) const;
    int size() const { return static_cast<int>(params_.size()); }

    // The raw parameter block, for calling the kit or a command directly.
    PA_ParameterArray parameters();
    PA_ResultCell& resultCell() { return result_; }
    // Declares the command's result kind. For text, real and date the cell is
    // pointed at storage the call owns; for BLOB and picture the call takes
    // what the cell receives and disposes of it.
    void expectResult(Kind kind);

    // Runs the command by number, as given.
    void run(Plugin& plugin, int32_t command);
    // Runs the command the manifest declares under name, after checking the
    // parameters against the declaration (also setting the result kind).
    // Throws CallError without calling the plug-in when they do not match.
    void run(Plugin& plugin, std::string_view name);
    // Empty when the parameters match the declaration, else why not.
    std::string mismatch(const CommandDecl& command) const;

    // Reading back, by parameter number. A number out of range or a kind
    // other than the accessor's throws CallError.
    int32_t longint(int number) const;
    std::u16string textUtf16(int number) const;
    std::string text(int number) const;  // UTF-8
    std::vector<std::u16string> textArrayUtf16(int number) const;
    std::vector<std::string> textArray(int number) const;
    std::optional<std::vector<uint8_t>> blob(int number) const;  // nullopt for a null handle
    uint8_t variableKind(int number) const;  // kind code of a variable parameter

    int32_t resultLongint() const;  // the cell's low 32 bits
    std::u16string resultTextUtf16() const;
    std::string resultText() const;
    std::optional<std::vector<uint8_t>> resultBlob() const;

private:
    Param& push(Kind kind);
    void release(Param& p);
    const Param& checked(int number, std::initializer_list<Kind> kinds) const;

    std::deque<Param> params_;  // a deque keeps each parameter's address while more are added
    std::vector<void*> entries_;
    PA_ResultCell result_ = 0;
    std::optional<Kind> resultKind_;
    Param resultStorage_;
};

}  // namespace pwhost
