// An internationalised domain name (UTF-8, not all ASCII) in its A-label
// form, as clients look it up: through ICU on Linux (DomainToAscii_icu.cpp),
// refused on Windows and macOS (DomainToAscii_refused.cpp).
#pragma once

#include <string_view>

#include "CUTF8String.h"

// Sets ascii and answers true only for a name the conversion takes without
// any error; ascii is then all ASCII.
bool domainToAscii(std::string_view name, CUTF8String& ascii);
