/*
 * Turns an account key, key id, URL, nonce and payload into one flattened JWS, reading the key
 * only once the texts have passed their checks.
 */
#include <openssl/err.h>

#include "4DPlugin.h"
#include "AcmeLimits.h"
#include "AcmeText.h"
#include "Jws.h"

void ACME_JWS(ResultSlot, ParameterArray params) {
    C_TEXT accountKeyText;
    C_TEXT kidText;
    C_TEXT urlText;
    C_TEXT nonceText;
    C_TEXT payloadText;
    C_TEXT bodyText;
    accountKeyText.fromParamAtIndex(params, 1);
    kidText.fromParamAtIndex(params, 2);
    urlText.fromParamAtIndex(params, 3);
    nonceText.fromParamAtIndex(params, 4);
    payloadText.fromParamAtIndex(params, 5);

    // The kid and payload face only a size limit here, with no test for being empty.
    std::string kid, url, nonce, payload;
    // Every request is signed over its URL and a fresh nonce: neither may be missing.
    if (textWithin(kidText, pwfacts::kAcmeMaxHeaderValueBytes, kid) &&
        textWithin(urlText, pwfacts::kAcmeMaxHeaderValueBytes, url) && !url.empty() &&
        textWithin(nonceText, pwfacts::kAcmeMaxHeaderValueBytes, nonce) && pwfacts::isBase64UrlText(nonce) &&
        textWithin(payloadText, pwfacts::kAcmeMaxPayloadBytes, payload))
        if (PkeyOwner key = readAcmeKey(accountKeyText))
            setText(bodyText, flattenedJws(key.get(), {kid, url, nonce, payload}));

    // OpenSSL's error queue belongs to the thread, so entries left here could mislead later calls
    // on it.
    ERR_clear_error();
    // Reached on every path: after a failed check or an unreadable key, the body goes back still
    // unset.
    bodyText.toParamAtIndex(params, 6);
}
