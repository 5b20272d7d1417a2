// Turns libcrypto's PEM output into text: the writer prints into a memory
// BIO and the text is taken from the BIO's bytes. A text value is touched
// only when the writer succeeded and produced something.
#pragma once

#include <string>
#include <utility>

#include <openssl/bio.h>

#include "C_TEXT.h"
#include "OpenSSLOwners.h"

// The bytes held by a memory BIO; empty when it holds none.
std::string memoryBioText(BIO* bio);

// write(BIO*) is a PEM writer bound to its object; it answers 0 on failure.
// Its output, or empty when it failed or wrote nothing.
template <class Writer>
std::string pemText(Writer&& write) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) == 0) return {};
    return memoryBioText(bio.get());
}

// Sets target from the writer's output; nothing when it failed or wrote nothing.
template <class Writer>
void capturePem(C_TEXT& target, Writer&& write) {
    const std::string text = pemText(std::forward<Writer>(write));
    if (text.empty()) return;
    target.setUTF8String(CUTF8String(text.data(), text.size()));
}
