// PEM text out of libcrypto, and bytes into it: a PEM block written from DER
// bytes, a PEM writer's output taken from a memory BIO, and a read-only BIO
// over bytes. Header-only, beside the owners.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "OpenSSLOwners.h"

// A PEM block of DER bytes exactly as libcrypto's PEM writers print it
// (base64 in lines of 64 characters); empty for no bytes. Without a memory
// BIO, whose making takes a process-wide lock (docs/architecture.md,
// "libcrypto's locks").
inline std::string pemBlock(const char* label, std::string_view der) {
    if (der.empty()) return {};
    constexpr size_t kLineBytes = 48;  // 64 characters of base64
    std::string out = std::string("-----BEGIN ") + label + "-----\n";
    out.reserve(out.size() * 2 + der.size() / kLineBytes * 65 + 70);
    unsigned char line[65];
    for (size_t at = 0; at < der.size(); at += kLineBytes) {
        const int n = EVP_EncodeBlock(line, reinterpret_cast<const unsigned char*>(der.data()) + at,
                                      static_cast<int>(std::min(kLineBytes, der.size() - at)));
        out.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
        out += '\n';
    }
    return out + "-----END " + label + "-----\n";
}

// The bytes held by a memory BIO; empty when it holds none.
inline std::string memoryBioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 && data != nullptr ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// write(BIO*) is a PEM writer bound to its object; it answers 0 on failure.
// Its output, or empty when it failed or wrote nothing.
template <class Writer>
std::string pemText(Writer&& write) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) == 0) return {};
    return memoryBioText(bio.get());
}

// A read-only memory BIO over bytes, which must outlive it; none for more
// than a BIO can hold.
inline BioOwner memoryBio(std::string_view bytes) {
    if (bytes.size() > INT_MAX) return nullptr;
    return BioOwner(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}
