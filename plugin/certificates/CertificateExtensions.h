// The pieces of the issued certificates that commands 3 to 5 share: the
// serial number and the extensions, each added in one place. Each answers
// false when the library could not add it; the certificate is then not
// issued.
#pragma once

#include <initializer_list>

#include <openssl/x509.h>

#include "KeyKinds.h"

// A positive random serial number in at most 20 octets.
bool setRandomSerial(X509* certificate);

// basicConstraints, critical: an end entity (CA:FALSE), or an authority that
// issues end entities only (CA:TRUE, pathLenConstraint 0).
bool addBasicConstraints(X509* certificate, bool authority);

// keyUsage with these bits (KeyUsage's bit numbers, RFC 5280), critical.
bool addKeyUsage(X509* certificate, std::initializer_list<int> bits);

// extendedKeyUsage with these purposes (NID_server_auth, NID_client_auth).
bool addExtendedKeyUsage(X509* certificate, std::initializer_list<int> purposes);

// subjectKeyIdentifier, the SHA-1 of the certificate's public key.
bool addSubjectKeyId(X509* certificate);

// authorityKeyIdentifier with only the key identifier of issuer: its own
// subjectKeyIdentifier where it has one, otherwise the SHA-1 of its public
// key. issuer may be the certificate itself (self-signed).
bool addAuthorityKeyId(X509* certificate, X509* issuer);

// What follows the alternative names in the certificate of a TLS server or
// client: basicConstraints CA:FALSE; keyUsage digitalSignature (TLS 1.3,
// ECDHE), and keyEncipherment for a server's rsaEncryption key (RSA key
// exchange, which only a server's RSA key takes part in); extendedKeyUsage
// serverAuth and clientAuth for a server, clientAuth alone for a client;
// the subject's and the authority's key identifiers.
bool addTlsExtensions(X509* certificate, X509* issuer, pwfacts::CertificateUse use);
