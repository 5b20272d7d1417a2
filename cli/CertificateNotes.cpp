/*
 * Compares the settings asked for, and the certificates that came back, with limits that clients
 * are known to apply, and words what it finds. The note and announce functions write through
 * reportLine and return nothing, while the cause functions only build text for the caller to
 * report. Certificates are parsed afresh from PEM in each function that needs them, and no state
 * is kept between calls.
 */
#include "CertificateNotes.h"

#include <unistd.h>


#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "CertificateLimits.h"
#include "CryptoOwners.h"
#include "DigestTable.h"
#include "Report.h"

namespace pwcli {
namespace {

using pwfacts::kMaxKeyBits;
using pwfacts::kMinKeyBits;
constexpr int32_t kSlowKeyBits = 4096;
constexpr int32_t kAuthoritiesMinKeyBits = 2048;
constexpr int32_t kOpenSslMinKeyBits = 1024;  // security level 1, the lowest that checks keys at all
constexpr int64_t kAppleMaxServerSeconds = 825 * 86400LL;
constexpr int64_t kStartsEarlierSeconds = 3600;  // the plug-in's server certificates start an hour early

// Folds only A to Z, whatever the locale, so "Example.COM" equals "example.com" while bytes
// outside ASCII must match exactly. The size check comes first because the loop indexes both views
// by a's length.
bool equalButForCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A view into the string's own bytes, valid only as long as the object that holds it. The length
// is taken from the string, so an embedded zero byte does not cut it short.
std::string_view stringOf(const ASN1_STRING* string) {
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)), static_cast<size_t>(ASN1_STRING_length(string))};
}

}  // namespace

void noteWeakSettings(std::string_view subcommand, int32_t digest, int32_t bits, SignedBy by) {
    const std::string name(digestName(digest));
    // This test must come first: the table is indexed by digest in the next branch, and a code
    // such as 9 would read past its eight entries. The name is already sha256 in that case.
    if (!isDigestCode(digest))
        reportLine(subcommand, "note: digest code " + std::to_string(digest) +
                                   " is none of 0 to 7; the command signs with " + name);
    else if (kDigests[static_cast<size_t>(digest)].weak)
        reportLine(subcommand,
                   by == SignedBy::Itself
                       ? "note: public certificate authorities and linters refuse " + name +
                             " signatures; clients that trust this certificate itself do not check its own "
                             "signature and mostly accept it"
                       : "note: clients check the authority's " + name +
                             " signature on this certificate and mostly refuse it (OpenSSL: CA signature digest "
                             "algorithm too weak); public certificate authorities and linters refuse it too");
    // Below kMinKeyBits the library makes no key, so there is nothing to warn about. A 1024-bit
    // key gets the OpenSSL wording, a 1023-bit one (if the minimum lets it through) the stronger
    // one, and 2048 bits none. This is independent of the digest note, so one run can give both.
    if (bits >= kMinKeyBits && bits < kAuthoritiesMinKeyBits)
        reportLine(subcommand, "note: public certificate authorities and linters refuse RSA keys under 2048 bits, "
                               "such as this " + std::to_string(bits) + "-bit one; " +
                                   (bits >= kOpenSslMinKeyBits
                                        ? "clients that trust the certificate mostly accept it, but OpenSSL at "
                                          "security level 2 (Debian's default) refuses it, even to serve it"
                                        : "most clients refuse keys under 1024 bits even when they trust the "
                                          "certificate"));
}

void noteServerValidity(std::string_view subcommand, int32_t days) {
    // Days out of range issue no certificate at all: that is what the run says.
    if (!validityCause(days).empty()) return;
    // 824 days and the hour make 71,197,200 seconds, under the limit of 71,280,000; 825 days and
    // the hour make 71,283,600 and get the note. The LL keeps the product in 64 bits, since 32
    // bits would overflow from 24,856 days on.
    if (days * 86400LL + kStartsEarlierSeconds > kAppleMaxServerSeconds)
        reportLine(subcommand, "note: the certificate is valid for " + std::to_string(days) +
                                   " days and the hour before; Apple's platforms (macOS, iOS) refuse TLS server "
                                   "certificates valid for more than 825 days (--days 824 or fewer)");
}

void noteOutlivesAuthority(std::string_view subcommand, std::string_view certificatePem,
                           std::string_view authorityPem) {
    const CertificateOwner certificate = readCertificatePem(certificatePem);
    const CertificateOwner authority = readCertificatePem(authorityPem);
    // A text without a readable certificate gives no note; only the first certificate of each text
    // is compared.
    if (!certificate || !authority) return;
    const ASN1_TIME* ends = X509_get0_notAfter(certificate.get());
    const ASN1_TIME* authorityEnds = X509_get0_notAfter(authority.get());
    // Strictly later: equal ends give no note, and neither does a failed comparison, which answers
    // -2.
    if (ASN1_TIME_compare(ends, authorityEnds) > 0)
        reportLine(subcommand, "note: the certificate is valid until " + timeText(ends) + ", but its authority only "
                               "until " + timeText(authorityEnds) +
                                   ": clients refuse it from then on (a new authority, or fewer --days)");
}

std::vector<std::string> commonNamesOutsideAltNames(std::string_view certificatePem) {
    const BioOwner bio = memoryBio(certificatePem);
    CertificateOwner certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate) return {};
    // Null when the certificate has no alternative names; the loop below checks for that, and
    // every common name then ends up in the result.
    const NamesOwner names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
    std::vector<std::string> outside;
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    // The search starts after the position it is given, so -1 begins at the first entry and each
    // hit is passed back to find the next; a negative answer ends the loop.
    for (int at = -1; (at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) >= 0;) {
        const std::string_view commonName = stringOf(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
        // Compares the text as an IP address with the certificate's address entries. Text that is
        // no address gives a negative answer, hence the test for exactly 1.
        bool found = X509_check_ip_asc(certificate.get(), std::string(commonName).c_str(), 0) == 1;
        for (int i = 0; !found && names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
            int type = 0;
            const auto* value = static_cast<const ASN1_STRING*>(
                GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names.get(), i), &type));
            found = (type == GEN_DNS || type == GEN_EMAIL) && equalButForCase(stringOf(value), commonName);
        }
        // Copied, as commonName points into the certificate, which is freed on return.
        if (!found) outside.emplace_back(commonName);
    }
    return outside;
}

// Silent when stderr is redirected, so logs and scripts do not collect the line.
void announceSlowKey(std::string_view subcommand, int32_t bits) {
    // Larger sizes than the library takes are refused at once: nothing to wait for.
    if (bits >= kSlowKeyBits && bits <= kMaxKeyBits && isatty(STDERR_FILENO))
        reportLine(subcommand, "generating a " + std::to_string(bits) + "-bit RSA key; this may take a while");
}

std::string keyRefusedCause(int32_t bits) {
    return "the library refused the key size of " + std::to_string(bits) + " bits (it takes " +
           std::to_string(kMinKeyBits) + " to " + std::to_string(kMaxKeyBits) + ") or could not make the key";
}

// An empty result means in range, and noteServerValidity relies on that. Negative days are
// accepted down to the same bound.
std::string validityCause(int32_t days) {
    constexpr int32_t kMaxDays = pwfacts::kMaxValidityDays;
    if (days >= -kMaxDays && days <= kMaxDays) return {};
    return "the validity of " + std::to_string(days) + " days is out of range (-" + std::to_string(kMaxDays) +
           " to " + std::to_string(kMaxDays) + ")";
}

std::string signingCause(int32_t digest, int32_t bits) {
    // digestName gives sha256 for a code outside the table, matching what the command signs with.
    return "the library would not sign with " + std::string(digestName(digest)) + " and a " + std::to_string(bits) +
           "-bit key" +
           (digest == pwfacts::digestCode("mdc2") ? " (this libcrypto may be built without MDC-2)"
                                                  : " (the key may be too small for the digest)");
}

std::string ecdsaSigningCause(int32_t digest, std::string_view curve) {
    return "the library would not sign with " + std::string(digestName(digest)) + " and an ECDSA " +
           std::string(curve) + " key (ECDSA signs with sha1, sha224, sha256, sha384 and sha512 only)";
}

}  // namespace pwcli
