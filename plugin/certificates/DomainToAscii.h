// An internationalised domain name (UTF-8, not all ASCII) in its A-label
// form, as clients look it up: through ICU on Linux (DomainToAscii_icu.cpp),
// refused on Windows and macOS (DomainToAscii_refused.cpp).
#pragma once

#include <string_view>

#include "CUTF8String.h"

// Sets ascii and answers true only for a name the conversion takes without
// any error; ascii is then all ASCII.
bool domainToAscii(std::string_view name, CUTF8String& ascii);

// Whether an ASCII name's A-labels stand for labels the conversion takes:
// it decodes them and checks the letters as it checks a name typed outside
// ASCII, and gives back the same name but for case. Where the build has no
// conversion (Windows, macOS) only the A-labels' encoding is judged
// (ALabel.h), and this answers true.
bool aLabelsConvert(std::string_view ascii);
