// Owners for libcrypto objects: each frees its object with the library's own
// free function, so that any early return releases exactly what has been
// made. Header-only; the plug-in, the command line, the tests, the fuzz
// targets and the benchmarks all use these.
#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

template <auto Free>
struct OpenSSLDeleter {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};

// The owner of a T freed by Free, for the objects without a name below.
template <class T, auto Free>
using OpenSSLOwner = std::unique_ptr<T, OpenSSLDeleter<Free>>;

// These free functions answer a status, or are macros, or free a stack and
// what is on it; the owners have no use for the status.
inline void freeBio(BIO* bio) {
    BIO_free(bio);
}
inline void freeBytes(unsigned char* bytes) {
    OPENSSL_free(bytes);
}
inline void freeCertificateStack(STACK_OF(X509)* certificates) {
    sk_X509_pop_free(certificates, X509_free);
}
inline void freeExtensionStack(STACK_OF(X509_EXTENSION)* extensions) {
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}

using BioOwner = OpenSSLOwner<BIO, freeBio>;
// Bytes that libcrypto allocated (an i2d encoding, a UTF-8 copy).
using BytesOwner = OpenSSLOwner<unsigned char, freeBytes>;
using BignumOwner = OpenSSLOwner<BIGNUM, BN_free>;
// RSA objects are libcrypto's 1.1 interface, which the plug-in uses and the
// command line, on 3.0's, does not: the free function is called quietly in
// a function of its own (clang would judge its use inside the owner's
// template, outside these lines).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline void freeRsa(RSA* rsa) {
    RSA_free(rsa);
}
#pragma GCC diagnostic pop
using RsaOwner = OpenSSLOwner<RSA, freeRsa>;
using PkeyOwner = OpenSSLOwner<EVP_PKEY, EVP_PKEY_free>;
using RequestOwner = OpenSSLOwner<X509_REQ, X509_REQ_free>;
using CertificateOwner = OpenSSLOwner<X509, X509_free>;
using CertificateStackOwner = OpenSSLOwner<STACK_OF(X509), freeCertificateStack>;
using Pkcs12Owner = OpenSSLOwner<PKCS12, PKCS12_free>;
using ProviderOwner = OpenSSLOwner<OSSL_PROVIDER, OSSL_PROVIDER_unload>;
using NameOwner = OpenSSLOwner<X509_NAME, X509_NAME_free>;
using ObjectOwner = OpenSSLOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
using IntegerOwner = OpenSSLOwner<ASN1_INTEGER, ASN1_INTEGER_free>;
using BitStringOwner = OpenSSLOwner<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using OctetStringOwner = OpenSSLOwner<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using AlgorithmOwner = OpenSSLOwner<X509_ALGOR, X509_ALGOR_free>;

// Certificate extensions.
using GeneralNameOwner = OpenSSLOwner<GENERAL_NAME, GENERAL_NAME_free>;
using GeneralNamesOwner = OpenSSLOwner<GENERAL_NAMES, GENERAL_NAMES_free>;
using ExtensionStackOwner = OpenSSLOwner<STACK_OF(X509_EXTENSION), freeExtensionStack>;
using BasicConstraintsOwner = OpenSSLOwner<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using ExtendedKeyUsageOwner = OpenSSLOwner<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using AuthorityKeyIdOwner = OpenSSLOwner<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using NameConstraintsOwner = OpenSSLOwner<NAME_CONSTRAINTS, NAME_CONSTRAINTS_free>;
