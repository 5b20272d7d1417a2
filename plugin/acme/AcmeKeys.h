// The keys of the ACME commands: made, written as PEM, and described as RFC
// 7517's JSON Web Key with the JWS algorithm that signs with them.
#pragma once

#include <string>
#include <string_view>

#include "AcmeLimits.h"
#include "OpenSSLOwners.h"

// A fresh key pair of the kind; null when the library cannot make it.
PkeyOwner makeAcmeKey(const pwfacts::AcmeKeyKind& kind);

// The unencrypted PEM of a private key: PKCS#1 "RSA PRIVATE KEY" for an RSA
// key, as every command of the plug-in writes RSA keys; PKCS#8 "PRIVATE KEY"
// for an EC key, the form every TLS stack reads. Empty when it cannot be written.
std::string acmePrivateKeyPem(EVP_PKEY* key);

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
