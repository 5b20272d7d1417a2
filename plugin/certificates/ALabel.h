// The A-labels a caller gives as they are (DNS:xn--...): one that is no
// A-label would be written into a certificate for a name that no client
// looks up, or that a client shows as some other name.
#pragma once

#include <string_view>

// Whether label, ASCII and starting with "xn--" in any case, is an A-label
// as far as its encoding shows: Punycode (RFC 3492) that decodes, encodes
// back to the same label, and gives letters outside ASCII, none of them a
// control, a surrogate or a noncharacter. (Whether the letters make a valid
// name is the conversion's to judge, where the build has one.)
bool isALabelEncoding(std::string_view label);

// Whether label starts with "xn--", in any case.
bool hasALabelPrefix(std::string_view label);
