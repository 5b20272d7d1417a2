#include "Inspection.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>

namespace pwcli {
namespace {

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};
void freeBio(BIO* bio) { BIO_free(bio); }
using BioOwner = std::unique_ptr<BIO, Deleter<freeBio>>;
using CertificateOwner = std::unique_ptr<X509, Deleter<X509_free>>;
using ObjectOwner = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>>;
using Pkcs12Owner = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;
void freeUtf8(unsigned char* text) { OPENSSL_free(text); }
using Utf8Owner = std::unique_ptr<unsigned char, Deleter<freeUtf8>>;

// P12_TO_PEM's limit on one derivation's iterations (docs/commands.md).
constexpr long kMacIterationsChecked = 1'000'000;

BioOwner memoryBio(std::string_view bytes) {
    if (bytes.size() > INT_MAX) return nullptr;
    return BioOwner(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

size_t characters(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string caseChanged(std::string_view name, int (*change)(int)) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return out;
}

// The rule the library most likely applied to leave the entry out.
std::string likelyRule(const std::string& name, const std::string& value) {
    if (name.empty() || value.empty()) return "an entry needs both a name and a value";
    const ObjectOwner object(OBJ_txt2obj(name.c_str(), 0));
    if (!object) {
        std::string rule = "names are case-sensitive short or long names (CN, commonName) or dotted numbers (2.5.4.3)";
        for (const auto& other : {caseChanged(name, ::toupper), caseChanged(name, ::tolower)})
            if (other != name && OBJ_txt2nid(other.c_str()) != NID_undef) return rule + "; did you mean " + other + "?";
        return rule;
    }
    const int nid = OBJ_obj2nid(object.get());
    const char* shortName = nid == NID_undef ? name.c_str() : OBJ_nid2sn(nid);
    if (const ASN1_STRING_TABLE* limits = nid == NID_undef ? nullptr : ASN1_STRING_TABLE_get(nid)) {
        const size_t length = characters(value);
        const long low = limits->minsize, high = limits->maxsize;
        const bool tooShort = low > 0 && length < static_cast<size_t>(low);
        const bool tooLong = high > 0 && length > static_cast<size_t>(high);
        if (tooShort || tooLong) {
            std::string rule = std::string(shortName) + " takes ";
            if (low == high) rule += "exactly " + std::to_string(low);
            else if (low > 1 && high > 0) rule += std::to_string(low) + " to " + std::to_string(high);
            else if (high > 0) rule += "at most " + std::to_string(high);
            else rule += "at least " + std::to_string(low);
            return rule + (low == high && low == 2 && nid == NID_countryName ? " letters (a country code)" : " characters") +
                   ", not " + std::to_string(length);
        }
    }
    return std::string("the library refused this value for ") + shortName;
}

}  // namespace

std::vector<std::string> missingSubjectEntries(std::string_view certificatePem, const SubjectPairs& asked) {
    std::vector<std::string> missing;
    const BioOwner bio = memoryBio(certificatePem);
    const CertificateOwner certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    const X509_NAME* subject = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
    const int count = subject ? X509_NAME_entry_count(subject) : 0;
    int next = 0;
    for (const auto& [name, value] : asked) {
        bool found = false;
        const ObjectOwner object(name.empty() ? nullptr : OBJ_txt2obj(name.c_str(), 0));
        if (object && next < count) {
            const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, next);
            unsigned char* raw = nullptr;
            const int length = ASN1_STRING_to_UTF8(&raw, X509_NAME_ENTRY_get_data(entry));
            const Utf8Owner text(raw);
            found = OBJ_cmp(X509_NAME_ENTRY_get_object(entry), object.get()) == 0 && length >= 0 &&
                    std::string_view(reinterpret_cast<const char*>(raw), static_cast<size_t>(length)) == value;
        }
        if (found) {
            ++next;
            continue;
        }
        // A value too long to show in full is shortened in the message.
        const std::string shown = value.size() > 40 ? value.substr(0, 32) + "... (" + std::to_string(value.size()) + " bytes)" : value;
        missing.push_back(name + "=" + shown + ": " + likelyRule(name, value));
    }
    ERR_clear_error();
    return missing;
}

std::string containerFailure(std::string_view file, std::string_view bytes, const std::string& password,
                             bool emptyPasswordByDefault) {
    const std::string name(file);
    const auto text = bytes.substr(std::min(bytes.size(), bytes.find_first_not_of(" \t\r\n")));
    if (text.starts_with("-----BEGIN "))
        return name + " is PEM text, not a DER PKCS#12 container; for a certificate and its key, make one with "
                      "'openssl pkcs12 -export -in cert.pem -inkey key.pem -out " + name + ".p12'";
    // Decoded from the bytes in place: through a BIO the library would read
    // them into a buffer of its own first, a copy more of the file.
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
    const Pkcs12Owner p12(bytes.size() <= INT_MAX ? d2i_PKCS12(nullptr, &der, static_cast<long>(bytes.size())) : nullptr);
    ERR_clear_error();
    if (!p12) {
        const bool base64 = !text.empty() && text.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n") == std::string_view::npos;
        if (base64)
            return name + " is base64 text, not the DER a container is stored as; decode it with "
                          "'openssl base64 -d -in " + name + " -out " + name + ".der'";
        return name + " is not a PKCS#12 container (a damaged or cut file, or a file of another kind)";
    }
    const bool hasMac = PKCS12_mac_present(p12.get());
    const std::string byDefault =
        emptyPasswordByDefault
            ? "; no password option was given and standard input is no terminal, so the empty password was tried"
            : "";
    if (hasMac) {
        // The MAC is checked here only within the count P12_TO_PEM admits, so
        // that a hostile container cannot hold the command line either.
        const ASN1_INTEGER* iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12.get());
        const long count = iterations ? ASN1_INTEGER_get(iterations) : 1;
        if (count < 0 || count > kMacIterationsChecked)
            return "the container's MAC asks for " + (count < 0 ? std::string("more") : std::to_string(count)) +
                   " iterations, past the limits on work P12_TO_PEM holds a container to (docs/commands.md)";
        const bool matches = PKCS12_verify_mac(p12.get(), password.c_str(), -1) ||
                             (password.empty() && PKCS12_verify_mac(p12.get(), nullptr, 0));
        ERR_clear_error();
        if (!matches) return "the password does not match the container's MAC (a wrong password)" + byDefault;
    }
    // Telling the rest apart would mean decrypting the container again,
    // with work only the plug-in bounds.
    if (!hasMac)
        return "the container has no MAC, so the password could not be checked: its contents did not open with it "
               "(a wrong password), or it holds no private key, or it passes the limits on work and size "
               "(docs/commands.md)" + byDefault;
    return "the password matches, but no private key came back: the container holds none (certificates only), "
           "its contents could not be read, or it passes the limits on work and size (docs/commands.md)";
}

}  // namespace pwcli
