// Owners and the PEM capture for the baseline: a memory BIO written by a PEM
// writer, its bytes taken as the result.
#pragma once

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace baseline {

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};

inline void freeChain(STACK_OF(X509)* chain) { sk_X509_pop_free(chain, X509_free); }
inline void freeBio(BIO* bio) { BIO_free(bio); }

using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Rsa = std::unique_ptr<RSA, Deleter<RSA_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Request = std::unique_ptr<X509_REQ, Deleter<X509_REQ_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using CertificateStack = std::unique_ptr<STACK_OF(X509), Deleter<freeChain>>;
using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;
using Bio = std::unique_ptr<BIO, Deleter<freeBio>>;

// Empty when the BIO cannot be made, the writer fails or writes nothing.
template <class Writer>
std::string capture(Writer&& write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) == 0) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || data == nullptr) return {};
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace baseline
