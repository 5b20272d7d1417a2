// The two string forms of the value library. CUTF16String is the host's own
// form of text (UTF-16 code units, always followed by a zero unit, never
// validated); CUTF8String carries bytes to and from libcrypto and may hold
// zero bytes.
#pragma once

#include <string>

typedef std::u16string CUTF16String;
typedef std::string CUTF8String;

// Whether a host text converts to UTF-8 whole: no unpaired surrogate (the
// conversion would end the text there, giving a shorter one) and no U+0000
// (which a zero-terminated copy would end at).
inline bool isWholeText(const CUTF16String& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == 0) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}
