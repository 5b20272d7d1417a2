// The two files of a local authority as make-authority writes them and
// make-certificate --issuer reads them, and what makes them unusable.
#pragma once

#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "UsageError.h"

namespace pwcli {

inline constexpr std::string_view kAuthorityCertificateFile = "authority.pem";
inline constexpr std::string_view kAuthorityKeyFile = "authority-key.pem";

struct AuthorityTexts {
    std::string certificate;
    std::string privateKey;
};

// Both files of dir. Throws UsageError for about when one cannot be read,
// is not a regular file or is far larger than any PEM certificate or key.
AuthorityTexts readAuthorityFiles(Subcommand about, const std::string& dir);

// dir's authority.pem alone. Refused where another user than its owner could
// have replaced it; with anyOwner the owner may be another user (root adding
// a user's authority to the system's store for them, which copies the bytes
// read here), otherwise only this user or root.
std::string readAuthorityCertificate(Subcommand about, const std::string& dir, bool anyOwner);

// Why the certificate of file is no authority ("" when it is one).
std::string authorityCertificateFault(const std::string& file, X509* certificate);

// Why the plug-in would not issue from these texts ("" when nothing is seen
// wrong): no certificate, not an authority, outside its period, an
// encrypted or missing key, a key of another pair.
std::string authorityFault(const std::string& dir, const AuthorityTexts& texts);

// The names of the request (each alternative name, and its common name where
// no DNS name stands for it) that the authority's name constraints do not
// admit, as "DNS:a.example, the common name b.example"; "" for none.
std::string namesTheAuthorityRefuses(const AuthorityTexts& texts, std::string_view requestPem);

}  // namespace pwcli
