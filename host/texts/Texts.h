// Host texts (PA_Unistring): the host owns the code units, which are always
// followed by one zero unit. The ledger knows each text by its storage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "PA_Interface.h"

namespace pwhost {

// The routines as the table serves them: both copy up to the first U+0000.
PA_Unistring createUnistring(const PA_Unichar* zeroTerminated);
void setUnistring(PA_Unistring* text, const PA_Unichar* zeroTerminated);
void disposeUnistring(PA_Unistring* text);

// For tests and the front: exactly these units, U+0000 included.
PA_Unistring newText(std::u16string_view units);
std::u16string textUnits(const PA_Unistring& text);  // fLength units from fString

// This part's entries of the routine table: the text routines and
// ConvertCharsetToCharset.
void fillTextRoutines(PA_HostRoutines& table);

}  // namespace pwhost
