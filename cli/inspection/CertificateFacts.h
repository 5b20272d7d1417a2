// What the command line shows of a certificate it was given (the
// authority's, for `authority` and `trust`): read with libcrypto itself.
#pragma once

#include <string>
#include <string_view>

#include "OpenSSLOwners.h"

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

// The first certificate in PEM text; none when there is none.
CertificateOwner readCertificatePem(std::string_view pem);

// A certificate's time as "2027-01-04 22:10:03 UTC"; "?" when unreadable.
std::string timeText(const ASN1_TIME* time);

}  // namespace pwcli
