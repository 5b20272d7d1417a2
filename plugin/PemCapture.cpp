/*
 * Makes PEM text from DER bytes or a memory BIO's contents and stores it in a text value.
 */
#include "PemCapture.h"

#include <algorithm>

#include <openssl/evp.h>

std::string pemBlock(const char* label, std::string_view der) {
    if (der.empty()) return {};
    std::string out = std::string("-----BEGIN ") + label + "-----\n";
    out.reserve(out.size() * 2 + der.size() / 48 * 65 + 70);
    // 64 characters and the NUL that EVP_EncodeBlock appends.
    unsigned char line[65];
    // 48 is a multiple of 3, so only the last line can carry padding: 100 bytes give lines of 64,
    // 64 and 8 characters.
    for (size_t at = 0; at < der.size(); at += 48) {
        const int n = EVP_EncodeBlock(line, reinterpret_cast<const unsigned char*>(der.data()) + at,
                                      static_cast<int>(std::min<size_t>(48, der.size() - at)));
        out.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
        out += '\n';
    }
    return out + "-----END " + label + "-----\n";
}

std::string memoryBioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The copy outlives the BIO, which owns data.
    return length > 0 && data != nullptr ? std::string(data, static_cast<size_t>(length)) : std::string();
}

void setPemText(C_TEXT& target, const std::string& text) {
    if (text.empty()) return;
    target.setUTF8String(CUTF8String(text.data(), text.size()));
}
