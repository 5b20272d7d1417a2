/*
 * Builds the answer to an ACME challenge from the account key and the server's token. The key's
 * JWK is hashed to a thumbprint and joined to the token, and the joined text is hashed again for
 * the DNS value. Both outputs are set together, or both stay empty.
 */
#include <openssl/err.h>
#include <openssl/evp.h>

#include "4DPlugin.h"
#include "AcmeKeys.h"
#include "AcmeLimits.h"
#include "AcmeText.h"

namespace {

std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

void ACME_KEY_AUTHORIZATION(ResultSlot, ParameterArray params) {
    C_TEXT accountKeyText;
    C_TEXT tokenText;
    C_TEXT keyAuthorizationText;
    C_TEXT dnsValueText;
    accountKeyText.fromParamAtIndex(params, 1);
    tokenText.fromParamAtIndex(params, 2);

    std::string token;
    // A token is base64url (RFC 8555 §8.1): anything else could name
    // another file where 4D code writes it under a web folder.
    if (textWithin(tokenText, pwfacts::kAcmeMaxHeaderValueBytes, token) && pwfacts::isBase64UrlText(token))
        if (PkeyOwner key = readAcmeKey(accountKeyText)) {
            const std::string thumbprint = sha256(jwkText(key.get()));
            if (!thumbprint.empty()) {
                const std::string keyAuthorization = token + '.' + base64Url(thumbprint);
                // The second hash covers the whole joined text, dot included; its 32 raw bytes
                // become 43 characters of base64url.
                const std::string digest = sha256(keyAuthorization);
                if (!digest.empty()) {
                    setText(keyAuthorizationText, keyAuthorization);
                    setText(dnsValueText, base64Url(digest));
                }
            }
        }

    // Clears what a refused key left in libcrypto's per-thread error queue.
    ERR_clear_error();
    keyAuthorizationText.toParamAtIndex(params, 3);
    dnsValueText.toParamAtIndex(params, 4);
}
