// The subject's alternative names as the caller writes them, turned into the
// library's GeneralNames: "DNS:name", "IP:address" (IPv4 or IPv6),
// "email:address" and "URI:uri". A name that is not well formed for its kind
// is refused rather than written into a certificate that clients would
// reject or read as another name.
#pragma once

#include <string_view>

#include "ARRAY_TEXT.h"
#include "X509v3Owners.h"

// One name given as UTF-8; null when it is in none of the four forms.
GeneralNameOwner altNameFromText(std::string_view text);

// Elements 1 on (element 0 is the host's own); null when there are none or
// when one of them is in none of the four forms.
GeneralNamesOwner altNamesFromArray(const ARRAY_TEXT& names);

// The names of an outside request's subjectAltName, each one
// altNameFromText gives from its text form (a DNS name already its A-label,
// an address of 4 or 16 bytes): a copy of them, or null when there are none
// or one is of another kind or form.
GeneralNamesOwner altNamesChecked(const GENERAL_NAMES* requested);
