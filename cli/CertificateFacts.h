// What the command line shows of a certificate it was given (the
// authority's, for `authority` and `trust`): read with libcrypto itself.
#pragma once

#include <string>
#include <string_view>

#include "CryptoOwners.h"

namespace pwcli {

struct CertificateFacts {
    std::string subject;      // one line, CN=...
    std::string notBefore;    // 2026-12-21 13:22:03 UTC
    std::string notAfter;
    int period = 0;           // -1 not yet valid, 0 valid now, 1 expired
    std::string key;          // RSA 3072 bits
    std::string fingerprint;  // SHA-256 of the DER, AA:BB:...
};

CertificateFacts certificateFacts(X509* certificate);

}  // namespace pwcli
