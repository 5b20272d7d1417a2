// Conversions with Win32 (code page UTF-8, flags 0), as the Windows build of
// the plug-in makes them: each call measures first, converts into a
// zero-filled buffer one longer than measured, and the result ends at the
// buffer's first zero, so U+0000 cuts the text in both directions. Malformed
// UTF-8 and unpaired surrogates do not fail: Windows puts U+FFFD in their
// place. A byte-order mark is converted like any other character.
#include "TextConversion.h"

#include <climits>

#include <windows.h>

static_assert(sizeof(char16_t) == sizeof(WCHAR), "host text units are Windows wide characters");

namespace {

// Win32 counts in int; a longer input cannot be handed over and converts to nothing.
bool fitsWin32(size_t length) { return length > 0 && length <= static_cast<size_t>(INT_MAX); }

}  // namespace

void convertUTF8ToUTF16(const char* bytes, size_t length, CUTF16String& out) {
    if (!fitsWin32(length)) {
        out.clear();
        return;
    }
    int count = static_cast<int>(length);
    int measured = MultiByteToWideChar(CP_UTF8, 0, bytes, count, nullptr, 0);
    if (measured == 0) {
        out.clear();
        return;
    }
    CUTF16String buffer(static_cast<size_t>(measured) + 1, u'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, bytes, count, reinterpret_cast<LPWSTR>(buffer.data()), measured + 1) == 0)
        return;
    buffer.resize(CUTF16String::traits_type::length(buffer.c_str()));
    out = std::move(buffer);
}

void convertUTF16ToUTF8(const char16_t* units, size_t length, CUTF8String& out) {
    if (!fitsWin32(length)) {
        out.clear();
        return;
    }
    int count = static_cast<int>(length);
    LPCWCH wide = reinterpret_cast<LPCWCH>(units);
    int measured = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
    if (measured == 0) {
        out.clear();
        return;
    }
    CUTF8String buffer(static_cast<size_t>(measured) + 1, '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide, count, buffer.data(), measured + 1, nullptr, nullptr) == 0) return;
    buffer.resize(CUTF8String::traits_type::length(buffer.c_str()));
    out = std::move(buffer);
}
