// RFC 8555 §6.2's request bodies: a flattened JWS (RFC 7515 §7.2.2) whose
// protected header carries the algorithm, the account (its key as "jwk", or
// its URL as "kid"), the nonce and the URL.
#pragma once

#include <string>
#include <string_view>

#include <openssl/evp.h>

// The signature of the JWS signing input with the key, in JWS's form: RSA's
// PKCS#1 v1.5 signature with SHA-256; for ECDSA the raw r||s, each padded to
// the curve's size (RFC 7518 §3.4), never the DER form libcrypto gives.
// Empty when the key cannot sign.
std::string jwsSignature(EVP_PKEY* key, std::string_view input);

// The text as a JSON string, quotes included (RFC 8259 §7).
std::string jsonString(std::string_view text);

struct JwsRequest {
    std::string_view kid;      // the account's URL; empty: the key itself, as "jwk"
    std::string_view url;
    std::string_view nonce;
    std::string_view payload;  // JSON text; empty: POST-as-GET, an empty payload
};

// The flattened JWS body; empty when the key is none jwsAlgorithm takes or
// it cannot sign.
std::string flattenedJws(EVP_PKEY* key, const JwsRequest& request);
