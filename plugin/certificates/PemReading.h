// Reading the PEM texts a certificate command is given back into libcrypto's
// objects. An encrypted key is refused, never asked about: a pass phrase
// prompt would read from the host's terminal.
#pragma once

#include "C_TEXT.h"
#include "OpenSSLOwners.h"

// A read-only memory BIO over the UTF-8 form of a text. The bytes must
// outlive the BIO.
BioOwner openText(C_TEXT& text, CUTF8String& bytes);

// The first private key of the text; null when there is none or it is
// encrypted.
PkeyOwner readPrivateKey(C_TEXT& text);

// The first certificate of the text; null when there is none.
CertificateOwner readCertificate(C_TEXT& text);
