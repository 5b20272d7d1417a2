// The authority's certificate as the trust stores take it: its PEM, the
// facts the lines show, and the tag its entries are named by in every store.
#pragma once

#include <string>
#include <string_view>

#include "CertificateFacts.h"
#include "UsageError.h"

namespace pwcli {

struct Anchor {
    std::string folder;  // where it was read
    std::string pem;     // the certificate alone, as libcrypto writes it
    std::string der;
    std::string base64;  // its DER in base64 on one line: what stores' texts are searched for
    CertificateFacts facts;
    std::string tag;     // the fingerprint's first 16 hex digits, in small letters
};

// folder's authority.pem. Throws UsageError when it cannot be read or is no
// authority's certificate.
Anchor readAnchor(Subcommand about, const std::string& folder);

// Whether a PEM text (a bundle, a tool's listing) holds the anchor, whatever
// its line breaks.
bool holdsAnchor(std::string_view text, const Anchor& anchor);

}  // namespace pwcli
