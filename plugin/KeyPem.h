// The PEM forms of the keys the commands hand out, written in one place: an
// RSA key (rsaEncryption) in PKCS#1, as the plug-in has always written it;
// a key of any other kind in PKCS#8 (private) and SubjectPublicKeyInfo
// (public), the one form that holds every kind (an RSA-PSS key's
// restriction, EC, Ed25519) and that every TLS stack reads.
#pragma once

#include <string>

#include <openssl/evp.h>

// Unencrypted: "RSA PRIVATE KEY" or "PRIVATE KEY". Empty when it cannot be written.
std::string privateKeyPem(EVP_PKEY* key);

// "RSA PUBLIC KEY" or "PUBLIC KEY". Empty when it cannot be written.
std::string publicKeyPem(EVP_PKEY* key);

// Whether the key is written in PKCS#1: an rsaEncryption key.
bool writtenAsPkcs1(const EVP_PKEY* key);
