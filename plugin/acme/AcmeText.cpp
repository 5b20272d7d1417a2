#include "AcmeText.h"

#include "AcmeKeys.h"
#include "PemReading.h"

bool textWithin(const C_TEXT& text, size_t limit, std::string& bytes) {
    // A UTF-16 unit becomes at most three bytes: a text far past the limit
    // is refused before it is converted.
    if (text.getUTF16Length() > limit) return false;
    text.copyUTF8String(bytes);
    return bytes.size() <= limit;
}

PkeyOwner readAcmeKey(C_TEXT& text) {
    PkeyOwner key = readPrivateKey(text);
    if (!key || jwsAlgorithm(key.get()).empty()) return nullptr;
    return key;
}

void setText(C_TEXT& target, const std::string& bytes) {
    if (!bytes.empty()) target.setUTF8String(bytes);
}
