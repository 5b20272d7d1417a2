// The key pairs the certificate commands make, of each kind the commands
// take (facts/KeyKinds.h), in one place.
#pragma once

#include "KeyKinds.h"
#include "OpenSSLOwners.h"

// A fresh key pair: RSA of kind.bits with the public exponent 65537, or an
// EC key on the kind's curve (named in the encodings, points uncompressed).
// Null when the library refuses it (an RSA size outside 512 to 16384).
//
// Made with libcrypto's key functions of its 1.1 interface: such a key is
// written out (PEM, the request's and the certificate's public key) by the
// algorithm's own encoders, where a provider key would build one of
// OpenSSL 3.0's encoders for each, and each build takes process-wide locks.
PkeyOwner generateKeyPair(const pwfacts::KeyKind& kind);
