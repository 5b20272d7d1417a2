// Owners for libcrypto objects: each frees its object with the library's own
// free function, so any early return releases exactly what has been made.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

template <auto Free>
struct OpenSSLDeleter {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};

// The chain of PKCS12_parse: the stack and every certificate on it.
inline void freeCertificateStack(STACK_OF(X509)* chain) {
    sk_X509_pop_free(chain, X509_free);
}

// BIO_free answers a status; the owner has no use for it.
inline void freeBio(BIO* bio) {
    BIO_free(bio);
}

using BignumOwner = std::unique_ptr<BIGNUM, OpenSSLDeleter<BN_free>>;
using RsaOwner = std::unique_ptr<RSA, OpenSSLDeleter<RSA_free>>;
using PkeyOwner = std::unique_ptr<EVP_PKEY, OpenSSLDeleter<EVP_PKEY_free>>;
using RequestOwner = std::unique_ptr<X509_REQ, OpenSSLDeleter<X509_REQ_free>>;
using CertificateOwner = std::unique_ptr<X509, OpenSSLDeleter<X509_free>>;
using CertificateStackOwner = std::unique_ptr<STACK_OF(X509), OpenSSLDeleter<freeCertificateStack>>;
using Pkcs12Owner = std::unique_ptr<PKCS12, OpenSSLDeleter<PKCS12_free>>;
using BioOwner = std::unique_ptr<BIO, OpenSSLDeleter<freeBio>>;
using ProviderOwner = std::unique_ptr<OSSL_PROVIDER, OpenSSLDeleter<OSSL_PROVIDER_unload>>;
