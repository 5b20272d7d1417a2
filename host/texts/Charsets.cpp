#include "texts/Charsets.h"

#include <cstring>
#include <string>

#include "ledger/Errors.h"
#include "PA_Interface.h"
#include "texts/Strings.h"

namespace pwhost {

namespace {

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

int32_t convertCharsetToCharset(const char* source, int32_t sourceLength, int32_t sourceCharset,
                                char* destination, int32_t destinationLength, int32_t destinationCharset) {
    auto known = [](int32_t cs) { return cs == eVTC_UTF_16 || cs == eVTC_UTF_8; };
    if (!known(sourceCharset) || !known(destinationCharset)) {
        setLastError(kErrBadCharset);
        return 0;
    }
    setLastError(kNoErr);
    if (!source || sourceLength <= 0 || !destination || destinationLength <= 0) return 0;
    const auto room = static_cast<size_t>(destinationLength);

    std::u16string units;
    if (sourceCharset == eVTC_UTF_16) {
        // The source need not be aligned for char16_t; a trailing odd byte is no unit.
        units.resize(static_cast<size_t>(sourceLength) / 2);
        std::memcpy(units.data(), source, units.size() * sizeof(char16_t));
    } else {
        units = utf16FromUtf8(std::string_view(source, static_cast<size_t>(sourceLength)));
    }

    if (destinationCharset == eVTC_UTF_8) {
        std::string out = utf8FromUtf16(units);
        if (out.size() > room) {
            // Only whole characters: back up to the start of the one cut through.
            size_t cut = room;
            while (cut > 0 && isContinuation(out[cut])) --cut;
            out.resize(cut);
        }
        std::memcpy(destination, out.data(), out.size());
        return static_cast<int32_t>(out.size());
    }
    // UTF-16 to UTF-16 goes through the same decoding, so it is cleaned too.
    if (sourceCharset == eVTC_UTF_16) units = utf16FromUtf8(utf8FromUtf16(units));
    size_t fit = room / sizeof(char16_t);
    if (units.size() > fit) {
        if (fit > 0 && isHighSurrogate(units[fit - 1])) --fit;
        units.resize(fit);
    }
    std::memcpy(destination, units.data(), units.size() * sizeof(char16_t));
    return static_cast<int32_t>(units.size());
}

}  // namespace pwhost
