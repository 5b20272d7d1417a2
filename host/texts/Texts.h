// Host texts (PA_Unistring): the host owns the code units, which are always
// followed by one zero unit. The ledger knows each text by its storage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ledger/Services.h"

namespace pwhost {

// The text operations, as the text services answer them: both copy up to
// the first U+0000. A record without storage disposes of nothing.
PA_Unistring createUnistring(const PA_Unichar* zeroTerminated);
// False when the host has no memory: the record keeps its text.
bool setUnistring(PA_Unistring* text, const PA_Unichar* zeroTerminated);
void disposeUnistring(PA_Unistring* text);

// The same from the char16_t units of the fronts' strings.
inline PA_Unistring createUnistring(const char16_t* zeroTerminated) {
    return createUnistring(reinterpret_cast<const PA_Unichar*>(zeroTerminated));
}
inline bool setUnistring(PA_Unistring* text, const char16_t* zeroTerminated) {
    return setUnistring(text, reinterpret_cast<const PA_Unichar*>(zeroTerminated));
}

// For tests and the front: exactly these units, U+0000 included.
PA_Unistring newText(std::u16string_view units);
std::u16string textUnits(const PA_Unistring& text);  // fLength units from fString

// This part's services: the texts (EX_CREATE_UNISTRING, EX_SET_UNISTRING,
// EX_DISPOSE_UNISTRING) and the charset conversion (EX_CONVERT_CHARSET_TO_CHARSET).
void serveTexts(Services& services);

}  // namespace pwhost
