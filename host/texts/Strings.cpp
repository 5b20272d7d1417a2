/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8. Both directions go through single scalar
 * values: decode reads one from UTF-8, append writes one. Malformed input never stops a
 * conversion; U+FFFD takes its place. isValidUtf8 relies on how far decode advances to tell a
 * replacement from a real U+FFFD.
 */
#include "texts/Strings.h"

#include <cstdint>

namespace pwhost {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at bytes[i], advancing i; an invalid sequence
// yields U+FFFD and consumes one byte.
char32_t decode(std::string_view bytes, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t extra;
    char32_t value, minimum;
    // Each minimum is the smallest value that needs this length. It exposes overlong forms: C0 80
    // decodes to 0, which is below 0x80.
    if ((lead & 0xE0) == 0xC0) { extra = 1; value = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; value = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; value = lead & 0x07; minimum = 0x10000; }
    else { ++i; return kReplacement; }
    // i + extra is the index of the last byte needed, so it must be below the size.
    if (i + extra >= bytes.size()) { ++i; return kReplacement; }  // cut short
    for (size_t k = 1; k <= extra; ++k) {
        // Only the lead is consumed, so the byte that broke the sequence is decoded afresh: E2 41
        // 42 gives U+FFFD, "A", "B".
        if ((byte(i + k) & 0xC0) != 0x80) { ++i; return kReplacement; }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) { ++i; return kReplacement; }
    i += extra + 1;
    return value;
}

// Expects a scalar value, not a surrogate. U+20AC takes the three-byte branch and becomes E2 82
// AC.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes; four bytes make
    // two units.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = decode(utf8, i);
        if (c >= 0x10000) {
            // The remaining 20 bits are split in two halves: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (c >> 10));
            out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // Skips the low surrogate already used; otherwise it would be read again as an
            // unpaired one.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;  // an unpaired surrogate
        }
        append(out, c);
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t at = i;
        if (decode(bytes, i) == kReplacement) {
            // U+FFFD written out in full is valid; a one-byte step means it was made up.
            if (i - at == 1) return false;
        }
    }
    return true;
}

}  // namespace pwhost
