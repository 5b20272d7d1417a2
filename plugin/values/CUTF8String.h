// The two string forms of the value library. CUTF16String is the host's own
// form of text (UTF-16 code units, always followed by a zero unit, never
// validated); CUTF8String carries bytes to and from libcrypto and may hold
// zero bytes.
#pragma once

#include <string>

typedef std::u16string CUTF16String;
typedef std::string CUTF8String;
