// The order in which a TLS server sends the certificates of its chain after
// its own: from its issuer upwards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Past this many, a chain keeps the order it was given: real chains hold one
// to four, and each step looks at every certificate.
constexpr size_t kMaxOrderedChain = 64;

// The positions of chain (DER certificates) in that order: first the issuer
// of certificate (DER), then the issuer of that one, and so on, each found by
// its name and key identifiers (X509_check_issued: the subject the issuer
// name, a subjectKeyIdentifier the authorityKeyIdentifier, keyCertSign where
// it lists its usages), up to a self-issued one or one whose issuer is not
// there; then the certificates not on that path, in the order given. With no
// certificate, a certificate that does not read, or more than
// kMaxOrderedChain in the chain, the order given.
std::vector<size_t> chainOrder(std::string_view certificate, const std::vector<std::string>& chain);
