// Reading the PEM texts a command is given into libcrypto's objects. An encrypted key is refused, never asked about: a pass phrase
// prompt would read from the host's terminal.
#pragma once

#include <optional>
#include <vector>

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

// Every certificate of a text, in order: each PEM block of it must be an
// unencrypted CERTIFICATE that reads whole (text around the blocks is
// passed over, as openssl passes over what its own dumps print there).
// Nothing when a block is anything else or is damaged, or when the text
// holds no block but other than white space; an empty list for an empty
// text.
std::optional<std::vector<CertificateOwner>> readCertificates(C_TEXT& text);

// The text's UTF-8 when it converts whole (isWholeText); nothing otherwise.
std::optional<CUTF8String> wholeUtf8(const C_TEXT& text);
