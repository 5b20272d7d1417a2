// Turns libcrypto's PEM output into a text value: the writer prints into a
// memory BIO and the text is set from the BIO's bytes. The text is touched
// only when the writer succeeded and produced something.
#pragma once

#include <openssl/bio.h>

#include "C_TEXT.h"
#include "OpenSSLOwners.h"

// Sets target from the bytes held by a memory BIO; nothing when it holds none.
void setTextFromMemoryBio(BIO* bio, C_TEXT& target);

// write(BIO*) is a PEM writer bound to its object; it answers 0 on failure.
template <class Writer>
void capturePem(C_TEXT& target, Writer&& write) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    if (!bio) return;
    if (write(bio.get()) == 0) return;
    setTextFromMemoryBio(bio.get(), target);
}
