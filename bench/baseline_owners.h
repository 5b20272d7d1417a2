// Owners and the PEM capture for the baseline: the toolbox's, nothing but
// libcrypto's free functions and a memory BIO written by a PEM writer.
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
#include "PemText.h"

namespace baseline {

using Bignum = BignumOwner;
using Rsa = RsaOwner;
using Pkey = PkeyOwner;
using Request = RequestOwner;
using Certificate = CertificateOwner;
using CertificateStack = CertificateStackOwner;
using Pkcs12 = Pkcs12Owner;
using Bio = BioOwner;

}  // namespace baseline
