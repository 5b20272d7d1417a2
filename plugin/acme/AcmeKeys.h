// The keys of the ACME commands (made by KeyPairs.h, written by KeyPem.h),
// described as RFC 7517's JSON Web Key with the JWS algorithm that signs
// with them.
#pragma once

#include <string>
#include <string_view>

#include "OpenSSLOwners.h"

// How the key signs a request (RFC 7518): "ES256" for P-256, "ES384" for
// P-384, "RS256" for RSA of at least 2048 bits; empty for any other key,
// which the commands refuse.
std::string_view jwsAlgorithm(EVP_PKEY* key);

// The public key as a JWK in RFC 7638's form, members in lexicographic order
// and no white space: the text whose SHA-256 is the key's thumbprint, and
// the "jwk" of a new account's header. Empty for a key jwsAlgorithm refuses.
std::string jwkText(EVP_PKEY* key);

// base64url (RFC 4648 §5) without padding.
std::string base64Url(std::string_view bytes);
