/*
 * Turns an authority's certificate file into the forms the trust stores need, and recognises it
 * again in their texts. The certificate is parsed and checked first, and its PEM, base64, DER and
 * tag all come from that one parsed object, so they agree with each other whatever else the file
 * holds.
 */
#include "Anchor.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "AuthorityFiles.h"

namespace pwcli {
namespace {

std::string withoutSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

}  // namespace

Anchor readAnchor(Subcommand about, const std::string& folder) {
    Anchor anchor;
    anchor.folder = folder;
    const std::string file = (std::filesystem::path(folder) / std::string(kAuthorityCertificateFile)).string();
    const CertificateOwner certificate = readCertificatePem(readAuthorityCertificate(about, folder, true));
    if (!certificate) throw UsageError(about, file + " holds no PEM certificate");
    if (const std::string fault = authorityCertificateFault(file, certificate.get()); !fault.empty())
        throw UsageError(about, fault + "; only an authority's certificate is trusted here");
    const BioOwner bio(BIO_new(BIO_s_mem()));
    char* data = nullptr;
    if (!bio || PEM_write_bio_X509(bio.get(), certificate.get()) != 1) throw UsageError(about, "cannot write " + file + " as PEM");
    const long size = BIO_get_mem_data(bio.get(), &data);
    anchor.pem.assign(data, static_cast<size_t>(size));
    // Drops what libcrypto left in its error queue, so that a later failure does not report an old
    // error.
    ERR_clear_error();
    const std::string noSpace = withoutSpace(anchor.pem);
    const std::string begin = "-----BEGINCERTIFICATE-----", end = "-----ENDCERTIFICATE-----";
    // With all white space gone, the text is 26 characters of begin marker, the base64, then 24 of
    // end marker.
    anchor.base64 = noSpace.substr(begin.size(), noSpace.size() - begin.size() - end.size());
    // Has to start as null: i2d_X509 then allocates the buffer itself, which OPENSSL_free releases
    // below.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) throw UsageError(about, "cannot encode " + file);
    anchor.der.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    anchor.facts = certificateFacts(certificate.get());
    // A fingerprint "AB:CD:EF:..." gives "abcdef...", so the 16 digits stand for its first 8
    // bytes.
    for (const char c : anchor.facts.fingerprint)
        if (c != ':' && anchor.tag.size() < 16) anchor.tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return anchor;
}

bool holdsAnchor(std::string_view text, const Anchor& anchor) {
    return withoutSpace(text).find(anchor.base64) != std::string::npos;
}

}  // namespace pwcli
