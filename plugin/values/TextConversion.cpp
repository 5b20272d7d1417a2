// The host's converter, the same on every platform. The room given to it is
// what UTF-8 and UTF-16 can need: four bytes per unit, one unit per byte.
#include "TextConversion.h"

#include <vector>

#include "4DPluginAPI.h"

void convertUTF8ToUTF16ByHost(const char* bytes, size_t length, CUTF16String& out) {
    std::vector<PA_Unichar> units(length + 1, 0);
    int32_t n = PA_ConvertCharsetToCharset(bytes, static_cast<int32_t>(length), eCS_UTF8,
                                           reinterpret_cast<char*>(units.data()),
                                           static_cast<int32_t>(2 * (length + 1)), eCS_UTF16);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) > length) n = static_cast<int32_t>(length);
    units[static_cast<size_t>(n)] = 0;  // the text is the first n units
    out.assign(units.data());
}

void convertUTF16ToUTF8ByHost(const PA_Unichar* units, size_t length, CUTF8String& out) {
    std::vector<char> utf8(4 * length + 1, 0);
    if (length)
        PA_ConvertCharsetToCharset(reinterpret_cast<const char*>(units), static_cast<int32_t>(2 * length), eCS_UTF16,
                                   utf8.data(), static_cast<int32_t>(4 * length), eCS_UTF8);
    out.assign(utf8.data());
}
