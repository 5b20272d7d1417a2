// The host's converter, the same on every platform. The room given to it is
// what UTF-8 and UTF-16 can need: four bytes per unit, one unit per byte.
#include "TextConversion.h"

#include <vector>

#include "4DPluginAPI.h"

void convertUTF8ToUTF16ByHost(const char* bytes, size_t length, CUTF16String& out) {
    std::vector<char16_t> units(length + 1, 0);
    // The kit takes the source as writable; the host only reads it.
    PA_long32 n = PA_ConvertCharsetToCharset(const_cast<char*>(bytes), static_cast<PA_long32>(length), eVTC_UTF_8,
                                             reinterpret_cast<char*>(units.data()),
                                             static_cast<PA_long32>(2 * (length + 1)), eVTC_UTF_16);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) > length) n = static_cast<PA_long32>(length);
    units[static_cast<size_t>(n)] = 0;  // the text is the first n units
    out.assign(units.data());
}

void convertUTF16ToUTF8ByHost(const char16_t* units, size_t length, CUTF8String& out) {
    std::vector<char> utf8(4 * length + 1, 0);
    if (length)
        PA_ConvertCharsetToCharset(reinterpret_cast<char*>(const_cast<char16_t*>(units)),
                                   static_cast<PA_long32>(2 * length), eVTC_UTF_16, utf8.data(),
                                   static_cast<PA_long32>(4 * length), eVTC_UTF_8);
    out.assign(utf8.data());
}
