// Owners for the certificate-extension objects of MAKE_SERVER_CERTIFICATE,
// beside the general ones of OpenSSLOwners.h.
#pragma once

#include <openssl/x509v3.h>

#include "OpenSSLOwners.h"

// Frees the extensions along with the stack that holds them; freeing the stack alone would leak
// each one. The wrapper gives the two-argument library call the single-argument form that
// OpenSSLDeleter is given for the other types. An extension needed after the owner goes must be
// copied first, as X509_add_ext does.
inline void freeExtensionStack(STACK_OF(X509_EXTENSION)* extensions) {
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}

using GeneralNameOwner = std::unique_ptr<GENERAL_NAME, OpenSSLDeleter<GENERAL_NAME_free>>;
using GeneralNamesOwner = std::unique_ptr<GENERAL_NAMES, OpenSSLDeleter<GENERAL_NAMES_free>>;
using ExtensionStackOwner = std::unique_ptr<STACK_OF(X509_EXTENSION), OpenSSLDeleter<freeExtensionStack>>;
using BasicConstraintsOwner = std::unique_ptr<BASIC_CONSTRAINTS, OpenSSLDeleter<BASIC_CONSTRAINTS_free>>;
using BitStringOwner = std::unique_ptr<ASN1_BIT_STRING, OpenSSLDeleter<ASN1_BIT_STRING_free>>;
using OctetStringOwner = std::unique_ptr<ASN1_OCTET_STRING, OpenSSLDeleter<ASN1_OCTET_STRING_free>>;
using ExtendedKeyUsageOwner = std::unique_ptr<EXTENDED_KEY_USAGE, OpenSSLDeleter<EXTENDED_KEY_USAGE_free>>;
using AuthorityKeyIdOwner = std::unique_ptr<AUTHORITY_KEYID, OpenSSLDeleter<AUTHORITY_KEYID_free>>;
