/*
 * Walks up from the leaf, one issuer per step, and answers positions into chain, not certificates.
 * Each position appears exactly once in the result, whichever way it returns, so the caller loses
 * no certificate.
 */
#include "ChainOrder.h"

#include <numeric>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "OpenSSLOwners.h"

namespace {

CertificateOwner readDer(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return CertificateOwner(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

bool issued(X509* issuer, X509* subject) { return X509_check_issued(issuer, subject) == X509_V_OK; }

}  // namespace

std::vector<size_t> chainOrder(std::string_view certificate, const std::vector<std::string>& chain) {
    std::vector<size_t> given(chain.size());
    std::iota(given.begin(), given.end(), size_t{0});
    if (certificate.empty() || chain.size() > kMaxOrderedChain) return given;
    CertificateOwner leaf = readDer(certificate);
    if (!leaf) return given;
    std::vector<CertificateOwner> read;
    // An entry that does not parse stays as null, keeping read's indexes equal to chain's; the
    // walk skips it and it ends among the leftovers.
    for (const std::string& der : chain) read.push_back(readDer(der));

    std::vector<size_t> order;
    std::vector<bool> placed(chain.size());
    X509* current = leaf.get();
    // A self-issued certificate is the top of its path.
    while (!issued(current, current)) {
        size_t next = chain.size();
        // The first match in the given order wins. Skipping placed entries also ends the walk when
        // two certificates issue each other.
        for (size_t i = 0; i < chain.size() && next == chain.size(); ++i)
            if (!placed[i] && read[i] && issued(read[i].get(), current)) next = i;
        if (next == chain.size()) break;
        placed[next] = true;
        order.push_back(next);
        current = read[next].get();
    }
    for (size_t i = 0; i < chain.size(); ++i)
        if (!placed[i]) order.push_back(i);
    // X509_check_issued leaves its reasons on the queue.
    ERR_clear_error();
    return order;
}
