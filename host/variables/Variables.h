// Host variables and arrays, as the host makes them for its fronts and its
// commands. A variable the host made that owns storage is in the ledger
// (Resource::Variable) under that storage: an array under its data handle
// (which keeps its address across resizing), a text variable under its
// text's code units. Variables that own nothing (scalars, undefined) are not
// listed, nor those the plug-in's kit makes itself (PA_CreateVariable works
// in the plug-in): their handles and texts are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ledger/Services.h"

namespace pwhost {

// Clearing (EX_CLEAR_VARIABLE) releases what the record holds, whoever made it.
PA_Variable createVariable(uint8_t kind);
void clearVariable(PA_Variable* variable);
void resizeArray(PA_Variable* variable, int32_t lastElement);
void setStringInArray(PA_Variable array, int32_t element, PA_Unistring* text);
void setIntegerInArray(PA_Variable array, int32_t element, int16_t value);
void setLongintInArray(PA_Variable array, int32_t element, int32_t value);
void setRealInArray(PA_Variable array, int32_t element, double value);
void setBooleanInArray(PA_Variable array, int32_t element, char value);
void setDateInArray(PA_Variable array, int32_t element, int16_t day, int16_t month, int16_t year);
void setTimeInArray(PA_Variable array, int32_t element, int32_t seconds);

// Bytes per element of an array kind (0 for booleans, which are packed bits,
// and for kinds that are not arrays).
size_t elementSize(uint8_t kind);
bool isArrayKind(uint8_t kind);
// The address of element i's record in an array's block, or null when i is
// outside 0..count or the array has no block. Not for boolean arrays.
void* elementAt(const PA_Variable& array, int32_t element);
bool booleanAt(const PA_Variable& array, int32_t element);

// Replaces a text variable's text (a copy up to the first U+0000), keeping
// the variable's ledger entry with its new storage.
void setVariableText(PA_Variable* variable, const char16_t* zeroTerminated);

// This part's services: clearing a variable (EX_CLEAR_VARIABLE) and those of
// the pointers, tables and fields (Pointers.h).
void serveVariables(Services& services);

}  // namespace pwhost
