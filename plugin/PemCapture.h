// Turns libcrypto's PEM output into text: the writer prints into a memory
// BIO and the text is taken from the BIO's bytes. A text value is touched
// only when the writer succeeded and produced something.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <openssl/bio.h>

#include "C_TEXT.h"
#include "OpenSSLOwners.h"

// A PEM block of DER bytes, as libcrypto's PEM writers print it (64
// characters a line); empty for no bytes. Written here rather than through a
// memory BIO: every BIO made and freed takes the process-wide write lock of
// libcrypto's extra-data table, which calls from several threads would
// queue on.
std::string pemBlock(const char* label, std::string_view der);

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

// Sets target from PEM text made already; nothing when it is empty.
void setPemText(C_TEXT& target, const std::string& text);

// Sets target from the writer's output; nothing when it failed or wrote nothing.
template <class Writer>
void capturePem(C_TEXT& target, Writer&& write) {
    setPemText(target, pemText(std::forward<Writer>(write)));
}
