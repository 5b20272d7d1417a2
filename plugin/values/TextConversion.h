// The only places where text changes encoding. Each platform has its own
// implementation of the plug-in's two conversions (TextConversion_icu.cpp,
// TextConversion_win32.cpp), which says how it treats U+0000, malformed input
// and unpaired surrogates; the host's converter is reached from
// TextConversion.cpp alone.
#pragma once

#include <cstddef>

#include "CUTF8String.h"

// UTF-8 to UTF-16. When the bytes cannot be converted, `out` keeps its content.
void convertUTF8ToUTF16(const char* bytes, size_t length, CUTF16String& out);

// UTF-16 to UTF-8.
void convertUTF16ToUTF8(const char16_t* units, size_t length, CUTF8String& out);

// The same two through the host's converter (PA_ConvertCharsetToCharset),
// for the picture type names, which the host names and reads back: they
// convert as the host converts them. Each result ends at its first zero.
void convertUTF8ToUTF16ByHost(const char* bytes, size_t length, CUTF16String& out);
void convertUTF16ToUTF8ByHost(const char16_t* units, size_t length, CUTF8String& out);
