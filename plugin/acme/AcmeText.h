// What the ACME commands share in reading their texts and writing them back.
#pragma once

#include <string>

#include "C_TEXT.h"
#include "OpenSSLOwners.h"

// The text's UTF-8 bytes when they are at most limit bytes; nothing otherwise.
bool textWithin(const C_TEXT& text, size_t limit, std::string& bytes);

// The account (or certificate) key of a PEM text, when it is one the
// commands sign with (jwsAlgorithm); null otherwise, and for an encrypted key.
PkeyOwner readAcmeKey(C_TEXT& text);

// Sets the text from bytes; nothing for empty bytes.
void setText(C_TEXT& target, const std::string& bytes);
