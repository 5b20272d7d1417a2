// Plain reference forms of UTF-8 and UTF-16, written from the Unicode
// standard's tables, to hold the plug-in's conversions against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pwfuzz {

// The code points of well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) as UTF-16, or nothing when the bytes are not.
inline std::optional<std::u16string> decodeUtf8(std::string_view bytes) {
    std::u16string out;
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    // The bounds test comes first, so a sequence cut off at the end fails instead of reading past
    // the bytes.
    auto inRange = [&](size_t k, uint8_t lo, uint8_t hi) { return k < bytes.size() && at(k) >= lo && at(k) <= hi; };
    while (i < bytes.size()) {
        uint8_t b = at(i);
        uint32_t cp;
        if (b < 0x80) {
            cp = b;
            i += 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // Leads C0 and C1 never get here: they could only spell values below 0x80, as C1 BF
            // would spell 0x7F.
            if (!inRange(i + 1, 0x80, 0xBF)) return std::nullopt;
            cp = (b & 0x1Fu) << 6 | (at(i + 1) & 0x3Fu);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // After E0, a second byte under A0 would be an overlong form; after ED, one over 9F
            // would give a surrogate (ED A0 80 is U+D800).
            uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;
            uint8_t hi = b == 0xED ? 0x9F : 0xBF;
            if (!inRange(i + 1, lo, hi) || !inRange(i + 2, 0x80, 0xBF)) return std::nullopt;
            cp = (b & 0x0Fu) << 12 | (at(i + 1) & 0x3Fu) << 6 | (at(i + 2) & 0x3Fu);
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
            // U+10FFFF, the last one allowed.
            uint8_t lo = b == 0xF0 ? 0x90 : 0x80;
            uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;
            if (!inRange(i + 1, lo, hi) || !inRange(i + 2, 0x80, 0xBF) || !inRange(i + 3, 0x80, 0xBF))
                return std::nullopt;
            cp = (b & 0x07u) << 18 | (at(i + 1) & 0x3Fu) << 12 | (at(i + 2) & 0x3Fu) << 6 | (at(i + 3) & 0x3Fu);
            i += 4;
        } else {
            return std::nullopt;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The units before the first unpaired surrogate.
inline std::u16string beforeUnpairedSurrogate(std::u16string_view units) {
    // The index moves over whole pairs, so the cut never splits one: 0041 D83D DE00 D83D keeps its
    // first three units.
    size_t i = 0;
    while (i < units.size()) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                i += 2;
                continue;
            }
            break;
        }
        // A low surrogate met here has no high one before it, since pairs are stepped over
        // together.
        if (u >= 0xDC00 && u <= 0xDFFF) break;
        ++i;
    }
    return std::u16string(units.substr(0, i));
}

// UTF-8 of well-formed UTF-16 (U+0000 included as a zero byte).
inline std::string encodeUtf8(std::u16string_view units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        // The unit after a high surrogate is taken as its low half unchecked, so the input must be
        // well-formed; beforeUnpairedSurrogate yields such text.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // U+00E9 becomes C3 A9: the top bits, 3, go in the lead and the low six, 0x29, in the
            // continuation byte.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // U+1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Cuts a string at its first zero unit, or returns it whole when it has none; value_type lets the
// same code serve 8-bit and 16-bit strings.
template <typename S>
S beforeZero(const S& s) {
    size_t zero = s.find(typename S::value_type(0));
    return zero == S::npos ? s : s.substr(0, zero);
}

}  // namespace pwfuzz
