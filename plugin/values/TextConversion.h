// The only places where text changes encoding. Each platform has its own
// implementation (TextConversion_icu.cpp, TextConversion_win32.cpp), which
// says how it treats U+0000, malformed input and unpaired surrogates.
#pragma once

#include <cstddef>

#include "CUTF8String.h"

// UTF-8 to UTF-16. When the bytes cannot be converted, `out` keeps its content.
void convertUTF8ToUTF16(const char* bytes, size_t length, CUTF16String& out);

// UTF-16 to UTF-8.
void convertUTF16ToUTF8(const PA_Unichar* units, size_t length, CUTF8String& out);
