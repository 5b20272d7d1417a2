// What a host pointer designates: the host's named variables, the tables and
// fields of its database, and the pointer records (PointerBlock) that name
// them. A pointer record to a variable carries the variable's tag (its
// identity here) and, for reading, its name; one to a table or field carries
// the table number and a field number, 0 for the table itself.
//
// The host runs the database either interpreted (a pointer parameter is the
// pointer record itself) or compiled (a pointer parameter is a variable of
// kind 23 whose handle holds the record). The mode is a host setting.
//
// There is one set of variables for the whole host; the record's scope byte
// is carried but not looked at.
#pragma once

#include <cstdint>
#include <string_view>

#include "ledger/Services.h"

// The classes of a pointer record (its fClass), by the stand-in host's names.
enum PA_PointerClass : char { ePC_TableField = 0, ePC_Variable = 1 };

namespace pwhost {

// The run mode PA_IsCompiled reports; interpreted until set.
void setCompiled(bool compiled);
bool isCompiled();

// Defines (or redefines) the variable `name` with `value`, which the host
// owns from then on: a value it replaces or removes is cleared. Names are
// at most 31 bytes; longer ones are cut.
void setVariable(std::string_view name, PA_Variable value);
void removeVariable(std::string_view name);
// Clears and forgets every variable (tests call it to balance the ledger).
void removeAllVariables();
// A copy of the variable's value that the caller must clear; kind 5 when
// no such variable is defined.
PA_Variable variableValue(std::string_view name);

// The kind of value a field holds (a variable kind code). Fields of tables
// that were never described hold values of kind 5.
void setFieldKind(int16_t table, int16_t field, uint8_t kind);

// Pointer records. A pointer to a variable may be made before the variable
// is defined; it then designates an undefined value. element >= 0 points at
// an element of an array variable.
PointerBlock pointerToVariable(std::string_view name, int32_t element = -1);
PointerBlock pointerToTable(int16_t table);
PointerBlock pointerToField(int16_t table, int16_t field);
// A compiled-mode pointer parameter: kind 23, its handle holding a copy of
// the record. clearVariable disposes of the handle.
PA_Variable newPointerVariable(const PointerBlock& pointer);

// What the pointer services answer from.
int32_t pointerKind(const PointerBlock* pointer);       // ePK_*; -1 for null or a malformed record
int32_t pointerValueKind(const PointerBlock* pointer);  // a variable kind code; 5 when there is no value
// A copy of what the pointer designates (a variable, or an element of an
// array variable), kind 5 for anything else. The copy is the caller's: its
// text, array block, BLOB handle, picture or pointer handle are new and go
// with PA_ClearVariable.
PA_Variable pointerValue(const PointerBlock* pointer);

// A deep copy of a variable record, owned by the caller like pointerValue's.
PA_Variable copyVariable(const PA_Variable& variable);

// This part's services: the run mode (EX_GET_INFORMATION, the question PA_IsCompiled
// asks), what a pointer designates (EX_GET_POINTER_VALUE,
// EX_GET_POINTER_VALUE_PROPERTIES) and the kinds of fields (EX_FIELD_ATTRIBUTES).
void servePointers(Services& services);

}  // namespace pwhost
