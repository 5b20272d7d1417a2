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

#include "OpenSSLOwners.h"

namespace baseline {

// The plug-in's own owners: nothing but libcrypto's free functions.
using Bignum = BignumOwner;
using Rsa = RsaOwner;
using Pkey = PkeyOwner;
using Request = RequestOwner;
using Certificate = CertificateOwner;
using CertificateStack = CertificateStackOwner;
using Pkcs12 = Pkcs12Owner;
using Bio = BioOwner;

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
