// Owners for the libcrypto objects the command line reads the plug-in's
// outputs with: each frees its object with the library's own free function.
#pragma once

#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pwcli {

template <auto Free>
struct CryptoDeleter {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};

// These free functions answer a status or are macros; the owners have no use for either.
inline void freeBio(BIO* bio) { BIO_free(bio); }
inline void freeNames(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }
inline void freeUtf8(unsigned char* text) { OPENSSL_free(text); }
inline void freeExtensions(STACK_OF(X509_EXTENSION)* extensions) {
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}

using BioOwner = std::unique_ptr<BIO, CryptoDeleter<freeBio>>;
using CertificateOwner = std::unique_ptr<X509, CryptoDeleter<X509_free>>;
using PkeyOwner = std::unique_ptr<EVP_PKEY, CryptoDeleter<EVP_PKEY_free>>;
using NameOwner = std::unique_ptr<X509_NAME, CryptoDeleter<X509_NAME_free>>;
using NamesOwner = std::unique_ptr<GENERAL_NAMES, CryptoDeleter<freeNames>>;
using ObjectOwner = std::unique_ptr<ASN1_OBJECT, CryptoDeleter<ASN1_OBJECT_free>>;
using IntegerOwner = std::unique_ptr<ASN1_INTEGER, CryptoDeleter<ASN1_INTEGER_free>>;
using Utf8Owner = std::unique_ptr<unsigned char, CryptoDeleter<freeUtf8>>;
using RequestOwner = std::unique_ptr<X509_REQ, CryptoDeleter<X509_REQ_free>>;
using ExtensionsOwner = std::unique_ptr<STACK_OF(X509_EXTENSION), CryptoDeleter<freeExtensions>>;
using NameConstraintsOwner = std::unique_ptr<NAME_CONSTRAINTS, CryptoDeleter<NAME_CONSTRAINTS_free>>;

// A read-only memory BIO over bytes; none for more than a BIO can hold.
inline BioOwner memoryBio(std::string_view bytes) {
    if (bytes.size() > INT_MAX) return nullptr;
    return BioOwner(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The first certificate in PEM text; none when there is none.
inline CertificateOwner readCertificatePem(std::string_view pem) {
    const BioOwner bio = memoryBio(pem);
    CertificateOwner certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return certificate;
}

// A certificate's time as "2027-01-04 22:10:03 UTC"; "?" when unreadable.
inline std::string timeText(const ASN1_TIME* time) {
    std::tm tm{};
    char text[32];
    if (!time || !ASN1_TIME_to_tm(time, &tm) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
        return "?";
    return text;
}

}  // namespace pwcli
